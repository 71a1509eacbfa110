#include "simcar/simulated_ecu.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "obd/obd_facts.h"
#include "simcar/unit_frames.h"

namespace quarvel {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kFiveBaudBit{200};
// The line must have been idle high this long before a falling edge counts as the address
// byte's start bit (ISO 9141-2 W0 min).
constexpr milliseconds kW0Min{2};
// Fast initialisation: idle before the pattern (W5 min), the low pulse (TiniL) with its
// tolerance, the whole wake-up (TWUP) before StartCommunication may start, and how long the
// unit waits for it.
constexpr milliseconds kW5Min{300};
constexpr milliseconds kTiniL{25};
constexpr milliseconds kTiniLTolerance{1};
constexpr milliseconds kTwupMin{49};
constexpr milliseconds kTwupMaxStrict{51};
constexpr milliseconds kStartCommWait{1000};
// A pulse shorter than this is meant as a fast-init wake-up, not as 5-baud bits.
constexpr milliseconds kWakeUpPulseLimit{100};
// A gap longer than the scenario's frame gap limit (P4 max for a conforming unit) ends a frame;
// a strict unit also refuses a frame with a gap shorter than P4 min.
constexpr milliseconds kP4Min{5};
constexpr milliseconds kP4Max{20};
// A strict unit takes a request only P3 min after its own last byte, and the acknowledgement
// of its keybytes only inside W4.
constexpr milliseconds kP3Min{55};
constexpr milliseconds kW4MinStrict{25};
constexpr milliseconds kW4MaxStrict{50};
constexpr std::size_t kLongestFrame = 3 + 1 + 255 + 1;

// How many bytes the frame that begins with these bytes has, once that can be told: the
// ISO 9141-2 mode 01 request (68 6A F1 01 pid cs), or an ISO 14230 frame with address bytes
// whose format byte (or separate length byte) gives its length.
std::optional<std::size_t> frameLength(const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t format = bytes[0];
    if (format == obd::kIsoRequestHeader[0]) {
        if (bytes.size() >= 4 && bytes[3] == obd::kModeCurrentData) return 6;
        return std::nullopt;
    }
    if ((format & obd::kKwpFormat) != 0) {
        const std::size_t length = format & obd::kKwpLengthMask;
        if (length != 0) return 3 + length + 1;
        if (bytes.size() >= 4) return 4 + std::size_t{bytes[3]} + 1;
    }
    return std::nullopt;
}

}  // namespace

SimulatedEcu::SimulatedEcu(const EcuScenario& scenario, Clock::Duration byteTime, Send send,
                           SpeedSource speed, SpeedReport report)
    : m_scenario(scenario),
      m_byteTime(byteTime),
      m_send(std::move(send)),
      m_speed(std::move(speed)),
      m_report(std::move(report)) {}

void SimulatedEcu::reset(Clock::TimePoint t) {
    m_state = State::asleep;
    m_timers.clear();
    m_pendingBytes.clear();
    m_now = t;
    m_lineLow = false;
    m_lastRise = t;
    m_frameStart.reset();
    m_frameEdges.clear();
    m_wakeUpFall.reset();
    m_busyUntil = t;
    m_kwp2000 = false;
    m_linkUpTime.reset();
    m_frame.clear();
    m_frameSpoiled = false;
    m_requestsAnswered = 0;
    m_wakeUpsSpoilt = 0;
    m_timings.clear();
    m_outside.clear();
}

bool SimulatedEcu::check(const char* what, Clock::TimePoint at, Clock::Duration seen,
                         Clock::Duration min, Clock::Duration max) {
    const TesterTiming timing{what, at, seen, min, max};
    if (!m_scenario.strict) return timing.inside();
    m_timings.push_back(timing);
    if (m_timings.size() > kTimingLogLimit) m_timings.pop_front();
    if (!timing.inside() && m_outside.size() < kTimingLogLimit) m_outside.push_back(timing);
    return timing.inside();
}

bool SimulatedEcu::dead(Clock::TimePoint t) const {
    return m_scenario.silentFrom && t >= *m_scenario.silentFrom;
}

bool SimulatedEcu::linkUp() const {
    return m_state == State::up && !dead(m_now);
}

