// A simulated ELM327 adapter with a CAN car behind it on the Linux side of a pseudo-terminal,
// to try the program as a user would with an adapter: pick the printed device in the port
// selector, choose ELM327 and press Connect.
//
//   elm327_pty_adapter [genuine|old-clone]
//                      prints the slave's path on the first line of its output, then serves
//                      until it is terminated
//
// genuine:   a genuine chip: padded CAN frames with headers on (the default).
// old-clone: old firmware that refuses the answer count digit, sends NUL bytes, pads even with
//            headers off, echoes despite ATE0, and loses the first line after the open.
// The adapter runs on the machine's clock, with the drive cycle of the Demo.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/system_clock.h"
#include "simcar/simulated_elm327.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void stop(int) {
    g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    quarvel::Elm327Profile profile;
    profile.hasRate = false;  // a pseudo-terminal carries no rate
    if (argc > 1 && std::strcmp(argv[1], "old-clone") == 0) {
        profile.countDigit = quarvel::Elm327Profile::CountDigit::refused;
        profile.nulBytes = true;
        profile.padWithoutHeaders = true;
        profile.clone = true;
        profile.firstLineLost = true;
    } else if (argc > 1 && std::strcmp(argv[1], "genuine") != 0) {
        std::fprintf(stderr, "usage: %s [genuine|old-clone]\n", argv[0]);
        return 2;
    }

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    const char* slavePath = ::ptsname(master);
    // An own descriptor on the slave keeps the pair alive while the port is closed, and sets
    // it raw before anybody opens it.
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
    quarvel::SimulatedElm327 adapter(clock, profile);
    adapter.open(slavePath, profile.rate);
    while (!g_stop) {
        pollfd entry{master, POLLIN, 0};
        if (::poll(&entry, 1, 1) > 0 && (entry.revents & POLLIN) != 0) {
            std::uint8_t bytes[256];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            for (ssize_t i = 0; i < got; ++i) adapter.writeByte(bytes[i]);
        }
        while (adapter.inputAvailable() > 0) {
            const std::uint8_t byte = adapter.readByte();
            if (::write(master, &byte, 1) != 1) break;
        }
    }
    ::close(slave);
    ::close(master);
    return 0;
}
