#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "transport/linux_serial_port.h"
#include "transport/port_settings.h"
#include "transport/tty_driver_tuning.h"

namespace quarvel {

namespace {

// How long writeByte() waits for room in a full transmit queue. At 10400 baud one byte leaves
// in about a millisecond; a queue still full after this long belongs to a stuck adapter: the
// line is lost, with that reason, rather than left to look like an echo that never came.
constexpr std::chrono::milliseconds kTransmitQueueWait{50};

constexpr char kHungUp[] = "the device hung up (unplugged, or closed at its other end)";

std::string systemText(int error) {
    return std::system_category().message(error);
}

timespec toTimespec(std::chrono::nanoseconds span) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(span.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(span.count() % 1'000'000'000);
    return ts;
}

bool isLostLineError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// What a file that is not a serial port is, for the refusal.
std::string kindOfFile(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISCHR(mode)) return "a device that is not a terminal";
    return "not a device";
}

// True when the kernel lists the character device in sysfs under a class other than "tty"
// (/dev/null is "mem", a watchdog "watchdog"). Such a device is refused without being opened:
// merely opening some of them has effects (a watchdog starts counting down). Pseudo-terminal
// slaves are not listed in sysfs, and sysfs may be missing; those devices are opened and
// checked with isatty instead.
bool isListedAsOtherThanTerminal(dev_t device) {
    const std::string link = "/sys/dev/char/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device)) + "/subsystem";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return false;
    const std::string classPath(target, static_cast<std::size_t>(length));
    const auto slash = classPath.rfind('/');
    const std::string className =
        slash == std::string::npos ? classPath : classPath.substr(slash + 1);
    return className != "tty";
}

// The advice for a device this user may not open: the group that owns it, when that group
// may read and write it and is not the administrator's own. Empty when joining a group would
// not help.
std::string groupAdvice(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_gid == 0) return {};
    if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
    long bufferSize = sysconf(_SC_GETGR_R_SIZE_MAX);
    if (bufferSize <= 0) bufferSize = 16384;
    std::string buffer(static_cast<std::size_t>(bufferSize), '\0');
    group entry{};
    group* found = nullptr;
    std::string name = "with number " + std::to_string(info.st_gid);
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->gr_name) {
        name = found->gr_name;
    }
    return " The user must belong to the group \"" + name +
           "\" that owns the device (add the user to it and log in again).";
}

// The user's words for a device that could not be reached or opened.
std::string describeOpenError(const std::string& path, int error) {
    const std::string why = " (" + systemText(error) + ").";
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "There is no device " + path + why + " Check that the cable is plugged in.";
        case ENXIO:
        case ENODEV:
            return "There is no device behind " + path + why +
                   " Check that the cable is plugged in.";
        case EACCES:
        case EPERM:
            return "This user may not open " + path + why + groupAdvice(path);
        case EBUSY:
        case EWOULDBLOCK:
            return path + " is in use by another program" + why;
        default:
            return path + " could not be opened" + why;
    }
}

// Sets the line to exactly baudRate and reads back the rate the driver runs it at, which must
// lie within kBaudRateTolerancePercent of the asked one. Returns why not, in the user's words
// for the device at path; nothing when the line runs at the asked rate.
std::optional<std::string> applyBaudRate(int fd, const std::string& path, int baudRate) {
    const std::string rate = std::to_string(baudRate) + " baud";
    if (const int error = setExactBaudRate(fd, static_cast<unsigned>(baudRate)); error != 0) {
        return path + " cannot be set to " + rate + " (" + systemText(error) + ").";
    }
    unsigned actual = 0;
    if (const int error = readBaudRate(fd, actual); error != 0) {
        return path + " cannot be set to " + rate + " (" + systemText(error) + ").";
    }
    if (!isBaudRateWithinTolerance(baudRate, actual)) {
        return path + " cannot run at " + rate + ": its driver set " + std::to_string(actual) +
               " baud.";
    }
    return std::nullopt;
}

