#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/serial_port.h"

namespace quarvel {

// A real serial port with a K-line cable on it, driven through the Win32 communications calls.
//
// Opening. A plain name is a COM port ("COM3", "com12": any number, also 10 and above, which
// Windows reaches only through the device namespace, so the name is opened as \\.\COM12); a
// name that already starts with "\\" is opened as given. The port is opened for this program
// alone (no sharing), for overlapped I/O, and never created (OPEN_EXISTING). Anything that is
// not a communications device (a file, a pipe, a disk: GetFileType other than a character
// device, or GetCommState refused) is refused and closed again. The device is then
// - set with SetCommState to the asked baud rate, 8 data bits, no parity, 1 stop bit, binary,
//   no flow control of either kind (no CTS/DSR handshake, no XON/XOFF), no error character,
//   DTR and RTS on (some cables draw their power from them), not aborting on errors; the
//   state is read back and the rate must lie within kBaudRateTolerancePercent of the asked
//   one, the framing exactly 8N1, or the port gets its old state back and is refused;
// - set with SetCommTimeouts so that a read returns at once with what is there, and a write
//   gives up after kTransmitQueueWait;
// - left with the break condition cleared and both queues purged.
// A refusal comes back as OpenResult::failure with the reason in plain words and the system's
// own text (FormatMessage of the error code), so that "Com-Port blocked" says why.
//
// The K-line. setLineLow() is SetCommBreak/ClearCommBreak, inputAvailable() the cbInQue of
// ClearCommError, clearInput() PurgeComm of the receive side.
//
// Waiting. waitForInput() sleeps in WaitForSingleObject on an overlapped WaitCommEvent for a
// received character (EV_RXCHAR), bounded by the deadline, which it reads against
// std::chrono::steady_clock (the performance counter, SystemClock's time). It never spins.
//
// A lost line. When the device goes away under the open port (USB adapter pulled), the first
// call that fails with an error meaning the device is gone (ERROR_DEVICE_REMOVED,
// ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED after the open, ERROR_GEN_FAILURE, ...) makes
// lineLost() true (a wait that a purge of the receive queue aborted is not one); from then on every
// operation but close() does nothing, as on Linux. The port stays open until close().
//
// Closed port. Every operation on a closed port is harmless; close() may come any number of
// times, cancels a pending wait and drops queued output.
//
// Not thread-safe: one thread (the GUI thread) uses a port.
class WinSerialPort final : public SerialPort {
public:
    // How long a write may wait for room in the transmit queue before it is given up, in ms.
    static constexpr unsigned kTransmitQueueWaitMs = 50;

    WinSerialPort();
    ~WinSerialPort() override;

    WinSerialPort(const WinSerialPort&) = delete;
    WinSerialPort& operator=(const WinSerialPort&) = delete;

    OpenResult open(const std::string& name, int baudRate) override;
    void close() override;
    bool isOpen() const override;

    // A driver that answers the break with an error (other than a lost line) refused it: a
    // cable whose chip cannot hold the K-line low. lineChangeRefused() says so until the next
    // line change or close().
    void setLineLow(bool low) override;
    bool lineChangeRefused() const override { return m_lineChangeRefused; }
    void writeByte(std::uint8_t byte) override;
    int inputAvailable() override;
    std::uint8_t readByte() override;
    void clearInput() override;
    void waitForInput(Clock::TimePoint deadline) override;
    bool lineLost() const override;
    // The ELM327 link's rate search: the rate changed on the open port with SetCommState, read
    // back and held to the same framing and tolerance as at open(), then both queues purged
    // (what came at the old rate is noise). False on a closed port, a lost line, a rate that is
    // not positive, or a rate the driver refuses or does not keep.
    bool setBaudRate(int baudRate) override;
    std::string rateRefusal() const override { return m_rateRefusal; }
    // Why the line was lost, with the system's own words (FormatMessage): the error of the
    // failed call, or a write that the write timeout ended with nothing written. Kept from
    // the moment it was lost until close().
    std::string lostReason() const override;

private:
    struct Handles;  // the Win32 handles and the pending wait, kept out of this header

    bool usable() const;
    // Marks the line lost when the Win32 error says the device has gone away.
    void noteError(unsigned long error);
    void loseLine(const std::string& why);
    // Ends a pending WaitCommEvent, if any, and waits until the system has let go of it.
    void endPendingWait();

    std::unique_ptr<Handles> m_handles;
    bool m_lost = false;
    std::string m_lostReason;
    std::string m_rateRefusal;
    bool m_lineChangeRefused = false;
};

// The path CreateFile opens for a port name: \\.\ before a plain name.
std::string windowsDevicePath(const std::string& name);

// The system's text for a Win32 error code, in UTF-8, without the trailing line break and
// full stop; "error N" when the system has none.
std::string windowsErrorText(unsigned long error);

}  // namespace quarvel
