// The real transports carrying a whole ELM327 connection: a pseudo-terminal standing in for a
// USB or Bluetooth serial port, and a loopback TCP connection standing in for a Wi-Fi adapter.
// On the far end a thread plays the simulated ELM327 on the machine's clock. These tests wait
// on real I/O (poll), as the real port does; the adapter's delays are kept short.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "connection_rig.h"
#include "platform/system_clock.h"
#include "pseudo_terminal.h"
#include "session/measurement_window.h"
#include "simcar/simulated_elm327.h"
#include "transport/real_serial_port.h"
#include "transport/tcp_port.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;

// Plays the simulated adapter on the far end of a descriptor, on its own thread. With a
// listening socket it first takes the one connection; with closeFirstAfter it closes that
// connection once that many speed requests have come, as a Wi-Fi adapter may, and takes the
// next one.
class AdapterOnTheFarEnd {
public:
    AdapterOnTheFarEnd(int fd, bool listening, Elm327Profile profile,
                       std::optional<int> closeFirstAfter = {})
        : m_fd(fd),
          m_listening(listening),
          m_profile(std::move(profile)),
          m_closeFirstAfter(closeFirstAfter),
          m_thread([this] { run(); }) {}
    ~AdapterOnTheFarEnd() {
        m_stop = true;
        m_thread.join();
    }

private:
    void run() {
        for (int round = 0; !m_stop; ++round) {
            int fd = m_fd;
            if (m_listening) {
                while (!m_stop) {
                    pollfd p{m_fd, POLLIN, 0};
                    if (::poll(&p, 1, 5) > 0) {
                        fd = ::accept(m_fd, nullptr, nullptr);
                        break;
                    }
                }
                if (fd < 0 || m_stop) return;
            }
            const bool closes = m_listening && m_closeFirstAfter && round == 0;
            serve(fd, closes ? m_closeFirstAfter : std::nullopt);
            if (m_listening) ::close(fd);
            if (!closes) return;
        }
    }

    void serve(int fd, std::optional<int> closeAfterRequests) {
        SystemClock clock;
        SimulatedElm327 adapter(clock, m_profile);
        adapter.open("far end", m_profile.rate);
        const auto requests = [&adapter] {
            const auto& commands = adapter.commands();
            return std::count(commands.begin(), commands.end(), "010D1");
        };
        while (!m_stop && (!closeAfterRequests || requests() < *closeAfterRequests)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
                std::uint8_t bytes[256];
                const ssize_t n = ::read(fd, bytes, sizeof bytes);
                if (n <= 0) break;  // the port was closed
                for (ssize_t i = 0; i < n; ++i) adapter.writeByte(bytes[i]);
            }
            while (adapter.inputAvailable() > 0) {
                const std::uint8_t byte = adapter.readByte();
                if (::write(fd, &byte, 1) != 1) break;
            }
        }
    }

    int m_fd;
    bool m_listening;
    Elm327Profile m_profile;
    std::optional<int> m_closeFirstAfter;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The user watches 30 speeds go by and clicks Disconnect.
struct WatchingUser final : MeasurementWindow, RequestPump {
    RSCOMdec* port = nullptr;
    int speeds = 0;
    bool flag = false;
    std::string pidLine;
    std::string PortName() const override { return name; }
    bool AutoSave() const override { return true; }
    bool DisconnectRequested() const override { return flag; }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override {}
    void ShowPidLine(const std::string& text) override { pidLine = text; }
    void ShowSpeed(const std::string&) override { ++speeds; }
    void ShowTime(const std::string&) override {}
    void PlotSample(const TSample&) override {}
    void ShowDisconnected() override { flag = true; }
    void takePendingRequests() override {
        if (speeds >= 30 && !flag) {
            port->CLOSECOM();
            flag = true;
        }
    }
    std::string name;
};

Elm327Profile quickAdapter() {
    Elm327Profile profile;
    profile.hasRate = false;
    profile.resetTime = 20ms;
    profile.searchTime = 100ms;
    return profile;
}

// A TCP socket bound to a free port of the loopback interface, listening when asked; closed
// when it goes.
struct LoopbackSocket {
    int fd = -1;
    std::string name;  // "127.0.0.1:<port>"; empty when it could not be bound

    explicit LoopbackSocket(bool listening) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        if (listening && ::listen(fd, 1) != 0) return;
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
        name = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    ~LoopbackSocket() {
        if (fd >= 0) ::close(fd);
    }
};

// A whole connection through the ELM327 link on the machine's clock, over the given port.
struct Connection {
    SystemClock clock;
    WatchingUser user;
    ConnectionRig rig{RigParts{.clock = &clock, .events = &user, .window = &user}};

    void run(const std::string& name, std::unique_ptr<SerialPort> port) {
        rig.plug(std::move(port));
        rig.useElm327();
        user.port = &rig.port;
        user.name = name;
        rig.connect();
        EXPECT_FALSE(rig.port.IsOpen());
    }
};

