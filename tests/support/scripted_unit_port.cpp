#include "scripted_unit_port.h"

#include <algorithm>

namespace quarvel::test {

ScriptedUnitPort::ScriptedUnitPort(Clock& clock, UnitScript script, OnReply onReply)
    : m_clock(clock), m_script(std::move(script)), m_onReply(std::move(onReply)) {}

OpenResult ScriptedUnitPort::open(const std::string& /*name*/, int baudRate) {
    if (baudRate <= 0)
        return OpenResult::failure(std::to_string(baudRate) + " is not a baud rate.");
    close();
    m_byteTime =
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(10.0 / baudRate));
    const Clock::TimePoint now = m_clock.now();
    m_open = true;
    m_lost = false;
    m_lineLow = false;
    m_txFreeAt = now;
    m_unitFreeAt = now;
    m_input.clear();
    m_echoesPending = 0;
    m_testerActed = false;
    m_lastActionEnd = now;
    m_nextReply = 0;
    return OpenResult::success();
}

void ScriptedUnitPort::close() {
    m_open = false;
}

bool ScriptedUnitPort::lineLost() const {
    return m_open && m_lost;
}

void ScriptedUnitPort::enqueue(const Incoming& incoming) {
    const auto at = std::upper_bound(
        m_input.begin(), m_input.end(), incoming.arrival,
        [](Clock::TimePoint t, const Incoming& queued) { return t < queued.arrival; });
    m_input.insert(at, incoming);
    if (incoming.echo) ++m_echoesPending;
}

void ScriptedUnitPort::noteTesterAction(Clock::TimePoint end) {
    m_testerActed = true;
    m_lastActionEnd = end;
}

void ScriptedUnitPort::setLineLow(bool low) {
    if (!m_open || m_lost) return;
    const Clock::TimePoint now = m_clock.now();
    if (low && !m_lineLow && m_script.echo) enqueue({now + m_byteTime, 0x00, false});
    m_lineLow = low;
    noteTesterAction(now);
}

void ScriptedUnitPort::writeByte(std::uint8_t byte) {
    if (!m_open || m_lost) return;
    const Clock::TimePoint now = m_clock.now();
    if (m_lineLow) {
        noteTesterAction(now);
        return;
    }
    const Clock::TimePoint start = std::max(now, m_txFreeAt);
    const Clock::TimePoint end = start + m_byteTime;
    m_txFreeAt = end;
    if (m_script.echo) enqueue({end, byte, true});
    noteTesterAction(end);
}

void ScriptedUnitPort::lookForInput() {
    if (!m_testerActed || m_echoesPending > 0) return;
    m_testerActed = false;
    if (m_nextReply >= m_script.replies.size()) {
        if (m_script.cablePulledAtEnd) {
            m_lost = true;
            m_input.clear();
            m_echoesPending = 0;
        }
        return;
    }
    const UnitReply& reply = m_script.replies[m_nextReply++];
    Clock::TimePoint start = std::max(m_lastActionEnd + reply.delay, m_unitFreeAt);
    for (const std::uint8_t byte : reply.bytes) {
        const Clock::TimePoint arrival = start + m_byteTime;
        enqueue({arrival, byte, false});
        start = arrival + reply.gap;
        m_unitFreeAt = arrival;
    }
    if (m_onReply) m_onReply(reply);
}

int ScriptedUnitPort::arrived() const {
    const Clock::TimePoint now = m_clock.now();
    if (m_input.empty() || m_input.front().arrival > now) return 0;  // the usual case: waiting
    const auto end = std::upper_bound(
        m_input.begin(), m_input.end(), now,
        [](Clock::TimePoint t, const Incoming& queued) { return t < queued.arrival; });
    return static_cast<int>(end - m_input.begin());
}

int ScriptedUnitPort::inputAvailable() {
    if (!m_open || m_lost) return 0;
    lookForInput();
    return m_lost ? 0 : arrived();
}

std::uint8_t ScriptedUnitPort::readByte() {
    if (!m_open || m_lost) return 0;
    lookForInput();
    if (m_lost || arrived() == 0) return 0;
    const Incoming first = m_input.front();
    m_input.pop_front();
    if (first.echo) --m_echoesPending;
    return first.byte;
}

void ScriptedUnitPort::clearInput() {
    if (!m_open || m_lost) return;
    const Clock::TimePoint now = m_clock.now();
    while (!m_input.empty() && m_input.front().arrival <= now) {
        if (m_input.front().echo) --m_echoesPending;
        m_input.pop_front();
    }
    noteTesterAction(now);
}

void ScriptedUnitPort::waitForInput(Clock::TimePoint deadline) {
    if (!m_open || m_lost) return;
    lookForInput();
    while (m_open && !m_lost && arrived() == 0) {
        const Clock::TimePoint now = m_clock.now();
        if (now >= deadline) return;
        Clock::TimePoint until = deadline;
        if (!m_input.empty()) until = std::min(until, m_input.front().arrival);
        m_clock.sleepUntil(until);
    }
}

}  // namespace quarvel::test
