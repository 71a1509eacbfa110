#include "dash/dash_state.h"

#include <algorithm>
#include <cmath>

#include "run/readout_format.h"
#include "run/tick_count.h"

namespace quarvel {

namespace {

const std::string kNotTimed = " \u2014 not timed";

bool standing(RunKind kind) {
    return kind == RunKind::standingStart;
}

}  // namespace

void DashState::connecting() {
    reset();
    m_connected = false;
    m_connecting = true;
    m_lostWhy.reset();
    m_kmh.reset();
}

void DashState::connected() {
    reset();
    m_connected = true;
    m_connecting = false;
    m_lostWhy.reset();
    m_kmh.reset();
}

void DashState::disconnected() {
    m_connected = false;
    m_connecting = false;
    // A lost link keeps its last speed on show, marked stale.
    if (!m_lostWhy) m_kmh.reset();
    m_standSince.reset();
}

void DashState::linkLost(const std::string& why) {
    m_connected = false;
    m_connecting = false;
    m_lostWhy = why.substr(0, why.find('\n'));
    m_standSince.reset();
}

void DashState::reset() {
    if (m_result) m_last = m_result;
    m_result.reset();
    m_short.reset();
    m_armed = false;
    m_launched = false;
    m_startTick = 0;
    m_sixtyMs.reset();
    m_standSince.reset();
    m_rearmDue = false;
    m_run = RunClock{};
}

bool DashState::reading(int kmh, std::uint32_t tick, const RunClock& clock) {
    m_kmh = kmh;
    m_lastTick = tick;
    m_run = clock;
    if (m_run.startTick == 0) {
        // The clock is cleared: a reading of 0 arms it, the next movement starts it. Only a
        // reading taken since the clock was cleared counts: the run's readings begin there, and
        // a launch without a 0 among them is a flying start.
        m_armed = kmh == 0;
        m_launched = false;
        m_startTick = 0;
        m_sixtyMs.reset();
    } else {
        if (m_run.startTick != m_startTick) {
            // The clock started at this reading: from an armed standstill, or moving.
            m_startTick = m_run.startTick;
            m_launched = m_armed;
            m_armed = false;
            m_sixtyMs.reset();
        }
        if (!m_sixtyMs && !m_result && kmh >= k60MphKmh)
            m_sixtyMs = tickDifference(tick, m_run.startTick);
        if (m_run.stopTick != 0 && !m_result) {
            // The kind as the run's readings tell it, which is what the run is kept as.
            m_result = Result{tickDifference(m_run.stopTick, m_run.startTick), m_run.kind,
                              m_sixtyMs, std::nullopt};
        }
    }

    if (kmh == 0) {
        if (!m_standSince) m_standSince = tick;
    } else {
        m_standSince.reset();
    }
    if (m_rearm && !m_rearmDue && m_run.startTick != 0 && m_standSince &&
        tickDifference(tick, *m_standSince) >= kRearmStandMs) {
        m_rearmDue = true;
        return true;
    }
    return false;
}

void DashState::settled(const RunFacts& facts) {
    // The facts are those of the last run that finished: the one shown, or the one a Reset
    // has just put aside.
    if (m_result) {
        m_result->facts = facts;
    } else if (m_last && !m_last->facts) {
        m_last->facts = facts;
    }
}

DashState::Phase DashState::phase() const {
    if (m_lostWhy) return Phase::linkLost;
    if (m_connecting) return Phase::connecting;
    if (!m_connected) return Phase::offline;
    if (m_result) return Phase::result;
    if (m_run.startTick != 0) return launchRunning() ? Phase::go : Phase::standStill;
    return m_armed && m_kmh && *m_kmh == 0 ? Phase::ready : Phase::standStill;
}

bool DashState::launchRunning() const {
    return m_run.startTick != 0 && !m_result && m_launched && m_kmh && *m_kmh > 0;
}

// What to do for the next run once this one is over: a Reset (or the re-arm) while the car
// still moves would time a flying start, so the car has to stop first.
std::string DashState::nextRunHint() const {
    const bool moving = m_kmh && *m_kmh > 0;
    if (m_rearm)
        return moving ? "slow down and stop: the clock re-arms after a second standing"
                      : "standing: the clock re-arms in a second";
    return moving ? "slow down and stop, then press Reset" : "press Reset for the next run";
}

DashState::View DashState::view(std::uint32_t now) const {
    View v;
    v.phase = phase();
    v.unit = m_mph ? "mph" : "km/h";
    if ((m_connected || m_lostWhy) && m_kmh) v.speed = speedText(*m_kmh);
    if (m_last) {
        v.last = "last run: " + (standing(m_last->kind)
                                     ? tenths(m_last->elapsedMs) + " s"
                                     : std::string(runKindText(m_last->kind)) + kNotTimed);
    }

    // A launch kept short: how far it got, where the kind of a result goes.
    if (m_short && !m_result) v.kind = shortRunText(*m_short);

    switch (v.phase) {
        case Phase::offline:
            v.word = "Not connected";
            v.hint = "Connect in the main window";
            if (m_result) showResult(*m_result, v);  // the last result stays to be read
            break;
        case Phase::connecting:
            v.word = "Connecting\u2026";
            v.hint = "waking the car's unit: a few seconds";
            break;
        case Phase::linkLost:
            v.word = "Link lost";
            v.hint = (m_lostWhy->empty() ? std::string("the connection ended") : *m_lostWhy) +
                     ": connect again in the main window";
            v.speedStale = !v.speed.empty();
            if (m_result) {
                showResult(*m_result, v);
            } else if (launchRunning()) {
                // The clock stops where the last reading left it: nothing since is known.
                v.time = stopwatch(tickDifference(m_lastTick, m_run.startTick));
            }
            break;
        case Phase::standStill:
            if (m_run.startTick != 0) {
                v.word = "Not timed";
                v.hint = std::string(m_launched ? "stopped on the way" : "flying start") +
                         kNotTimed + ": " + nextRunHint();
            } else if (!m_kmh) {
                v.word = "Stand still";
                v.hint = "waiting for the speed";
            } else if (*m_kmh > 0) {
                // Cleared while the car moves: a launch from here would be a flying start.
                v.word = "Stop";
                v.hint = "the car moves: stop, and the clock arms as it stands";
            } else {
                v.word = "Stand still";
                v.hint = "the clock arms at the next reading";
            }
            break;
        case Phase::ready:
            v.word = "Ready";
            v.hint = "the clock starts as the car moves";
            break;
        case Phase::go: {
            v.word = "Go";
            const std::int32_t ms = std::max<std::int32_t>(0, tickDifference(now, m_run.startTick));
            v.time = stopwatch(ms);
            v.nextTenthInMs = 100 - ms % 100;
            if (m_mph && m_sixtyMs) v.sixty = "0-60 mph: " + tenths(*m_sixtyMs) + " s";
            break;
        }
        case Phase::result:
            v.word = "Result";
            v.hint = nextRunHint();
            showResult(*m_result, v);
            break;
    }
    return v;
}

void DashState::showResult(const Result& r, View& v) const {
    v.kind = runKindText(r.kind);
    if (!standing(r.kind)) {
        v.notTimed = v.kind + kNotTimed;
        return;
    }
    v.time = tenths(r.elapsedMs);
    if (r.facts) v.precise = preciseTo100Text(r.facts->to100, m_separator);
    if (m_mph) {
        if (r.facts && r.facts->to60mph) {
            v.sixty = "0-60 mph: " + preciseTimeText(*r.facts->to60mph, m_separator);
        } else if (r.sixtyMs) {
            v.sixty = "0-60 mph: " + tenths(*r.sixtyMs) + " s";
        }
    }
}

std::string DashState::tenths(std::int32_t ms) const {
    return formatElapsedSeconds(ms, m_separator);
}

// A stopwatch: whole tenths gone by, never ahead of the clock.
std::string DashState::stopwatch(std::int32_t ms) const {
    return tenths(std::max<std::int32_t>(0, ms) / 100 * 100);
}

// "stopped at 62 mph: 0-60 mph 5.41 s", "cut short at 60 km/h".
std::string DashState::shortRunText(const ShortRun& run) const {
    std::string text = std::string(run.end == RunEnd::cutShort ? "cut short" : "stopped") + " at " +
                       speedText(run.topKmh) + (m_mph ? " mph" : " km/h");
    if (run.to60mph)
        text += ": 0-60 mph " +
                formatHundredths(static_cast<std::int32_t>(std::lround(run.to60mph->seconds * 100)),
                                 m_separator) +
                " s";
    return text;
}

std::string DashState::speedText(int kmh) const {
    if (!m_mph) return std::to_string(kmh);
    return std::to_string(static_cast<long>(std::lround(kmh / kKmhPerMph)));
}

}  // namespace quarvel
