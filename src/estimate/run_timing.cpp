#include "estimate/run_timing.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "estimate/reading_age.h"

namespace quarvel {

namespace {

double seconds(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

// A run's readings as the estimator reads them: each reading's moment as taken (what the margin
// allows for, see readingsAsTaken) and as most likely (where the estimate leans, see
// readingsAsLikely).
class ReadRun {
public:
    explicit ReadRun(std::span<const SpeedReading> run)
        : m_refresh(learnUnitRefresh(run)),
          m_taken(readingsAsTaken(run, m_refresh)),
          m_likely(readingsAsLikely(run, m_refresh)),
          m_heldUp(!std::ranges::equal(m_taken, m_likely, {}, &SpeedReading::latest,
                                       &SpeedReading::latest)) {}

    // When the car first reached `kmh` (see estimateCrossing): the interval by the readings as
    // taken, its likely part by the readings at their likely moments.
    std::optional<Crossing> crossing(double kmh, ReadingMeaning meaning) const {
        const Clock::Duration reach =
            kmh <= RunTiming::kStartKmh ? RunTiming::kStartReach : RunTiming::kReach;
        const auto sure = estimateCrossing(m_taken, kmh, meaning, reach);
        if (!sure) return std::nullopt;
        const auto likely = estimateCrossing(m_likely, kmh, meaning, reach, likelyGainsAt(kmh));
        return likely ? sure->likelyWithin(*likely) : *sure;
    }

private:
    // The gains the car likely had at a threshold, where the run's readings say less of their
    // moments than their stamps do (the unit refreshes its value now and then, or the link
    // held answers up): the readings around it are then few or far apart, and the gain within
    // ten km/h of it tells where between them the car likely passed it. Elsewhere the readings
    // at the threshold tell it best themselves: any gain.
    GainRange likelyGainsAt(double kmh) const {
        if (m_refresh.period <= Clock::Duration::zero() && !m_heldUp) return kAnyGain;
        return likelyGains(m_likely, kmh).value_or(kAnyGain);
    }

    UnitRefresh m_refresh;
    std::vector<SpeedReading> m_taken;
    std::vector<SpeedReading> m_likely;
    bool m_heldUp;  // readingsAsLikely took an answer to have been held up
};

}  // namespace

void RunTiming::restart() {
    *this = RunTiming{};
}

void RunTiming::reading(const SpeedReading& r) {
    if (m_settled) return;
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

    if (!m_finish) {
        if (r.kmh <= 0) m_stopped = true;
        if (r.kmh >= kFinishKmh) m_finish = r.latest;
    }
    if (m_finish) {
        if (!m_surelyAbove && r.kmh - kTruncatedReading.below - kRoundedReading.below >= kFinishKmh)
            m_surelyAbove = r.latest;
        if ((m_surelyAbove && r.earliest > *m_surelyAbove + kReach) ||
            r.earliest > *m_finish + kLongestWait)
            m_settled = true;
    }
}

RunKind RunTiming::kind() const {
    if (!m_started) return RunKind::unknown;
    return m_flying    ? RunKind::flyingStart
           : m_stopped ? RunKind::stoppedOnTheWay
                       : RunKind::standingStart;
}

RunFacts RunTiming::facts() const {
    RunFacts facts;
    facts.topKmh = m_top;
    if (!m_started) return facts;
    facts.kind = kind();
    if (facts.kind != RunKind::standingStart || !m_finish) return facts;

    // The time between the thresholds as if the unit truncated, and as if it rounded: a unit
    // does one or the other throughout, so the ends are taken under the same rule. The margin
    // reaches over the sure bounds of both; the time given is the middle of where the
    // readings' likely moments put it under either rule, within those bounds.
    const ReadRun run(readings());
    auto timeTo = [&](double kmh) -> std::optional<PreciseTime> {
        constexpr double kNone = std::numeric_limits<double>::infinity();
        double sureLow = kNone, sureHigh = -kNone, likelyLow = kNone, likelyHigh = -kNone;
        for (const ReadingMeaning meaning : {kTruncatedReading, kRoundedReading}) {
            const auto start = run.crossing(kStartKmh, meaning);
            const auto end = run.crossing(kmh, meaning);
            if (!start || !end) return std::nullopt;
            sureLow = std::min(sureLow, seconds(end->earliest - start->latest));
            sureHigh = std::max(sureHigh, seconds(end->latest - start->earliest));
            likelyLow = std::min(likelyLow, seconds(end->likelyEarliest - start->likelyLatest));
            likelyHigh = std::max(likelyHigh, seconds(end->likelyLatest - start->likelyEarliest));
        }
        const double time = std::clamp((likelyLow + likelyHigh) / 2, sureLow, sureHigh);
        return PreciseTime{time, std::max(time - sureLow, sureHigh - time)};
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
    return ReadRun(readings()).crossing(kmh, meaning);
}

}  // namespace quarvel
