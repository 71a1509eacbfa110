#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>

#include "platform/clock.h"

namespace quarvel {

// One byte on a serial line at the given rate (start bit, 8 data bits, stop bit), to the
// nearest clock tick. baudRate must be positive.
Clock::Duration serialByteTime(int baudRate);

// Something the tester did to the line, as the simulated car saw it.
struct TesterAction {
    enum class Kind { lineLow, lineHigh, byte };
    Clock::TimePoint at;  // the moment of the call
    Kind kind = Kind::byte;
    std::uint8_t byte = 0;  // for Kind::byte
};

// One byte that reached the tester's receiver.
struct ReceivedByte {
    enum class Source { echo, unit, secondUnit, breakNoise };
    Clock::TimePoint arrival;  // the moment it became readable
    std::uint8_t byte = 0;     // as received, after line noise
    std::uint8_t sent = 0;     // as sent, before line noise
    Source source = Source::unit;
};

// The tester's side of the K-line: its transmitter, its receiver's queue of timed bytes, the
// echo, the noise the receiver picks up while the line is held low, and random bit errors.
//
// Every byte carries its arrival time; a byte counts as received once the clock has reached
// it, so bytes in flight stay invisible, are not dropped by clear() and keep their order.
class KLineWire {
public:
    struct Options {
        Clock::Duration byteTime{};  // 10 bits at the port's baud rate
        bool echo = true;
        double bitErrorRate = 0.0;
        std::uint64_t noiseSeed = 1;
        // Every byte reaches the receiver this much after it has fully arrived on the line
        // (a USB adapter's latency timer).
        Clock::Duration rxLatency{};
    };

    explicit KLineWire(Options options);

    // The tester sets the line level at t. A falling edge puts one 0x00 into the receiver
    // one byte time later, as a UART does on a break (only on a cable that hears itself).
    void setLineLow(Clock::TimePoint t, bool low);
    bool lineLow() const { return m_lineLow; }

    // The tester writes a byte at t. It goes out once the bytes before it are out and takes
    // one byte time. Returns the moment it has fully gone out (when the echo arrives and the
    // unit has heard it), or nothing when a held-low line swallows it.
    struct Transmission {
        Clock::TimePoint start;
        Clock::TimePoint end;
    };
    std::optional<Transmission> transmit(Clock::TimePoint t, std::uint8_t byte);

    // A byte from a unit that has fully arrived at the given moment (line noise applies).
    void deliver(Clock::TimePoint arrival, std::uint8_t byte, ReceivedByte::Source source);

    // From this moment on nothing arrives any more (a pulled cable).
    void cutAt(Clock::TimePoint at) { m_cutAt = at; }

    // Bytes that have arrived by now and are not read yet.
    int available(Clock::TimePoint now) const;
    // The oldest arrived byte, removed; 0 when none has arrived.
    std::uint8_t read(Clock::TimePoint now);
    // Drops what has arrived by now; bytes still in flight stay.
    void clear(Clock::TimePoint now);
    // The arrival time of the next byte still in flight, if any.
    std::optional<Clock::TimePoint> nextArrival(Clock::TimePoint now) const;
    // Whether an echo of the tester's own bytes is still to be read, arrived or in flight.
    bool echoQueued() const;

    // Every byte that has reached (or is on its way to) the receiver, oldest first; only the
    // most recent kLogLimit are kept so that a long demo run does not grow without bound.
    static constexpr std::size_t kLogLimit = 100'000;
    const std::deque<ReceivedByte>& log() const { return m_log; }

private:
    void enqueue(const ReceivedByte& received);
    std::uint8_t corrupt(std::uint8_t byte);

    Options m_options;
    std::mt19937_64 m_rng;
    std::bernoulli_distribution m_bitError;
    std::deque<ReceivedByte> m_input;  // ordered by arrival
    std::deque<ReceivedByte> m_log;
    Clock::TimePoint m_txFreeAt{};
    bool m_lineLow = false;
    std::optional<Clock::TimePoint> m_cutAt;
};

}  // namespace quarvel
