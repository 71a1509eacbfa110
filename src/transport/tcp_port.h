#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "transport/serial_port.h"

namespace quarvel {

// Where a Wi-Fi adapter listens, from a port name "host:port": a numeric IPv4 address
// ("192.168.0.10:35000") or an IPv6 one in brackets ("[fe80::1]:35000"), and a port 1..65535.
struct TcpAddress {
    std::string host;  // without brackets
    int port = 0;
};

// Nothing when the name is not of that form (a device name, a path).
std::optional<TcpAddress> parseTcpAddress(const std::string& name);

// A TCP connection to a Wi-Fi ELM327 adapter, as a transport for the ELM327 link.
//
// open() starts the connection and returns at once, without waiting for it: the window stays
// alive while the link waits for its first answer. Bytes written before the connection is made
// wait and go out as soon as it is; kConnectDeadline after open() without a connection, or a
// refused one, makes the line lost, with the reason in lostReason(). Host names are not looked
// up (that could block the window): the address is given as numbers.
//
// A connection the adapter closes or resets is a lost line, as a pulled cable on a serial
// port: lineLost() true, and every operation but close() does nothing. There is no rate
// (hasBaudRate() false) and no line level to set. Deadlines are read against
// std::chrono::steady_clock, the time of SystemClock. Not thread-safe.
class TcpPort final : public SerialPort {
public:
    static constexpr std::chrono::seconds kConnectDeadline{4};

    TcpPort() = default;
    ~TcpPort() override;
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    OpenResult open(const std::string& name, int baudRate) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    void setLineLow(bool) override {}
    void writeByte(std::uint8_t byte) override;
    int inputAvailable() override;
    std::uint8_t readByte() override;
    void clearInput() override;
    void waitForInput(Clock::TimePoint deadline) override;
    bool lineLost() const override { return m_fd >= 0 && !m_lostReason.empty(); }
    bool hasBaudRate() const override { return false; }
    // The adapter may close the connection and take a new one: the ELM327 link connects once
    // more (a new open()).
    bool canReconnect() const override { return true; }
    std::string lostReason() const override { return m_lostReason; }

private:
    void progress();  // finishes the connection, sends what waits, reads what came
    void lose(std::string reason);
    bool usable() const { return m_fd >= 0 && m_lostReason.empty(); }

    int m_fd = -1;
    std::string m_name;
    bool m_connecting = false;
    std::chrono::steady_clock::time_point m_connectDeadline{};
    std::deque<std::uint8_t> m_out;
    std::deque<std::uint8_t> m_in;
    std::string m_lostReason;
};

}  // namespace quarvel
