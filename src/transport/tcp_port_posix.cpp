#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "transport/tcp_port.h"

namespace quarvel {

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;  // an adapter that floods us loses the excess

std::string systemText(int error) {
    return std::system_category().message(error);
}

int pollFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    const int timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
    if (::poll(&p, 1, timeout) <= 0) return 0;
    return p.revents;
}

}  // namespace

std::optional<TcpAddress> parseTcpAddress(const std::string& name) {
    const auto colon = name.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= name.size()) return {};
    std::string host = name.substr(0, colon);
    const std::string portText = name.substr(colon + 1);
    if (portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    const int port = std::stoi(portText);
    if (port < 1 || port > 65535) return {};
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        in6_addr v6{};
        if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return {};
    } else {
        in_addr v4{};
        if (::inet_pton(AF_INET, host.c_str(), &v4) != 1) return {};
    }
    return TcpAddress{host, port};
}

TcpPort::~TcpPort() {
    close();
}

OpenResult TcpPort::open(const std::string& name, int /*baudRate*/) {
    close();
    const auto address = parseTcpAddress(name);
    if (!address) {
        return OpenResult::failure("\"" + name +
                                   "\" is not an adapter's network address such as "
                                   "192.168.0.10:35000.");
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (address->host.find(':') != std::string::npos) {
        family = AF_INET6;
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(address->port));
        ::inet_pton(AF_INET6, address->host.c_str(), &v6->sin6_addr);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(address->port));
        ::inet_pton(AF_INET, address->host.c_str(), &v4->sin_addr);
        length = sizeof *v4;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return OpenResult::failure("No network connection can be made (" + systemText(errno) +
                                   ").");
    const int one = 1;
    // Each command is a few bytes: send them at once instead of gathering them.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        ::close(fd);
        return OpenResult::failure("Cannot connect to " + name + " (" + systemText(error) + ").");
    }
    m_fd = fd;
    m_name = name;
    m_connecting = true;
    m_connectDeadline = std::chrono::steady_clock::now() + kConnectDeadline;
    m_lostReason.clear();
    m_in.clear();
    m_out.clear();
    return OpenResult::success();
}

void TcpPort::close() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    m_connecting = false;
    m_in.clear();
    m_out.clear();
    m_lostReason.clear();
}

void TcpPort::lose(std::string reason) {
    if (m_lostReason.empty()) m_lostReason = std::move(reason);
    m_in.clear();
    m_out.clear();
}

void TcpPort::progress() {
    if (!usable()) return;
    if (m_connecting) {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0) {
                return lose("The adapter at " + m_name + " cannot be reached (" +
                            systemText(error) + ").");
            }
            m_connecting = false;
        } else if (std::chrono::steady_clock::now() >= m_connectDeadline) {
            return lose("The adapter at " + m_name + " did not take the connection within " +
                        std::to_string(kConnectDeadline.count()) + " s.");
        } else {
            return;
        }
    }
    while (!m_out.empty()) {
        std::uint8_t chunk[256];
        const std::size_t n = std::min(m_out.size(), sizeof chunk);
        std::copy_n(m_out.begin(), n, chunk);
        const ssize_t sent = ::send(m_fd, chunk, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            return lose("The connection to the adapter at " + m_name + " was lost (" +
                        systemText(errno) + ").");
        }
        m_out.erase(m_out.begin(), m_out.begin() + sent);
    }
    for (;;) {
        std::uint8_t chunk[512];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            for (ssize_t i = 0; i < got && m_in.size() < kMaxInput; ++i) m_in.push_back(chunk[i]);
            continue;
        }
        if (got == 0) return lose("The adapter at " + m_name + " closed the connection.");
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        return lose("The connection to the adapter at " + m_name + " was lost (" +
                    systemText(errno) + ").");
    }
}

void TcpPort::writeByte(std::uint8_t byte) {
    if (!usable()) return;
    m_out.push_back(byte);
    progress();
}

int TcpPort::inputAvailable() {
    progress();
    return usable() ? static_cast<int>(m_in.size()) : 0;
}

std::uint8_t TcpPort::readByte() {
    if (inputAvailable() == 0) return 0;
    const std::uint8_t byte = m_in.front();
    m_in.pop_front();
    return byte;
}

void TcpPort::clearInput() {
    progress();
    m_in.clear();
}

void TcpPort::waitForInput(Clock::TimePoint deadline) {
    progress();
    if (!usable() || !m_in.empty()) return;
    const auto until = std::min(deadline, m_connecting ? m_connectDeadline : deadline);
    pollFor(m_fd, m_connecting ? POLLOUT : POLLIN, until);
    progress();
}

}  // namespace quarvel
