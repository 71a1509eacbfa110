#pragma once

#include <memory>
#include <string>

#include "transport/serial_port.h"

namespace quarvel {

// A SerialPort that forwards every call to a port owned elsewhere, so that a port factory
// (which hands out owned ports) can give out a simulated car that a test or benchmark keeps
// and inspects. The borrowed port must outlive this one.
class BorrowedPort final : public SerialPort {
public:
    explicit BorrowedPort(SerialPort& port) : m_port(port) {}

    static std::unique_ptr<SerialPort> of(SerialPort& port) {
        return std::make_unique<BorrowedPort>(port);
    }

    OpenResult open(const std::string& name, int baudRate) override {
        return m_port.open(name, baudRate);
    }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }
    void setLineLow(bool low) override { m_port.setLineLow(low); }
    bool lineChangeRefused() const override { return m_port.lineChangeRefused(); }
    void writeByte(std::uint8_t byte) override { m_port.writeByte(byte); }
    int inputAvailable() override { return m_port.inputAvailable(); }
    std::uint8_t readByte() override { return m_port.readByte(); }
    void clearInput() override { m_port.clearInput(); }
    void waitForInput(Clock::TimePoint deadline) override { m_port.waitForInput(deadline); }
    bool lineLost() const override { return m_port.lineLost(); }
    bool setBaudRate(int baudRate) override { return m_port.setBaudRate(baudRate); }
    bool hasBaudRate() const override { return m_port.hasBaudRate(); }
    bool canReconnect() const override { return m_port.canReconnect(); }
    std::string lostReason() const override { return m_port.lostReason(); }

private:
    SerialPort& m_port;
};

}  // namespace quarvel
