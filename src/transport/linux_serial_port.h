#pragma once

#include <cstdint>
#include <string>

#include "transport/serial_port.h"

namespace quarvel {

// A real serial port with a K-line cable on it, driven directly through the Linux tty layer.
//
// Opening. A name without a slash is a device under /dev ("ttyUSB0" is /dev/ttyUSB0); a name
// with a slash is a path, and symbolic links such as /dev/serial/by-id/... are followed. Only
// terminal devices are opened: a missing path, a regular file, a directory, a FIFO, a socket,
// a block device, or a character device that sysfs lists under a class other than "tty"
// (/dev/null, a watchdog) is refused before it is opened; any other character device is
// opened and refused unless it is a terminal. Nothing is ever created. A device refused after
// its settings were changed gets them back. The device is then
// - locked for this program alone (flock, so a second copy of this program is told the port
//   is busy, and exclusive mode, TIOCEXCL, so other programs cannot open it behind our back);
// - set raw, 8 data bits, no parity, 1 stop bit, no flow control of either kind, receiver on,
//   modem lines ignored, reads returning at once (VMIN 0, VTIME 0);
// - set to the asked baud rate exactly (termios2 with BOTHER: 10400 baud has no standard
//   constant); the rate the driver reports back must lie within kBaudRateTolerancePercent of
//   the asked one, or the port is refused;
// - asked for low latency, so that USB adapters with a latency timer hand on each echo at
//   once instead of after 16 ms; a driver that refuses is used as it is.
// A refusal comes back as OpenResult::failure with the reason in plain words, including the
// system's own text (for a permission problem: the group the user must belong to).
//
// Time. waitForInput() reads its deadline against std::chrono::steady_clock, which is
// CLOCK_MONOTONIC and the time of SystemClock. A real port is only used with that clock; a
// deadline taken from a VirtualClock means nothing to it.
//
// A lost line. When the device goes away under the open port (USB cable pulled, the other
// side of a pseudo-terminal closed), the first operation that sees it (poll reporting a
// hang-up, a read at end of file, EIO, ENXIO or ENODEV from any call) makes lineLost() true.
// From then on every operation but close() does nothing: inputAvailable() reports 0,
// readByte() 0, and waitForInput() returns at once. The port stays open, isOpen() true, until
// close(), so that the link can tell a dead line from a port the user closed.
//
// Closed port. Every operation on a port that is closed, or was never opened, is harmless, as
// SerialPort requires; close() may come any number of times and drops output still queued,
// so that it never waits on a stuck adapter.
//
// Not thread-safe: one thread (the GUI thread) uses a port.
class LinuxSerialPort final : public SerialPort {
public:
    LinuxSerialPort() = default;
    ~LinuxSerialPort() override;

    LinuxSerialPort(const LinuxSerialPort&) = delete;
    LinuxSerialPort& operator=(const LinuxSerialPort&) = delete;

    OpenResult open(const std::string& name, int baudRate) override;
    void close() override;
    bool isOpen() const override;

    // A driver that answers the break with an error (other than a lost line) refused it:
    // lineChangeRefused() says so until the next line change.
    void setLineLow(bool low) override;
    bool lineChangeRefused() const override { return m_lineChangeRefused; }
    void writeByte(std::uint8_t byte) override;
    int inputAvailable() override;
    std::uint8_t readByte() override;
    void clearInput() override;
    void waitForInput(Clock::TimePoint deadline) override;
    bool lineLost() const override;
    // The ELM327 link's rate search: the rate changed on the open port, within the same
    // tolerance as at open(). A pseudo-terminal has no rate worth searching.
    // A refused rate leaves its reason in RateRefusal().
    bool setBaudRate(int baudRate) override;
    std::string rateRefusal() const override { return m_rateRefusal; }
    // Why the line was lost: the system's words (a failed read or write, a hang-up), kept
    // from the moment it was lost until close().
    std::string lostReason() const override;
    bool hasBaudRate() const override { return !m_pseudoTerminal; }

private:
    // True when the port is open and its line still there.
    bool usable() const { return m_fd >= 0 && !m_lost; }

    // Marks the line lost when error says the device has gone away.
    void noteError(int error);
    void loseLine(const std::string& why);

    // Polls the descriptor once without waiting and marks the line lost on a hang-up.
    void checkHangUp();

    int m_fd = -1;
    bool m_lost = false;
    std::string m_lostReason;
    std::string m_rateRefusal;
    bool m_lineChangeRefused = false;
    bool m_pseudoTerminal = false;
};

// The path a port name stands for: a name without a slash is a device under /dev.
std::string serialDevicePath(const std::string& name);

}  // namespace quarvel