TEST(Elm327TransportTest, APseudoTerminalCarriesAWholeConnection) {
    PseudoTerminal pty;
    ASSERT_EQ(pty.error(), "");
    AdapterOnTheFarEnd adapter(pty.masterFd(), false, quickAdapter());
    Connection connection;
    connection.run(pty.slavePath(), makeRealSerialPort());
    EXPECT_TRUE(connection.rig.boxes.shown.empty()) << connection.rig.boxes.shown.front().second;
    EXPECT_EQ(connection.user.pidLine, "PID: BE1FA813");
    EXPECT_GE(connection.user.speeds, 30);
}

TEST(Elm327TransportTest, APseudoTerminalCarriesAnOldClonesText) {
    // Old firmware without the answer count, NUL bytes, padding with headers off, an echo
    // despite ATE0, and the first line lost after the open.
    Elm327Profile profile = quickAdapter();
    profile.countDigit = Elm327Profile::CountDigit::refused;
    profile.nulBytes = true;
    profile.padWithoutHeaders = true;
    profile.clone = true;
    profile.firstLineLost = true;
    PseudoTerminal pty;
    ASSERT_EQ(pty.error(), "");
    AdapterOnTheFarEnd adapter(pty.masterFd(), false, profile);
    Connection connection;
    connection.run(pty.slavePath(), makeRealSerialPort());
    EXPECT_TRUE(connection.rig.boxes.shown.empty()) << connection.rig.boxes.shown.front().second;
    EXPECT_EQ(connection.user.pidLine, "PID: BE1FA813");
    EXPECT_GE(connection.user.speeds, 30);
}

TEST(Elm327TransportTest, ALoopbackTcpConnectionCarriesAWholeConnection) {
    const LoopbackSocket listener(true);
    ASSERT_FALSE(listener.name.empty());
    const std::string& name = listener.name;
    {
        AdapterOnTheFarEnd adapter(listener.fd, true, quickAdapter());
        Connection connection;
        connection.run(name, makeNetworkPort());
        EXPECT_TRUE(connection.rig.boxes.shown.empty())
            << connection.rig.boxes.shown.front().second;
        EXPECT_EQ(connection.user.pidLine, "PID: BE1FA813");
        EXPECT_GE(connection.user.speeds, 30);
    }
}

// A Wi-Fi adapter that closes the connection while the speeds come in: the link connects
// again over a new socket, sets the adapter up again and goes on polling.
TEST(Elm327TransportTest, ATcpConnectionClosedByTheAdapterIsMadeAgain) {
    const LoopbackSocket listener(true);
    ASSERT_FALSE(listener.name.empty());
    const std::string& name = listener.name;
    {
        // The close comes after ten speed requests, while polling.
        AdapterOnTheFarEnd adapter(listener.fd, true, quickAdapter(), 10);
        Connection connection;
        connection.run(name, makeNetworkPort());
        EXPECT_TRUE(connection.rig.boxes.shown.empty())
            << connection.rig.boxes.shown.front().second;
        EXPECT_GE(connection.user.speeds, 30);
        const auto& log = connection.rig.log.lines;
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) {
                                    return line.rfind("-connection lost", 0) == 0;
                                }),
                  1);
        EXPECT_EQ(std::count(log.begin(), log.end(), ">ATZ"), 2);
    }
}

TEST(Elm327TransportTest, ARefusedTcpConnectionEndsWithItsReason) {
    // A port that nobody listens on: bound, then closed again.
    std::string name;
    {
        const LoopbackSocket probe(false);
        ASSERT_FALSE(probe.name.empty());
        name = probe.name;
    }

    Connection connection;
    connection.run(name, makeNetworkPort());
    ASSERT_EQ(connection.rig.boxes.shown.size(), 1u);
    EXPECT_EQ(connection.rig.boxes.shown[0].second,
              "No Signal\nThe adapter at " + name + " cannot be reached (Connection refused).");
}

TEST(TcpAddressTest, OnlyNumericAddressesWithAPort) {
    EXPECT_TRUE(parseTcpAddress("192.168.0.10:35000").has_value());
    EXPECT_EQ(parseTcpAddress("192.168.0.10:35000")->port, 35000);
    EXPECT_TRUE(parseTcpAddress("[fe80::1]:35000").has_value());
    for (const char* name : {"ttyUSB0", "/dev/ttyUSB0", "192.168.0.10", "192.168.0.10:",
                             "192.168.0.10:0", "192.168.0.10:65536", "adapter.local:35000",
                             ":35000", "/dev/serial/by-path/pci-0:1.4:1.0", "1.2.3.4:35x"}) {
        EXPECT_FALSE(parseTcpAddress(name).has_value()) << name;
    }
}

}  // namespace
}  // namespace quarvel::test