void SimulatedEcu::lineLevel(Clock::TimePoint t, bool low) {
    m_now = std::max(m_now, t);
    if (low == m_lineLow) return;
    m_lineLow = low;
    if (dead(t)) return;

    if (low) {
        const Clock::Duration idle = t - m_lastRise;
        if (m_frameStart) {
            m_frameEdges.push_back(t);
        } else if (idle >= kW0Min) {
            m_frameStart = t;
            m_frameEdges.clear();
            // Decide in the middle of the stop bit.
            schedule(t + 9 * kFiveBaudBit + kFiveBaudBit / 2, Timer::evaluateFiveBaud);
        }
        // Perhaps the fast initialisation's pattern: its idle is judged with its low time.
        m_wakeUpFall = t;
        m_wakeUpIdleSince = m_lastRise;
        return;
    }

    m_lastRise = t;
    if (m_frameStart && m_frameEdges.empty() && t - *m_frameStart < kFiveBaudBit / 2) {
        // The line rose again before the middle of the start bit, where the unit samples it:
        // no address byte (the fast initialisation's 25 ms pattern, say).
        m_frameStart.reset();
        cancel(Timer::evaluateFiveBaud);
    } else if (m_frameStart) {
        m_frameEdges.push_back(t);
    }
    if (m_wakeUpFall) {
        const Clock::Duration pulse = t - *m_wakeUpFall;
        const Clock::Duration idle = *m_wakeUpFall - m_wakeUpIdleSince;
        bool wakeUp = idle >= kW5Min && pulse >= kTiniL - kTiniLTolerance &&
                      pulse <= kTiniL + kTiniLTolerance;
        if (pulse < kWakeUpPulseLimit) {
            // Meant as the fast initialisation's pattern: its idle before and its low time,
            // each recorded.
            const bool idleLongEnough =
                check("W5", *m_wakeUpFall, idle, kW5Min, Clock::Duration::max());
            const bool lowForTiniL =
                check("TiniL", t, pulse, kTiniL - kTiniLTolerance, kTiniL + kTiniLTolerance);
            wakeUp = idleLongEnough && lowForTiniL;
        }
        if (wakeUp && m_scenario.answersFastInit) {
            goToSleep();  // a session in hand ends here
            m_state = State::awaitingStartComm;
            schedule(t + kStartCommWait, Timer::startCommLate);
        } else {
            m_wakeUpFall.reset();
        }
    }
}

void SimulatedEcu::hear(Clock::TimePoint start, Clock::TimePoint end, std::uint8_t byte) {
    m_pendingBytes.push_back({start, end, byte});
}

std::optional<Clock::TimePoint> SimulatedEcu::nextWake() const {
    std::optional<Clock::TimePoint> next;
    if (!m_timers.empty()) next = m_timers.begin()->first;
    if (!m_pendingBytes.empty() && (!next || m_pendingBytes.front().end < *next)) {
        next = m_pendingBytes.front().end;
    }
    return next;
}

void SimulatedEcu::advanceTo(Clock::TimePoint t) {
    for (;;) {
        const bool byteDue = !m_pendingBytes.empty() && m_pendingBytes.front().end <= t;
        const bool timerDue = !m_timers.empty() && m_timers.begin()->first <= t;
        if (!byteDue && !timerDue) break;
        // A byte that ends at the same moment as a timer is taken first: it made it in time.
        if (byteDue && (!timerDue || m_pendingBytes.front().end <= m_timers.begin()->first)) {
            const Heard heard = m_pendingBytes.front();
            m_pendingBytes.pop_front();
            m_now = std::max(m_now, heard.end);
            if (!dead(heard.end)) handleByte(heard);
        } else {
            const auto [when, timer] = *m_timers.begin();
            m_timers.erase(m_timers.begin());
            m_now = std::max(m_now, when);
            if (!dead(when)) fire(when, timer);
        }
    }
    m_now = std::max(m_now, t);
}

void SimulatedEcu::schedule(Clock::TimePoint t, Timer timer) {
    m_timers.emplace(t, timer);
}

void SimulatedEcu::cancel(Timer timer) {
    std::erase_if(m_timers, [timer](const auto& entry) { return entry.second == timer; });
}

void SimulatedEcu::restartP3(Clock::TimePoint from) {
    cancel(Timer::p3);
    // Counted from the end of the unit's last answer to the start of the next request; a
    // request byte that starts just in time ends one byte time later.
    schedule(from + m_scenario.p3Max + m_byteTime, Timer::p3);
}

void SimulatedEcu::goToSleep() {
    m_state = State::asleep;
    cancel(Timer::acknowledgementLate);
    cancel(Timer::startCommLate);
    cancel(Timer::linkUp);
    cancel(Timer::p3);
    m_frame.clear();
}

