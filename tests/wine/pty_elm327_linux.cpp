// An ELM327 adapter with a CAN car behind it on the Linux side of a pseudo-terminal, for the
// window's connection under Wine: Wine maps a COM port to the slave side (/dev/pts/N), this
// program plays the adapter on the master side. The adapter is the program's own simulated
// ELM327 on the machine's clock: the command dialogue, the protocol search, the answers'
// delays and the drive cycle are those of Demo with ELM327.
//
//   pty_elm327_linux        prints the slave's path on the first line of its output, then
//                           serves until it is terminated; every command line it hears goes
//                           to stderr, one a line
//
// Unlike the K-line unit (pty_unit_linux) it needs no rate outside Wine's table: the ELM327
// link looks for the adapter at 38400 baud first, which Wine sets on a pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/system_clock.h"
#include "simcar/simulated_elm327.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void stop(int) {
    g_stop = 1;
}

bool sendByte(int master, std::uint8_t byte) {
    return ::write(master, &byte, 1) == 1;
}

}  // namespace

int main() {
    using namespace std::chrono_literals;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    const char* slavePath = ::ptsname(master);
    // An own descriptor on the slave keeps the pair alive while the port is closed, and sets
    // it raw before anybody opens it: no echo by the terminal itself.
    const int slave = ::open(slavePath, O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
        std::perror("slave");
        return 1;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::printf("%s\n", slavePath);
    std::fflush(stdout);

    struct sigaction action {};
    action.sa_handler = stop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    quarvel::SystemClock clock;
    quarvel::Elm327Profile profile;
    profile.hasRate = false;  // a pseudo-terminal carries no rate: any the computer sets works
    quarvel::SimulatedElm327 adapter(clock, profile);
    adapter.open("pty", 38400);

    std::size_t commandsLogged = 0;
    while (!g_stop) {
        // Bytes from the computer go to the adapter as they come; the adapter's answer bytes
        // go out when their time has come.
        pollfd entry{master, POLLIN, 0};
        if (::poll(&entry, 1, 2) > 0) {
            std::uint8_t bytes[256];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            for (ssize_t i = 0; i < got; ++i) adapter.writeByte(bytes[i]);
        }
        adapter.waitForInput(clock.now());
        while (adapter.inputAvailable() > 0)
            if (!sendByte(master, adapter.readByte())) break;
        const auto& commands = adapter.commands();
        for (; commandsLogged < commands.size(); ++commandsLogged)
            std::fprintf(stderr, "computer: %s\n", commands[commandsLogged].c_str());
    }
    ::close(slave);
    ::close(master);
    return 0;
}
