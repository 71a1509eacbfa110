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

void DashState::connected() {
    reset();
    m_connected = true;
    m_kmh.reset();
}

void DashState::disconnected() {
    m_connected = false;
    m_kmh.reset();
    m_standSince.reset();
}

void DashState::reset() {
    if (m_result) m_last = m_result;
    m_result.reset();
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
    m_run = clock;
    if (m_run.startTick == 0) {
        // The clock is cleared: a reading of 0 arms it, the next movement starts it.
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
    if (!m_connected) return Phase::offline;
    if (m_result) return Phase::result;
    if (m_run.startTick != 0)
        return m_launched && m_kmh && *m_kmh > 0 ? Phase::go : Phase::standStill;
    return m_kmh && *m_kmh == 0 ? Phase::ready : Phase::standStill;
}

DashState::View DashState::view(std::uint32_t now) const {
    View v;
    v.phase = phase();
    v.unit = m_mph ? "mph" : "km/h";
    if (m_connected && m_kmh) v.speed = speedText(*m_kmh);
    const bool stands = m_kmh && *m_kmh == 0;
    const std::string nextRun = m_rearm ? (stands ? "standing: the clock re-arms in a second"
                                                  : "stop and stand a second for the next run")
                                        : "press Reset for the next run";
    if (m_last) {
        v.last = "last run: " + (standing(m_last->kind)
                                     ? tenths(m_last->elapsedMs) + " s"
                                     : std::string(runKindText(m_last->kind)) + kNotTimed);
    }

    switch (v.phase) {
        case Phase::offline:
            v.word = "Not connected";
            v.hint = "Connect in the main window";
            if (m_result) showResult(*m_result, v);  // the last result stays to be read
            break;
        case Phase::standStill:
            v.word = "Stand still";
            if (m_run.startTick == 0) {
                v.hint = m_kmh ? "" : "waiting for the speed";
            } else if (m_launched) {
                v.hint = std::string("stopped on the way") + kNotTimed + ": " + nextRun;
            } else {
                v.hint = std::string("flying start") + kNotTimed + ": " + nextRun;
            }
            break;
        case Phase::ready:
            v.word = "Ready";
            v.hint = "the clock starts as the car moves";
            break;
        case Phase::go: {
            v.word = "Go";
            // A stopwatch: whole tenths gone by, never ahead of the clock.
            const std::int32_t ms = std::max<std::int32_t>(0, tickDifference(now, m_run.startTick));
            v.time = tenths(ms / 100 * 100);
            if (m_mph && m_sixtyMs) v.sixty = "0-60 mph: " + tenths(*m_sixtyMs) + " s";
            break;
        }
        case Phase::result:
            v.word = "Stand still";
            v.hint = nextRun;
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

std::string DashState::speedText(int kmh) const {
    if (!m_mph) return std::to_string(kmh);
    return std::to_string(static_cast<long>(std::lround(kmh / kKmhPerMph)));
}

}  // namespace quarvel
