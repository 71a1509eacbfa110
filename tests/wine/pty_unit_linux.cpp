// The engine control unit on the Linux side of a pseudo-terminal, for the connection test that
// runs under Wine: Wine maps a COM port to the slave side (/dev/pts/N), this program plays the
// cable and the unit on the master side.
//
//   pty_unit_linux          prints the slave's path on the first line of its output, then
//                           serves until it is terminated; what it hears goes to stderr
//
// The cable: every byte the tester sends comes back once as its echo. The unit: ISO 9141-2
// with keybytes 08 08. A pseudo-terminal carries no line levels, so the 5-baud address cannot
// be seen; the master's packet mode reports instead when the tester purges its receive queue,
// which the tester does right after the address's stop bit. Each such purge before the link
// is up sends the sync byte and the keybytes again (a purge when the port is opened sends
// them too early; the tester's purge after the address throws them away). The inverted
// keybyte 2 (F7) brings the link up with the inverted address (CC). Then mode 01 requests
// 68 6A F1 01 <pid> <cs> are answered: PID 00 with BE 1F A8 13, PID 0D with 0, 10, 20, ... km/h.

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "obd/obd_facts.h"
#include "pty_serving.h"

namespace obd = quarvel::obd;

namespace {

void send(int master, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n < 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main() {
    // The test's own descriptor on the slave keeps the pair alive while the port is closed, and
    // sets it raw before anybody opens it: no echo by the terminal itself.
    quarvel::test::PseudoTerminal pty({.nonBlocking = false, .rawSlave = true, .packetMode = true});
    if (!quarvel::test::startServing(pty)) return 1;
    const int master = pty.masterFd();

    bool linkUp = false;
    int speedAnswers = 0;
    std::vector<std::uint8_t> frame;
    while (!quarvel::test::servingStopped()) {
        pollfd entry{master, POLLIN, 0};
        if (::poll(&entry, 1, 200) <= 0) continue;
        std::uint8_t packet[256];
        const ssize_t got = ::read(master, packet, sizeof packet);
        if (got <= 0) continue;
        if (packet[0] != TIOCPKT_DATA) {
            std::fprintf(stderr, "tester: status %02x%s\n", packet[0],
                         linkUp ? "" : ", sync and keybytes sent");
            if ((packet[0] & TIOCPKT_FLUSHREAD) != 0 && !linkUp) send(master, {0x55, 0x08, 0x08});
            continue;
        }
        for (ssize_t i = 1; i < got; ++i) {
            const std::uint8_t byte = packet[i];
            std::fprintf(stderr, "tester: %02x\n", byte);
            send(master, {byte});  // the cable's echo
            if (!linkUp) {
                if (byte == 0xF7) {
                    linkUp = true;
                    send(master, {0xCC});
                }
                continue;
            }
            frame.push_back(byte);
            if (frame.size() < 6) continue;
            const std::uint8_t pid = frame[4];
            const bool sound = frame[0] == 0x68 && frame[1] == 0x6A && frame[2] == 0xF1 &&
                               frame[3] == 0x01 &&
                               obd::checksum(frame.begin(), frame.end() - 1) == frame[5];
            frame.clear();
            if (!sound) continue;
            std::vector<std::uint8_t> answer{0x48, 0x6B, 0x10, 0x41, pid};
            if (pid == 0x00) {
                answer.insert(answer.end(), {0xBE, 0x1F, 0xA8, 0x13});
            } else if (pid == 0x0D) {
                answer.push_back(static_cast<std::uint8_t>(10 * speedAnswers++));
            } else {
                continue;
            }
            answer.push_back(obd::checksum(answer));
            send(master, answer);
        }
    }
    return 0;
}