void SimulatedEcu::fire(Clock::TimePoint t, Timer timer) {
    switch (timer) {
        case Timer::evaluateFiveBaud:
            evaluateFiveBaud(t);
            break;
        case Timer::acknowledgementLate:
            if (m_state == State::fiveBaudAnswering) goToSleep();
            break;
        case Timer::startCommLate:
            if (m_state == State::awaitingStartComm) goToSleep();
            break;
        case Timer::linkUp:
            if (m_state == State::wakingUp) {
                m_state = State::up;
                m_kwp2000 = m_nextSessionKwp2000;
                m_linkUpTime = t;
                m_lastAnswerEnd = t;
                m_frame.clear();
                restartP3(t);
            }
            break;
        case Timer::p3:
            if (m_state == State::up) goToSleep();
            break;
    }
}

void SimulatedEcu::evaluateFiveBaud(Clock::TimePoint t) {
    const Clock::TimePoint start = *m_frameStart;
    const std::vector<Clock::TimePoint> edges = std::move(m_frameEdges);
    m_frameStart.reset();
    m_frameEdges.clear();
    if (!m_scenario.answersFiveBaud) return;

    // Map every edge onto a bit boundary; a clean frame has each edge within 5 % per bit of
    // one, and never two edges on the same boundary. Edges alternate, starting with a rise.
    bool high[10] = {false};  // start bit, 8 data bits, stop bit
    int lastBoundary = 0;
    bool levelHigh = false;
    for (const Clock::TimePoint edge : edges) {
        const Clock::Duration delta = edge - start;
        const auto boundary = static_cast<int>(std::llround(
            std::chrono::duration<double>(delta) / std::chrono::duration<double>(kFiveBaudBit)));
        if (boundary <= lastBoundary || boundary > 9) return;
        const Clock::Duration off = delta - boundary * kFiveBaudBit;
        const Clock::Duration tolerance = boundary * kFiveBaudBit / 20;
        if (!check("5-baud edge", edge, off, -tolerance, tolerance)) return;
        for (int bit = lastBoundary + 1; bit < boundary; ++bit) high[bit] = levelHigh;
        levelHigh = !levelHigh;
        high[boundary] = levelHigh;
        lastBoundary = boundary;
    }
    for (int bit = lastBoundary + 1; bit < 10; ++bit) high[bit] = levelHigh;
    if (!high[9]) return;  // no stop bit

    unsigned address = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (high[1 + bit]) address |= 1u << bit;
    }
    if (address != obd::kObdAddress) return;

    // The stop bit ends one bit after it began; take the tester's own bit length from its
    // last edge, so that a tester a little slow or fast is answered on its own time.
    Clock::Duration bit = kFiveBaudBit;
    if (lastBoundary > 0) bit = (edges.back() - start) / lastBoundary;
    const Clock::TimePoint stopEnd = std::max(t, start + 10 * bit);

    goToSleep();  // a session in hand ends here
    const EcuScenario::Bytes& answer = m_scenario.fiveBaudAnswer;
    if (answer.empty()) return;
    EcuScenario::Bytes onTheLine = answer;
    if (answer.size() >= 3 && m_wakeUpsSpoilt < m_scenario.wakeUpsSpoilt) {
        ++m_wakeUpsSpoilt;
        onTheLine[1] ^= 0x01;
    }
    // Sync byte after W1, keybyte 1 after W2, keybyte 2 (and anything beyond) after W3.
    Clock::TimePoint at = stopEnd + m_scenario.w1;
    Clock::TimePoint end{};
    for (std::size_t i = 0; i < answer.size(); ++i) {
        end = sendBytes(at, {onTheLine[i]}, ReceivedByte::Source::unit);
        at = end + (i == 0 ? m_scenario.w2 : m_scenario.w3);
    }
    if (answer.size() < 3) return;  // a unit that stops short expects nothing back

    m_state = State::fiveBaudAnswering;
    m_expectedAck = static_cast<std::uint8_t>(~answer.back());
    m_keybyte2End = end;
    m_nextSessionKwp2000 = m_scenario.fiveBaudUnitSpeaksKwp2000();
    schedule(end + m_scenario.w4AcceptMax + m_byteTime, Timer::acknowledgementLate);
}