// Looks at the node before anything opens it: opening a FIFO, a socket or some devices has
// effects of its own. Fills `node` and says why a path is refused.
std::optional<std::string> notATerminalDevice(const std::string& path, struct stat& node) {
    if (::stat(path.c_str(), &node) != 0) return describeOpenError(path, errno);
    if (!S_ISCHR(node.st_mode) || isListedAsOtherThanTerminal(node.st_rdev))
        return path + " is not a serial port (it is " + kindOfFile(node.st_mode) + ").";
    return std::nullopt;
}

// Raw bytes, 8 data bits, no parity, 1 stop bit, no flow control, reads that never wait.
// tcsetattr succeeds when any part of the change took, so the framing is read back.
std::optional<std::string> applyRawFraming(int fd, const std::string& path,
                                           const termios& original) {
    termios settings = original;
    ::cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        return path + " does not accept 8 data bits, no parity, 1 stop bit (" + systemText(errno) +
               ").";
    }
    termios applied{};
    if (::tcgetattr(fd, &applied) != 0 || (applied.c_cflag & CSIZE) != CS8 ||
        (applied.c_cflag & (PARENB | CSTOPB | CRTSCTS)) != 0) {
        return path + " does not accept 8 data bits, no parity, 1 stop bit.";
    }
    return std::nullopt;
}

// Unix98 pseudo-terminal slaves (/dev/pts/N) have the majors 136 to 143.
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;

}  // namespace

std::string serialDevicePath(const std::string& name) {
    return name.find('/') == std::string::npos ? "/dev/" + name : name;
}

LinuxSerialPort::~LinuxSerialPort() {
    close();
}

OpenResult LinuxSerialPort::open(const std::string& name, int baudRate) {
    close();
    if (auto fault = openArgumentsFault(name, baudRate)) {
        return OpenResult::failure(std::move(*fault));
    }
    const std::string path = serialDevicePath(name);

    struct stat before {};
    if (auto fault = notATerminalDevice(path, before)) return OpenResult::failure(*fault);

    // No O_CREAT: a port name never makes a file. O_NONBLOCK: no wait for carrier on open,
    // and writes and reads that never block.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenResult::failure(describeOpenError(path, errno));
    // A device refused after its settings were changed gets them back: it may be a terminal
    // that something else is using (a console), just not one fit for the K-line.
    termios original{};
    bool settingsChanged = false;
    const auto refuse = [fd, &original, &settingsChanged](std::string reason) {
        if (settingsChanged) ::tcsetattr(fd, TCSANOW, &original);
        ::close(fd);
        return OpenResult::failure(std::move(reason));
    };

    // The node may have been swapped between the look and the open.
    struct stat after {};
    if (::fstat(fd, &after) != 0 || !S_ISCHR(after.st_mode) || after.st_rdev != before.st_rdev ||
        !::isatty(fd)) {
        return refuse(path + " is not a serial port (it is not a terminal).");
    }

    // Another copy of this program holds the lock. Said as "busy": the system's own text for
    // a lock conflict ("Resource temporarily unavailable") would puzzle the user.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return refuse(describeOpenError(path, EBUSY));
    }

    if (::tcgetattr(fd, &original) != 0) return refuse(describeOpenError(path, errno));
    settingsChanged = true;
    if (auto fault = applyRawFraming(fd, path, original)) return refuse(std::move(*fault));
    if (auto fault = applyBaudRate(fd, path, baudRate)) return refuse(std::move(*fault));

    // A driver that keeps its latency timer still works, only with later echoes.
    (void)requestLowLatency(fd);

    // Start on an idle line with nothing stale in either direction.
    ::ioctl(fd, TIOCCBRK);
    ::tcflush(fd, TCIOFLUSH);
    ::ioctl(fd, TIOCEXCL);

    m_fd = fd;
    m_lost = false;
    m_pseudoTerminal =
        ::major(after.st_rdev) >= kFirstPtsMajor && ::major(after.st_rdev) <= kLastPtsMajor;
    return OpenResult::success();
}

bool LinuxSerialPort::setBaudRate(int baudRate) {
    if (!usable() || baudRate <= 0) return false;
    if (auto fault = applyBaudRate(m_fd, "The port", baudRate)) {
        m_rateRefusal = std::move(*fault);
        return false;
    }
    ::tcflush(m_fd, TCIOFLUSH);  // what came at the old rate is noise
    return true;
}

