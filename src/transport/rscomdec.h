#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "transport/serial_port.h"

namespace quarvel {

// The seven serial operations the links are written against (the K-line cable's link and the
// ELM327 link), on top of whichever transport the chosen port name asks for (a real port, a
// Wi-Fi adapter's TCP port, or the simulated car or adapter "Demo").
//
// Every operation but OPENCOM is harmless on a closed port, and on a port that was never
// opened: CLOSECOM may come twice (the Disconnect click and the end of the measurement loop
// both close), TXD/SENDBYTE/CLEARBUFFER do nothing, INBUFFER reports 0.
class RSCOMdec {
public:
    // Makes the transport for a port name; called by OPENCOM for every open.
    using PortFactory = std::function<std::unique_ptr<SerialPort>(const std::string& portName)>;

    explicit RSCOMdec(PortFactory factory);
    ~RSCOMdec();

    RSCOMdec(const RSCOMdec&) = delete;
    RSCOMdec& operator=(const RSCOMdec&) = delete;

    // Opens the port described by settings ("<name>:10400,N,8,1"). Returns 0 when the port
    // could not be opened (LastOpenError() then says why), any other value when it is open.
    int OPENCOM(const std::string& settings);
    void CLOSECOM();

    // 1 drives the K-line low (the level of a start bit), 0 releases it to idle high.
    void TXD(int level);

    // Transmits the low 8 bits of value. The cable echoes it back ahead of any answer.
    void SENDBYTE(int value);

    // Number of received bytes waiting; 0 on a closed port.
    int INBUFFER();

    // The oldest waiting byte, 0..255. Call only after INBUFFER reported bytes.
    int READBYTE();

    // Drops every received byte not yet read.
    void CLEARBUFFER();

    // Beyond the seven operations: what the link needs to wait without spinning and to tell
    // a port the user closed from a line that went dead.
    bool IsOpen() const;
    bool LineLost() const;
    // True when the driver refused the last TXD (the cable cannot hold the K-line low).
    bool LineChangeRefused() const;
    void WaitForInput(Clock::TimePoint deadline);
    const std::string& LastOpenError() const { return m_lastOpenError; }
    // For the ELM327 link: see SerialPort::setBaudRate, hasBaudRate and lostReason. On a
    // closed port: false, false and empty.
    bool SetBaudRate(int baudRate);
    bool HasBaudRate() const;
    // See SerialPort::canReconnect; false on a closed port.
    bool CanReconnect() const;
    std::string LostReason() const;
    // Why the last SetBaudRate was refused, in the system's words (empty when unknown).
    std::string RateRefusal() const;

private:
    PortFactory m_factory;
    std::unique_ptr<SerialPort> m_port;
    std::string m_lastOpenError;
};

}  // namespace quarvel