Clock::TimePoint SimulatedEcu::sendBytes(Clock::TimePoint start, const EcuScenario::Bytes& bytes,
                                         ReceivedByte::Source source) {
    Clock::TimePoint at = std::max(start, m_busyUntil);
    Clock::TimePoint arrival = at;
    for (const std::uint8_t byte : bytes) {
        arrival = at + m_byteTime;
        m_send(arrival, byte, source);
        at = arrival + m_scenario.p1;
    }
    m_busyUntil = arrival;
    return arrival;
}

void SimulatedEcu::handleByte(const Heard& heard) {
    switch (m_state) {
        case State::asleep:
        case State::wakingUp:
            return;
        case State::fiveBaudAnswering: {
            const Clock::Duration gap = heard.start - m_keybyte2End;
            const bool inW4 = m_scenario.strict
                                  ? check("W4", heard.start, gap, kW4MinStrict, kW4MaxStrict)
                                  : gap >= m_scenario.w4AcceptMin && gap <= m_scenario.w4AcceptMax;
            const bool spoilt = m_acksSpoilt < m_scenario.acknowledgementsSpoilt;
            if (spoilt) ++m_acksSpoilt;
            if (heard.byte == m_expectedAck && inW4 && !spoilt) {
                cancel(Timer::acknowledgementLate);
                const Clock::TimePoint end =
                    sendBytes(heard.end + m_scenario.w4, {m_scenario.invertedAddress},
                              ReceivedByte::Source::unit);
                m_state = State::wakingUp;
                schedule(end, Timer::linkUp);
            } else {
                goToSleep();
            }
            return;
        }
        case State::awaitingStartComm:
        case State::up:
            break;
    }

    if (!m_frame.empty() && heard.start - m_frame.back().end > m_scenario.frameGapLimit)
        m_frame.clear();
    if (m_frame.empty()) {
        m_frameSpoiled = false;
        if (m_state == State::awaitingStartComm && m_wakeUpFall) {
            // StartCommunication counts only when it begins at TWUP after the pattern's fall
            // (a tolerant unit takes it later too, until it stops waiting for it).
            const Clock::Duration twup = heard.start - *m_wakeUpFall;
            if (!check("TWUP", heard.start, twup, kTwupMin,
                       m_scenario.strict ? Clock::Duration{kTwupMaxStrict} : kStartCommWait) &&
                (m_scenario.strict || twup < kTwupMin))
                m_frameSpoiled = true;
        } else if (m_state == State::up) {
            const Clock::Duration p3 = heard.start - m_busyUntil;
            if (!check("P3", heard.start, p3, kP3Min, m_scenario.p3Max) && m_scenario.strict &&
                p3 < kP3Min)
                m_frameSpoiled = true;
        }
    } else {
        const Clock::Duration p4 = heard.start - m_frame.back().end;
        if (!check("P4", heard.start, p4, kP4Min, kP4Max) && m_scenario.strict)
            m_frameSpoiled = true;
    }
    m_frame.push_back(heard);
    if (m_state == State::up) restartP3(heard.end);

    std::vector<std::uint8_t> bytes;
    for (const Heard& h : m_frame) bytes.push_back(h.byte);
    const auto length = frameLength(bytes);
    if (length && bytes.size() >= *length) {
        const std::vector<Heard> frame = std::move(m_frame);
        m_frame.clear();
        if (!m_frameSpoiled) handleFrame(frame);
    } else if (bytes.size() >= kLongestFrame) {
        m_frame.clear();  // endless garbage: start over
    }
}

