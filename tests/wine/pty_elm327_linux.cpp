// An ELM327 adapter with a CAN car behind it on the Linux side of a pseudo-terminal: for the
// window's connection under Wine (Wine maps a COM port to the slave side, /dev/pts/N) and to
// try the Linux program by hand (pick the printed device, choose ELM327, Connect). This
// program plays the adapter on the master side. The adapter is the program's own simulated
// ELM327 on the machine's clock: the command dialogue, the protocol search, the answers'
// delays and the drive cycle are those of Demo with ELM327.
//
//   pty_elm327_linux [genuine|old-clone]
//                           prints the slave's path on the first line of its output, then
//                           serves until it is terminated; every command line it hears goes
//                           to stderr, one a line
//
// genuine:   a genuine chip: padded CAN frames with headers on (the default).
// old-clone: old firmware that refuses the answer count digit, sends NUL bytes, pads even with
//            headers off, echoes despite ATE0, and loses the first line after the open.
//
// Unlike the K-line unit (pty_unit_linux) it needs no rate outside Wine's table: the ELM327
// link looks for the adapter at 38400 baud first, which Wine sets on a pseudo-terminal.

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/system_clock.h"
#include "pty_serving.h"
#include "simcar/simulated_elm327.h"

namespace {

bool sendByte(int master, std::uint8_t byte) {
    return ::write(master, &byte, 1) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    quarvel::Elm327Profile profile;
    profile.hasRate = false;  // a pseudo-terminal carries no rate: any the computer sets works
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

    // The test's own descriptor on the slave keeps the pair alive while the port is closed, and
    // sets it raw before anybody opens it: no echo by the terminal itself.
    quarvel::test::PseudoTerminal pty({.nonBlocking = false, .rawSlave = true});
    if (!quarvel::test::startServing(pty)) return 1;
    const int master = pty.masterFd();

    quarvel::SystemClock clock;
    quarvel::SimulatedElm327 adapter(clock, profile);
    adapter.open("pty", 38400);

    std::size_t commandsLogged = 0;
    while (!quarvel::test::servingStopped()) {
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
    return 0;
}
