#include "measurement/run_timing.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <span>
#include <utility>

#include "measurement/reading_age.h"

namespace quarvel {

namespace {

struct KindName {
    RunKind kind;
    const char* name;  // in the runs index
    const char* text;  // for the user
};
constexpr KindName kKindNames[] = {{RunKind::standingStart, "standing", "standing start"},
                                   {RunKind::flyingStart, "flying", "flying start"},
                                   {RunKind::stoppedOnTheWay, "stopped", "stopped on the way"},
                                   {RunKind::unknown, "unknown", "unknown"}};

double seconds(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

// Whether readingsAsLikely took any reading to be from earlier in its span than its stamps
// allow: the link held its answer up.
bool heldUpIn(std::span<const SpeedReading> taken, std::span<const SpeedReading> likely) {
    for (std::size_t i = 0; i < taken.size() && i < likely.size(); ++i)
        if (likely[i].latest != taken[i].latest) return true;
    return false;
}

// The gains the car likely had at the start, where the run's readings say less of their
// moments than their stamps do (the unit refreshes its value now and then, or the link held
// answers up): the readings around 1 km/h are then few or far apart, and the gain over the
// next km/h tells where between them the car likely passed it. Elsewhere, and at the other
// thresholds (the speed changes slowly there, and a gear change near one bends it), the
// readings at the threshold tell it best themselves: any gain.
GainRange likelyGainsAt(std::span<const SpeedReading> likely, const UnitRefresh& refresh,
                        bool heldUp, double kmh) {
    if (kmh > RunTiming::kStartKmh || (refresh.period <= Clock::Duration::zero() && !heldUp))
        return kAnyGain;
    return likelyGains(likely, kmh).value_or(kAnyGain);
}

}  // namespace

const char* runKindName(RunKind kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind) return k.name;
    return "unknown";
}

const char* runKindText(RunKind kind) {
    for (const KindName& k : kKindNames)
        if (k.kind == kind) return k.text;
    return "unknown";
}

std::optional<RunKind> runKindFromName(const std::string& name) {
    for (const KindName& k : kKindNames)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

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

RunFacts RunTiming::facts() const {
    RunFacts facts;
    facts.topKmh = m_top;
    if (!m_started) return facts;
    facts.kind = m_flying    ? RunKind::flyingStart
                 : m_stopped ? RunKind::stoppedOnTheWay
                             : RunKind::standingStart;
    if (facts.kind != RunKind::standingStart || !m_finish) return facts;

    // The time between the thresholds as if the unit truncated, and as if it rounded: a unit
    // does one or the other throughout, so the ends are taken under the same rule. The margin
    // reaches over the sure bounds of both; the time given is the middle of where the
    // readings' likely moments put it under either rule, within those bounds.
    const std::vector<SpeedReading> run = readings();
    const UnitRefresh refresh = learnUnitRefresh(run);
    const std::vector<SpeedReading> taken = readingsAsTaken(run, refresh);
    const std::vector<SpeedReading> likely = readingsAsLikely(run, refresh);
    const bool heldUp = heldUpIn(taken, likely);
    auto timeTo = [&](double kmh) -> std::optional<PreciseTime> {
        std::optional<std::pair<double, double>> sure;
        std::optional<std::pair<double, double>> likelyPart;
        auto join = [](std::optional<std::pair<double, double>>& bounds, double low, double high) {
            bounds = bounds
                         ? std::pair{std::min(bounds->first, low), std::max(bounds->second, high)}
                         : std::pair{low, high};
        };
        for (const ReadingMeaning meaning : {kTruncatedReading, kRoundedReading}) {
            const auto start = crossingIn(taken, likely, kStartKmh, meaning,
                                          likelyGainsAt(likely, refresh, heldUp, kStartKmh));
            const auto end = crossingIn(taken, likely, kmh, meaning,
                                        likelyGainsAt(likely, refresh, heldUp, kmh));
            if (!start || !end) return std::nullopt;
            join(sure, seconds(end->earliest - start->latest),
                 seconds(end->latest - start->earliest));
            join(likelyPart, seconds(end->likelyEarliest - start->likelyLatest),
                 seconds(end->likelyLatest - start->likelyEarliest));
        }
        const double time =
            std::clamp((likelyPart->first + likelyPart->second) / 2, sure->first, sure->second);
        return PreciseTime{time, std::max(time - sure->first, sure->second - time)};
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
    const std::vector<SpeedReading> run = readings();
    const UnitRefresh refresh = learnUnitRefresh(run);
    const std::vector<SpeedReading> taken = readingsAsTaken(run, refresh);
    const std::vector<SpeedReading> likely = readingsAsLikely(run, refresh);
    return crossingIn(taken, likely, kmh, meaning,
                      likelyGainsAt(likely, refresh, heldUpIn(taken, likely), kmh));
}

std::optional<Crossing> RunTiming::crossingIn(std::span<const SpeedReading> taken,
                                              std::span<const SpeedReading> likely, double kmh,
                                              ReadingMeaning meaning, GainRange likelyGain) {
    const Clock::Duration reach = kmh <= kStartKmh ? kStartReach : kReach;
    const auto sure = estimateCrossing(taken, kmh, meaning, reach);
    if (!sure) return std::nullopt;
    const auto narrowed = estimateCrossing(likely, kmh, meaning, reach, likelyGain);
    return narrowed ? sure->likelyWithin(*narrowed) : *sure;
}

}  // namespace quarvel