void SimulatedEcu::handleFrame(const std::vector<Heard>& frame) {
    EcuScenario::Bytes bytes;
    for (const Heard& h : frame) bytes.push_back(h.byte);
    if (obd::checksum(bytes.begin(), bytes.end() - 1) != bytes.back()) {
        // A bad frame gets no answer, and keeps no session alive: the unit's timer runs on
        // from its last answer.
        if (m_state == State::up) restartP3(m_lastAnswerEnd);
        return;
    }

    if (m_state == State::awaitingStartComm) {
        const auto& startComm = obd::kStartCommunication;
        if (!std::equal(std::begin(startComm), std::end(startComm), bytes.begin(), bytes.end() - 1))
            return;
        if (!m_wakeUpFall) return;  // TWUP was judged at the frame's first byte
        cancel(Timer::startCommLate);
        EcuScenario::Bytes answer = withChecksum(m_scenario.fastInitAnswer);
        if (answer.size() >= 3 && m_wakeUpsSpoilt < m_scenario.wakeUpsSpoilt) {
            ++m_wakeUpsSpoilt;
            answer[answer.size() - 3] ^= 0x01;  // keybyte 1, before keybyte 2 and the checksum
        }
        const Clock::TimePoint end =
            sendBytes(frame.back().end + m_scenario.p2, answer, ReceivedByte::Source::unit);
        m_state = State::wakingUp;
        m_nextSessionKwp2000 = true;
        schedule(end, Timer::linkUp);
        return;
    }

    // A mode 01 request in the unit's own frame.
    if (bytes.size() != 6) return;
    const std::uint8_t* header = m_kwp2000 ? obd::kKwpRequestHeader : obd::kIsoRequestHeader;
    if (!std::equal(header, header + 3, bytes.begin()) || bytes[3] != obd::kModeCurrentData) return;
    ++m_requestsTaken;
    const Clock::TimePoint end = frame.back().end;
    const bool inIgnoredSpan = m_scenario.ignoresFrom && m_scenario.ignoresUntil &&
                               end >= *m_scenario.ignoresFrom && end < *m_scenario.ignoresUntil;
    if (inIgnoredSpan ||
        (m_scenario.ignoresOneIn > 0 && m_requestsTaken % m_scenario.ignoresOneIn == 0)) {
        ++m_requestsIgnored;
        restartP3(m_lastAnswerEnd);  // silence: the session's timer runs on from the last answer
        return;
    }
    answerRequest(frame, bytes[4]);
}

void SimulatedEcu::answerRequest(const std::vector<Heard>& frame, std::uint8_t pid) {
    // The unit composes its answer when it starts to send it, P2 after the request.
    const Clock::TimePoint start = frame.back().end + m_scenario.p2;
    std::vector<std::uint8_t> data = pidData(pid, start);
    if (pid == obd::kPidSpeed && m_report && !data.empty())
        data[0] = static_cast<std::uint8_t>(m_report(data[0], start));

    auto compose = [&](std::uint8_t unitAddress) {
        return mode01Answer(m_kwp2000, unitAddress, pid, data);
    };

    EcuScenario::Bytes answer = compose(0x10);
    if (m_scenario.answerHook) {
        EcuScenario::Bytes request;
        for (const Heard& h : frame) request.push_back(h.byte);
        answer = m_scenario.answerHook(request, answer);
    }
    Clock::TimePoint end = frame.back().end;
    if (!answer.empty()) {
        end = sendBytes(start, answer, ReceivedByte::Source::unit);
        ++m_requestsAnswered;
    }
    if (m_scenario.secondUnitAddress) {
        end = sendBytes(end + m_scenario.secondUnitGap, compose(*m_scenario.secondUnitAddress),
                        ReceivedByte::Source::secondUnit);
    }
    m_lastAnswerEnd = end;
    restartP3(end);
}

std::vector<std::uint8_t> SimulatedEcu::pidData(std::uint8_t pid, Clock::TimePoint at) const {
    double speed = m_speed ? m_speed(at) : 0.0;
    if (std::isnan(speed)) speed = 0.0;
    // Truncated toward zero (or rounded, as some units do), held to what one byte can say.
    if (m_scenario.roundsSpeed) speed += 0.5;
    const auto kmh = static_cast<std::uint8_t>(std::clamp(std::trunc(speed), 0.0, 255.0));
    switch (pid) {
        case 0x00: {
            std::vector<std::uint8_t> mask = m_scenario.supportedPids;
            mask.resize(4, 0x00);
            return mask;
        }
        case 0x01:
            return {0x00, 0x07, 0x65, 0x00};  // no fault codes, monitors complete
        case 0x04:
            return {0x4D};  // engine load 30 %
        case 0x05:
            return {0x7B};  // coolant 83 degrees C
        case 0x0C: {
            // Engine speed follows the road speed loosely; 1/4 rpm per bit.
            const unsigned rpm = 800 + static_cast<unsigned>(kmh) * 28;
            return {static_cast<std::uint8_t>((rpm * 4) >> 8),
                    static_cast<std::uint8_t>((rpm * 4) & 0xFF)};
        }
        case 0x0D:
            return {kmh};
        case 0x0F:
            return {0x41};  // intake air 25 degrees C
        case 0x10:
            return {0x01, 0x90};  // air flow 4 g/s
        case 0x11:
            return {0x33};  // throttle 20 %
        case 0x20:
            return {0x80, 0x01, 0x80, 0x00};
        default:
            return std::vector<std::uint8_t>(static_cast<std::size_t>(obd::pidDataLength(pid)),
                                             0x00);
    }
}

}  // namespace quarvel
