#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarvel::test {

PseudoTerminal::PseudoTerminal(Options options) {
    const int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (options.nonBlocking ? O_NONBLOCK : 0);
    m_master = ::posix_openpt(flags);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        m_error = std::string("posix_openpt: ") + std::strerror(errno);
        return;
    }
    const char* name = ::ptsname(m_master);
    if (name == nullptr) {
        m_error = std::string("ptsname: ") + std::strerror(errno);
        return;
    }
    m_slavePath = name;
    m_slave = ::open(name, flags);
    if (m_slave < 0) {
        m_error = "open " + m_slavePath + ": " + std::strerror(errno);
        return;
    }
    if (options.rawSlave) {
        termios raw{};
        if (::tcgetattr(m_slave, &raw) != 0) {
            m_error = std::string("tcgetattr: ") + std::strerror(errno);
            return;
        }
        ::cfmakeraw(&raw);
        if (::tcsetattr(m_slave, TCSANOW, &raw) != 0) {
            m_error = std::string("tcsetattr: ") + std::strerror(errno);
            return;
        }
    }
    int packetMode = 1;
    if (options.packetMode && ::ioctl(m_master, TIOCPKT, &packetMode) != 0)
        m_error = std::string("packet mode: ") + std::strerror(errno);
}

PseudoTerminal::~PseudoTerminal() {
    closeSlave();
    closeMaster();
}

void PseudoTerminal::sendToPort(const std::vector<std::uint8_t>& bytes) {
    const ssize_t written = ::write(m_master, bytes.data(), bytes.size());
    if (written != static_cast<ssize_t>(bytes.size())) {
        m_error = std::string("write to master: ") + std::strerror(errno);
    }
}

std::vector<std::uint8_t> PseudoTerminal::receiveFromPort(std::size_t count,
                                                          std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{m_master, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        std::uint8_t buffer[256];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got > 0) received.insert(received.end(), buffer, buffer + got);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    return received;
}

void PseudoTerminal::closeMaster() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
}

void PseudoTerminal::closeSlave() {
    if (m_slave >= 0) ::close(m_slave);
    m_slave = -1;
}

}  // namespace quarvel::test