void LinuxSerialPort::close() {
    if (m_fd < 0) return;
    if (!m_lost) {
        // Release the K-line (a Disconnect may come while it is held low), drop queued output
        // so close() does not wait for it to drain, and leave exclusive mode: another open
        // descriptor on the device would otherwise keep it.
        ::ioctl(m_fd, TIOCCBRK);
        ::tcflush(m_fd, TCIOFLUSH);
        ::ioctl(m_fd, TIOCNXCL);
    }
    ::close(m_fd);
    m_fd = -1;
    m_lost = false;
    m_lostReason.clear();
    m_rateRefusal.clear();
    m_lineChangeRefused = false;
}

bool LinuxSerialPort::isOpen() const {
    return m_fd >= 0;
}

void LinuxSerialPort::setLineLow(bool low) {
    if (!usable()) return;
    // The break condition holds the TX line at the start-bit level; the cable passes that on
    // as a low K-line. A driver without break support (some PL2303 clones) answers with an
    // error that is not a lost line: the link tells the user that this cable cannot wake a
    // unit. Some CH340/CH341 drivers report success and only imitate the break; the link sees
    // that in how long the release takes.
    m_lineChangeRefused = false;
    int result = 0;
    do {
        result = ::ioctl(m_fd, low ? TIOCSBRK : TIOCCBRK);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        noteError(errno);
        m_lineChangeRefused = !m_lost;
    }
}

void LinuxSerialPort::writeByte(std::uint8_t byte) {
    if (!usable()) return;
    const auto giveUp = std::chrono::steady_clock::now() + kTransmitQueueWait;
    for (;;) {
        const ssize_t written = ::write(m_fd, &byte, 1);
        if (written == 1) return;
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Any failed write is a lost line: the byte did not go out.
            const int error = errno;
            loseLine("a byte could not be written to the port (" + systemText(error) + ")");
            return;
        }
        // The transmit queue is full: wait for room, not longer than kTransmitQueueWait.
        const auto left = giveUp - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
            loseLine("the port took no byte for " + std::to_string(kTransmitQueueWait.count()) +
                     " ms (its transmit queue stayed full)");
            return;
        }
        pollfd entry{m_fd, POLLOUT, 0};
        const timespec timeout = toTimespec(left);
        const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
        if (ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            loseLine(kHungUp);
            return;
        }
    }
}

int LinuxSerialPort::inputAvailable() {
    if (!usable()) return 0;
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0) {
        noteError(errno);
        return 0;
    }
    return waiting;
}

std::uint8_t LinuxSerialPort::readByte() {
    if (!usable()) return 0;
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t got = ::read(m_fd, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            noteError(errno);
        } else {
            // With VMIN and VTIME 0 an empty queue also reads as 0 bytes; only a poll tells
            // that apart from a device that has gone away.
            checkHangUp();
        }
        return 0;
    }
}

void LinuxSerialPort::clearInput() {
    if (!usable()) return;
    if (::tcflush(m_fd, TCIFLUSH) != 0) noteError(errno);
}

void LinuxSerialPort::waitForInput(Clock::TimePoint deadline) {
    while (usable()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        pollfd entry{m_fd, POLLIN, 0};
        const timespec timeout = toTimespec(deadline - now);
        const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            noteError(errno);
            return;
        }
        if (ready == 0) continue;  // timed out: the loop head confirms the deadline has passed
        if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) loseLine(kHungUp);
        return;
    }
}

bool LinuxSerialPort::lineLost() const {
    return m_fd >= 0 && m_lost;
}

void LinuxSerialPort::noteError(int error) {
    if (isLostLineError(error)) loseLine(systemText(error));
}

void LinuxSerialPort::loseLine(const std::string& why) {
    if (!m_lost) m_lostReason = why;  // the first reason is the one that counts
    m_lost = true;
}

std::string LinuxSerialPort::lostReason() const {
    return lineLost() ? "The port's line was lost: " + m_lostReason + "." : std::string();
}

void LinuxSerialPort::checkHangUp() {
    pollfd entry{m_fd, POLLIN, 0};
    const timespec noWait{};
    if (::ppoll(&entry, 1, &noWait, nullptr) > 0 &&
        (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        loseLine(kHungUp);
    }
}

}  // namespace quarvel
