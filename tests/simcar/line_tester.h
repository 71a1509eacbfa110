#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "obd/obd_facts.h"
#include "platform/virtual_clock.h"
#include "simcar/simulated_car.h"

namespace quarvel::test {

using namespace std::chrono_literals;

// Drives a SimulatedCar through its SerialPort interface the way a K-line tester does, on a
// virtual clock: line levels held for exact times, bytes sent and their echoes taken.
class LineTester {
public:
    LineTester(VirtualClock& clock, SimulatedCar& car) : m_clock(clock), m_car(car) {}

    Clock::TimePoint now() const { return m_clock.now(); }

    // Sets the level and holds it for the given time.
    void hold(bool low, Clock::Duration d) {
        m_car.setLineLow(low);
        m_clock.advance(d);
    }

    // The 5-baud address byte: idle high, start bit, 8 data bits LSB first, stop bit. Returns
    // the moment the stop bit ends. `bits` gives each of the ten bit times (start .. stop).
    Clock::TimePoint fiveBaud(std::uint8_t address, Clock::Duration bit = 200ms,
                              Clock::Duration idle = 650ms) {
        return fiveBaudTimed(address, std::vector<Clock::Duration>(10, bit), idle);
    }
    Clock::TimePoint fiveBaudTimed(std::uint8_t address, const std::vector<Clock::Duration>& bits,
                                   Clock::Duration idle = 650ms, bool stopHigh = true) {
        hold(false, idle);
        hold(true, bits[0]);
        for (int i = 0; i < 8; ++i) hold(((address >> i) & 1) == 0, bits[1 + i]);
        hold(!stopHigh, bits[9]);
        m_car.setLineLow(false);
        return now();
    }

    // The fast initialisation wake-up: idle high, low pulse, high.
    void wakeUpPattern(Clock::Duration idle = 400ms, Clock::Duration low = 25ms,
                       Clock::Duration high = 25ms) {
        hold(false, idle);
        hold(true, low);
        hold(false, high);
    }

    // Waits up to timeout for a byte and takes it.
    std::optional<std::uint8_t> receive(Clock::Duration timeout = 1s) {
        m_car.waitForInput(now() + timeout);
        if (m_car.inputAvailable() == 0) return std::nullopt;
        return m_car.readByte();
    }

    // Sends each byte and takes its echo, the bytes P4 (7 ms) apart on the line, as the link
    // does.
    void send(const std::vector<std::uint8_t>& bytes, Clock::Duration p4 = 7ms) {
        std::optional<Clock::TimePoint> previous;
        for (const std::uint8_t b : bytes) {
            if (previous) m_clock.sleepUntil(*previous + m_car.byteTime() + p4);
            previous = now();
            m_car.writeByte(b);
            receive(5ms);
        }
    }

    // Takes up to `count` bytes, each waited for up to `timeout`.
    std::vector<std::uint8_t> receiveCount(std::size_t count, Clock::Duration timeout = 1s) {
        std::vector<std::uint8_t> bytes;
        while (bytes.size() < count) {
            const auto b = receive(timeout);
            if (!b) break;
            bytes.push_back(*b);
        }
        return bytes;
    }

    // Takes bytes until none comes within `quiet`.
    std::vector<std::uint8_t> receiveAll(Clock::Duration quiet = 100ms) {
        std::vector<std::uint8_t> bytes;
        while (const auto b = receive(quiet)) bytes.push_back(*b);
        return bytes;
    }

private:
    VirtualClock& m_clock;
    SimulatedCar& m_car;
};

// The bytes of the given source in the car's receive log, with their arrival times.
inline std::vector<ReceivedByte> bytesFrom(SimulatedCar& car, ReceivedByte::Source source) {
    std::vector<ReceivedByte> out;
    for (const ReceivedByte& b : car.receivedBytes()) {
        if (b.source == source) out.push_back(b);
    }
    return out;
}

inline std::vector<std::uint8_t> values(const std::vector<ReceivedByte>& bytes) {
    std::vector<std::uint8_t> out;
    for (const ReceivedByte& b : bytes) out.push_back(b.byte);
    return out;
}

inline std::uint8_t checksumOf(const std::vector<std::uint8_t>& bytes) {
    return obd::checksum(bytes);
}

}  // namespace quarvel::test
