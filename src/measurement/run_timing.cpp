#include "measurement/run_timing.h"

#include <algorithm>
#include <chrono>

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
    // does one or the other throughout, so the ends are taken under the same rule. The time
    // given is the middle of the two; its margin reaches over both, each with the sure
    // bounds of its two ends.
    const std::vector<SpeedReading> taken = readingsAsTaken(readings());
    auto timeTo = [&](double kmh) -> std::optional<PreciseTime> {
        double lowest = 0.0;
        double highest = 0.0;
        bool first = true;
        for (const ReadingMeaning meaning : {kTruncatedReading, kRoundedReading}) {
            const auto start = crossingIn(taken, kStartKmh, meaning);
            const auto end = crossingIn(taken, kmh, meaning);
            if (!start || !end) return std::nullopt;
            const double time = seconds(end->estimate() - start->estimate());
            const double bound = seconds(end->halfWidth() + start->halfWidth());
            lowest = first ? time - bound : std::min(lowest, time - bound);
            highest = first ? time + bound : std::max(highest, time + bound);
            first = false;
        }
        return PreciseTime{(lowest + highest) / 2, (highest - lowest) / 2};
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
    return crossingIn(readingsAsTaken(readings()), kmh, meaning);
}

std::optional<Crossing> RunTiming::crossingIn(std::span<const SpeedReading> taken, double kmh,
                                              ReadingMeaning meaning) {
    return estimateCrossing(taken, kmh, meaning, kmh <= kStartKmh ? kStartReach : kReach);
}

}  // namespace quarvel
