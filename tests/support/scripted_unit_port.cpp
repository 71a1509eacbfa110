#include "scripted_unit_port.h"

#include <algorithm>

namespace quarvel::test {

ScriptedUnitPort::ScriptedUnitPort(Clock& clock, UnitScript script, OnReply onReply)
    : m_clock(clock), m_script(std::move(script)), m_onReply(std::move(onReply)) {}

OpenResult ScriptedUnitPort::open(const std::string& /*name*/, int baudRate) {
    if (baudRate <= 0)
        return OpenResult::failure(std::to_string(baudRate) + " is not a baud rate.");
    close();
    m_byteTime = serialByteTime(baudRate);
    const Clock::TimePoint now = m_clock.now();
    KLineWire::Options cable;
    cable.byteTime = m_byteTime;
    cable.echo = m_script.echo;
    m_wire.emplace(cable);
    m_open = true;
    m_lost = false;
    m_unitFreeAt = now;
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

void ScriptedUnitPort::noteTesterAction(Clock::TimePoint end) {
    m_testerActed = true;
    m_lastActionEnd = end;
}

void ScriptedUnitPort::setLineLow(bool low) {
    if (!m_open || m_lost) return;
    const Clock::TimePoint now = m_clock.now();
    m_wire->setLineLow(now, low);
    noteTesterAction(now);
}

void ScriptedUnitPort::writeByte(std::uint8_t byte) {
    if (!m_open || m_lost) return;
    const Clock::TimePoint now = m_clock.now();
    const auto sent = m_wire->transmit(now, byte);
    noteTesterAction(sent ? sent->end : now);
}

void ScriptedUnitPort::lookForInput() {
    if (!m_testerActed || m_wire->echoQueued()) return;
    m_testerActed = false;
    if (m_nextReply >= m_script.replies.size()) {
        if (m_script.cablePulledAtEnd) {
            m_lost = true;
            m_wire->cutAt(m_clock.now());
        }
        return;
    }
    const UnitReply& reply = m_script.replies[m_nextReply++];
    Clock::TimePoint start = std::max(m_lastActionEnd + reply.delay, m_unitFreeAt);
    for (const std::uint8_t byte : reply.bytes) {
        const Clock::TimePoint arrival = start + m_byteTime;
        m_wire->deliver(arrival, byte, ReceivedByte::Source::unit);
        start = arrival + reply.gap;
        m_unitFreeAt = arrival;
    }
    if (m_onReply) m_onReply(reply);
}

int ScriptedUnitPort::inputAvailable() {
    if (!m_open || m_lost) return 0;
    lookForInput();
    return m_lost ? 0 : m_wire->available(m_clock.now());
}

std::uint8_t ScriptedUnitPort::readByte() {
    if (!m_open || m_lost) return 0;
    lookForInput();
    return m_lost ? 0 : m_wire->read(m_clock.now());
}

void ScriptedUnitPort::clearInput() {
    if (!m_open || m_lost) return;
    const Clock::TimePoint now = m_clock.now();
    m_wire->clear(now);
    noteTesterAction(now);
}

void ScriptedUnitPort::waitForInput(Clock::TimePoint deadline) {
    if (!m_open || m_lost) return;
    lookForInput();
    while (m_open && !m_lost && m_wire->available(m_clock.now()) == 0) {
        const Clock::TimePoint now = m_clock.now();
        if (now >= deadline) return;
        Clock::TimePoint until = deadline;
        if (const auto next = m_wire->nextArrival(now)) until = std::min(until, *next);
        m_clock.sleepUntil(until);
    }
}

}  // namespace quarvel::test
