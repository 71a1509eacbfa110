#include "estimate/run_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace quarvel {

void RunTiming::restart() {
    const double factor = m_factor;
    *this = RunTiming{};
    setSpeedFactor(factor);
}

void RunTiming::setSpeedFactor(double factor) {
    m_factor = factor > 0.0 ? factor : 1.0;
    // The settling waits for the corrected 100 km/h; set before a run's first reading.
    if (!m_started) m_watch = LaunchWatch(asReadKmh(kFinishKmh, m_factor));
}

void RunTiming::reading(const SpeedReading& r) {
    if (m_watch.settled()) return;
    if (!m_started) {
        if (r.kmh <= 0) {
            m_standstill.push_back(r);
            if (m_standstill.size() > kStandstillKept) m_standstill.pop_front();
            return;
        }
        m_started = true;
        m_flying = m_standstill.empty();
    }
    if (m_run.size() >= kMostKept) {
        // A run that goes on and on: the readings around the start stay, and room is made
        // among the older ones after them; the finish needs only the latest.
        m_run.erase(m_run.begin() + kStartKept, m_run.begin() + (kMostKept + kStartKept) / 2);
    }
    m_run.push_back(r);
    m_top = std::max(m_top, r.kmh);

    if (!m_watch.finished() && r.kmh <= 0) m_stopped = true;
    m_watch.reading(r);
}

RunKind RunTiming::kind() const {
    if (!m_started) return RunKind::unknown;
    return m_flying    ? RunKind::flyingStart
           : m_stopped ? RunKind::stoppedOnTheWay
                       : RunKind::standingStart;
}

RunFacts RunTiming::facts() const {
    RunFacts facts;
    facts.topKmh = static_cast<int>(std::lround(m_top * m_factor));
    if (!m_started) return facts;
    facts.kind = kind();
    if (facts.kind != RunKind::standingStart || !finished()) return facts;

    // The time between the thresholds as if the unit truncated, and as if it rounded: a unit
    // does one or the other throughout, so the ends are taken under the same rule (see
    // MeasureSpan).
    const RunReader run(readings(), m_factor);
    auto timeTo = [&](double kmh) -> std::optional<PreciseTime> {
        MeasureSpan span;
        for (const ReadingMeaning meaning : {kTruncatedReading, kRoundedReading}) {
            const auto start = run.crossing(kStartKmh, meaning);
            const auto end = run.crossing(kmh, meaning);
            if (!start || !end) return std::nullopt;
            span.add(*start, *end);
        }
        return span.figure();
    };
    facts.to100 = timeTo(kFinishKmh);
    facts.to60mph = timeTo(k60MphInKmh);
    return facts;
}

std::vector<SpeedReading> RunTiming::readings() const {
    std::vector<SpeedReading> all(m_standstill.begin(), m_standstill.end());
    all.insert(all.end(), m_run.begin(), m_run.end());
    return all;
}

std::optional<Crossing> RunTiming::crossing(double kmh, ReadingMeaning meaning) const {
    return RunReader(readings(), m_factor).crossing(kmh, meaning);
}

}  // namespace quarvel
