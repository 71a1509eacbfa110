#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::test {

// A pseudo-terminal pair standing in for a serial port with a cable: the program under test
// opens the slave side like a device (/dev/pts/N); the test plays the far end on the master.
// The test also keeps a descriptor of its own on the slave, opened before the port, to read
// back the line settings the port chose; it also keeps the pair alive while the port is closed.
// The helpers that play a unit for the Windows program under Wine (tests/wine) use it too.
class PseudoTerminal {
public:
    struct Options {
        // Both descriptors return at once when there is nothing to read or no room to write.
        bool nonBlocking = true;
        // The slave set raw before anybody opens it: no echo or line editing by the terminal.
        bool rawSlave = false;
        // The master in packet mode: each read begins with a status byte, and the tester's
        // purges of its queues are reported (TIOCPKT).
        bool packetMode = false;
    };

    PseudoTerminal() : PseudoTerminal(Options{}) {}
    explicit PseudoTerminal(Options options);
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Empty when the pair is ready; otherwise what went wrong setting it up.
    const std::string& error() const { return m_error; }

    const std::string& slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    int slaveFd() const { return m_slave; }

    // Sends bytes towards the port, as the car would, in one write.
    void sendToPort(const std::vector<std::uint8_t>& bytes);

    // Collects what the port transmitted: returns once count bytes have arrived at the master
    // or the timeout has passed, with whatever arrived. Waits in poll, not in a sleep.
    std::vector<std::uint8_t> receiveFromPort(std::size_t count, std::chrono::milliseconds timeout);

    // Closes the master side, which hangs up the slave: the cable has been pulled.
    void closeMaster();

    // Closes the test's own slave descriptor.
    void closeSlave();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_error;
};

}  // namespace quarvel::test
