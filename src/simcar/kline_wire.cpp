/*
 * Models the tester's end of the line as one queue of timestamped bytes, sorted by arrival, which
 * echoes, unit answers and break noise all enter through enqueue(). The reading calls compare
 * arrival times with the moment they are given, so nothing has to run in the background. The
 * transmitter keeps just the moment it falls free and whether the line is held low.
 */
#include "simcar/kline_wire.h"

#include <algorithm>

namespace quarvel {

Clock::Duration serialByteTime(int baudRate) {
    return std::chrono::round<Clock::Duration>(std::chrono::duration<double>(10.0 / baudRate));
}

KLineWire::KLineWire(Options options)
    : m_options(options), m_rng(options.noiseSeed), m_bitError(options.bitErrorRate) {}

void KLineWire::setLineLow(Clock::TimePoint t, bool low) {
    // Only a change from high to low counts, so setting a low line low again adds no second 0x00.
    const bool falling = low && !m_lineLow;
    m_lineLow = low;
    // A UART that sees its line held low reads a break: one 0x00 with a framing error once
    // a whole frame's time has passed.
    if (falling && m_options.echo) {
        enqueue({t + m_options.byteTime, 0x00, 0x00, ReceivedByte::Source::breakNoise});
    }
}

std::optional<KLineWire::Transmission> KLineWire::transmit(Clock::TimePoint t, std::uint8_t byte) {
    if (m_lineLow) return std::nullopt;  // the break holds the line: nothing goes out
    // Writes line up behind each other: with a byte time of 1 ms, two bytes written at 0 ms go out
    // at 0-1 ms and 1-2 ms.
    const Clock::TimePoint start = std::max(t, m_txFreeAt);
    const Clock::TimePoint end = start + m_options.byteTime;
    m_txFreeAt = end;
    if (m_options.echo) enqueue({end, corrupt(byte), byte, ReceivedByte::Source::echo});
    return Transmission{start, end};
}

void KLineWire::deliver(Clock::TimePoint arrival, std::uint8_t byte, ReceivedByte::Source source) {
    enqueue({arrival, corrupt(byte), byte, source});
}

void KLineWire::enqueue(const ReceivedByte& onTheLine) {
    // The cut is compared with the arrival on the line, before the latency is added, so a byte
    // that got through before the cut still becomes readable after it.
    if (m_cutAt && onTheLine.arrival > *m_cutAt) return;
    ReceivedByte received = onTheLine;
    received.arrival += m_options.rxLatency;
    // Keep the queue ordered by arrival; bytes arriving at the same moment keep their order.
    const auto at =
        std::upper_bound(m_input.begin(), m_input.end(), received.arrival,
                         [](Clock::TimePoint t, const ReceivedByte& b) { return t < b.arrival; });
    m_input.insert(at, received);
    m_log.push_back(received);
    if (m_log.size() > kLogLimit) m_log.pop_front();
}

std::uint8_t KLineWire::corrupt(std::uint8_t byte) {
    if (m_options.bitErrorRate <= 0.0) return byte;
    for (int bit = 0; bit < 8; ++bit) {
        if (m_bitError(m_rng)) byte = static_cast<std::uint8_t>(byte ^ (1u << bit));
    }
    return byte;
}

int KLineWire::available(Clock::TimePoint now) const {
    const auto arrived =
        std::upper_bound(m_input.begin(), m_input.end(), now,
                         [](Clock::TimePoint t, const ReceivedByte& b) { return t < b.arrival; });
    return static_cast<int>(arrived - m_input.begin());
}

std::uint8_t KLineWire::read(Clock::TimePoint now) {
    // A 0 can also be a real 0x00 byte; available() tells the two apart.
    if (m_input.empty() || m_input.front().arrival > now) return 0;
    const std::uint8_t byte = m_input.front().byte;
    m_input.pop_front();
    return byte;
}

void KLineWire::clear(Clock::TimePoint now) {
    while (!m_input.empty() && m_input.front().arrival <= now) m_input.pop_front();
}

std::optional<Clock::TimePoint> KLineWire::nextArrival(Clock::TimePoint now) const {
    for (const ReceivedByte& b : m_input) {
        if (b.arrival > now) return b.arrival;
    }
    return std::nullopt;
}

bool KLineWire::echoQueued() const {
    return std::any_of(m_input.begin(), m_input.end(), [](const ReceivedByte& b) {
        return b.source == ReceivedByte::Source::echo;
    });
}

}  // namespace quarvel
