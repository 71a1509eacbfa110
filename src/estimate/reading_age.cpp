#include "estimate/reading_age.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarvel {

namespace {

using MsDouble = std::chrono::duration<double, std::milli>;

// A run of equal values is held when the readings around it say the car gained this much
// (km/h) while it lasted: a unit that takes the speed when asked shows one value only while
// the car gains less than one km/h.
constexpr double kHeldGainKmh = 2.0;
// A unit that held its value while the car gained two km/h or more rises by at least this much
// (km/h) at its next refresh.
constexpr int kCatchUpKmh = 2;
// A rise of two km/h or more from one reading to the next is a refresh catching up when the
// readings around it say the car gained at most this much (km/h) in between: a unit that
// takes the speed when asked rises by two only where the car gained more than one.
constexpr double kJumpGainKmh = 0.75;
// The readings on either side that tell how fast the car gained around a reading: enough to
// smooth out the whole km/h steps, few enough to stay within one gear.
constexpr std::ptrdiff_t kAround = 4;
// Signs of a refreshing unit needed in one run (one may be a glitch, or a gear change).
constexpr int kSignsShown = 3;
// The share of the times between changes of the value below which the refresh is not taken
// to lie (a few changes come early: a value refreshed just after one reading and just before
// the next).
constexpr double kShortChanges = 0.1;
// An answer that took more than this many times the run's usual answer time was held up.
constexpr int kHeldUpAnswer = 2;

// The periods tried for a refresh grid (ms): from this on up to the longest refresh.
constexpr double kShortestTickMs = 30.0;

// A grid pins the refresh only where changes at random moments (a unit that takes the speed
// when asked, or one whose clock is not steady) would meet its narrow band of phases this
// unlikely (natural log): one in ten thousand million a period, a few in a million over the
// 22,000 periods tried.
constexpr double kByChance = -23.0;

// Phases (ms) within [0, period), as sorted, disjoint intervals.
using Phases = std::vector<std::pair<double, double>>;

// The phases of `have` that also lie within [lo, hi] taken modulo `period` (hi - lo < period).
Phases meetWindow(const Phases& have, double lo, double hi, double period) {
    const double from = lo - std::floor(lo / period) * period;
    const double to = from + (hi - lo);
    Phases window{{from, std::min(to, period)}};
    if (to > period) window.insert(window.begin(), {0.0, to - period});
    Phases met;
    for (const auto& [a, b] : have)
        for (const auto& [c, d] : window)
            if (std::max(a, c) <= std::min(b, d)) met.emplace_back(std::max(a, c), std::min(b, d));
    std::sort(met.begin(), met.end());
    return met;
}

// Where the value's changes pin the unit's refresh: every grid of the periods tried that meets
// each change's window, widened by the slack, within a narrow band of phases that changes at
// random moments would not meet (kByChance). Empty where none does: the changes do not agree
// on one phase, or tell too little of it.
RefreshTicks pinTicks(std::span<const SpeedReading> run) {
    RefreshTicks ticks;
    // Each change was refreshed after the previous reading's request and before its own
    // answer came in (ms from the first reading).
    std::vector<std::pair<double, double>> changes;
    const Clock::TimePoint first = run.front().earliest;
    const auto ms = [&](Clock::TimePoint t) { return MsDouble(t - first).count(); };
    for (std::size_t i = 1; i < run.size(); ++i)
        if (run[i].kmh != run[i - 1].kmh)
            changes.emplace_back(ms(run[i - 1].earliest), ms(run[i].latest));
    if (std::ssize(changes) < RefreshTicks::kPinningChanges) return ticks;
    const double middle = (changes.front().first + changes.back().second) / 2;
    ticks.reference = first + std::chrono::duration_cast<Clock::Duration>(MsDouble(middle));
    for (auto& [a, b] : changes) {
        a -= middle;
        b -= middle;
    }

    // A grid shorter than a reading's window (its pace and its answer time) and one pace more
    // meets the windows of the polling whatever the unit does: the windows of every two
    // readings in a row share the phases one pace after the first's request, and every second
    // request lies a period apart. From that period on, no grid does so.
    std::vector<double> paces;
    std::vector<double> answers;
    for (std::size_t i = 1; i < run.size(); ++i) {
        paces.push_back(ms(run[i].earliest) - ms(run[i - 1].earliest));
        answers.push_back(MsDouble(run[i].latest - run[i].earliest).count());
    }
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double pace = median(paces);
    const double shortest =
        std::max(kShortestTickMs, 2 * pace + median(answers) + 2 * RefreshTicks::kSlackMs);

    const double longest = MsDouble(UnitRefresh::kLongestRefresh).count();
    for (double period = shortest; period <= longest; period += RefreshTicks::kPeriodStepMs) {
        Phases phases{{0.0, period}};
        std::vector<double> widths;  // of the windows that narrow the phase (ms)
        for (const auto& [a, b] : changes) {
            // The true period lies within a step of one tried: at k ticks from the middle, its
            // grid lies within k steps of the one tried.
            const double off = std::max(std::abs(a), std::abs(b)) / period;
            const double slack = RefreshTicks::kSlackMs + off * RefreshTicks::kPeriodStepMs;
            if (b - a + 2 * slack >= period) continue;
            widths.push_back(b - a + 2 * slack);
            phases = meetWindow(phases, a - slack, b + slack, period);
            if (phases.empty()) break;
        }
        if (phases.empty() || std::ssize(widths) < RefreshTicks::kPinningChanges) continue;
        // The narrowest arc of the circle that holds every phase left: the circle less its
        // widest gap.
        double widestGap = phases.front().first + period - phases.back().second;
        double start = phases.front().first;
        for (std::size_t k = 0; k + 1 < phases.size(); ++k) {
            const double gap = phases[k + 1].first - phases[k].second;
            if (gap > widestGap) {
                widestGap = gap;
                start = phases[k + 1].first;
            }
        }
        const double spread = period - widestGap;
        if (spread > RefreshTicks::kPinnedPhaseMs) continue;
        // How likely changes at random moments would all meet this narrow band by chance:
        // each does with the share of the circle its window and the band cover.
        double chance = 0.0;  // natural log
        for (const double w : widths) chance += std::log(std::min(1.0, (w + spread) / period));
        if (chance > kByChance) continue;
        ticks.grids.push_back({period, start, spread});
    }
    return ticks;
}

}  // namespace

UnitRefresh learnUnitRefresh(std::span<const SpeedReading> run) {
    UnitRefresh refresh;
    const auto n = static_cast<std::ptrdiff_t>(run.size());
    if (n < 2 * kAround) return refresh;
    // Each reading's moment is taken as its request's: where an answer was held up on its
    // way, the request's moment is still close to the unit's.
    const Clock::TimePoint reference = run.front().earliest;
    const auto at = [&](std::ptrdiff_t i) {
        return MsDouble(run[static_cast<std::size_t>(i)].earliest - reference).count();
    };
    const auto kmh = [&](std::ptrdiff_t i) { return run[static_cast<std::size_t>(i)].kmh; };
    // km/h gained per ms by the readings from..to, held to the run.
    const auto gainRate = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        from = std::max<std::ptrdiff_t>(from, 0);
        to = std::min(to, n - 1);
        const double span = at(to) - at(from);
        return span > 0.0 ? (kmh(to) - kmh(from)) / span : 0.0;
    };

    int signs = 0;
    std::vector<double> changeGaps;  // ms between two changes of the value
    std::ptrdiff_t chainStart = 0;
    std::ptrdiff_t lastChange = -1;
    for (std::ptrdiff_t i = 1; i <= n; ++i) {
        if (i < n && kmh(i) == kmh(i - 1)) continue;
        // The value chainStart..i-1 ends here: held while the car gained, and caught up with
        // the car when it changed? A car whose speed stood still for a moment (a gear change)
        // shows a value repeated too, but goes on from it by a km/h at a time.
        const std::ptrdiff_t last = i - 1;
        if (last > chainStart && kmh(last) > 0 && i < n && kmh(i) - kmh(last) >= kCatchUpKmh &&
            gainRate(chainStart - kAround, last + kAround) * (at(last) - at(chainStart)) >=
                kHeldGainKmh)
            ++signs;
        if (i == n) break;
        // A rise that the gain around it cannot explain.
        if (kmh(i) - kmh(i - 1) >= 2 &&
            gainRate(i - 1 - kAround, i + kAround) * (at(i) - at(i - 1)) <= kJumpGainKmh)
            ++signs;
        if (lastChange >= 0) changeGaps.push_back(at(i) - at(lastChange));
        lastChange = i;
        chainStart = i;
    }
    if (signs < kSignsShown || changeGaps.empty()) return refresh;

    // Two refreshes that change the value lie at least one refresh apart, and each change is
    // seen within one reading's pace of its refresh: a short time between changes, plus the
    // usual pace, reaches over one refresh.
    std::vector<double> paces;
    for (std::ptrdiff_t i = 1; i < n; ++i) paces.push_back(at(i) - at(i - 1));
    std::nth_element(paces.begin(), paces.begin() + static_cast<std::ptrdiff_t>(paces.size() / 2),
                     paces.end());
    const double pace = paces[paces.size() / 2];
    std::sort(changeGaps.begin(), changeGaps.end());
    const double shortGap = changeGaps[static_cast<std::size_t>(
        kShortChanges * static_cast<double>(changeGaps.size() - 1))];
    refresh.period = std::min<Clock::Duration>(
        UnitRefresh::kLongestRefresh,
        std::chrono::duration_cast<Clock::Duration>(MsDouble(shortGap + pace)));
    refresh.ticks = pinTicks(run);
    return refresh;
}

namespace {

// The span of the ticks that may have given `r` its value: from the last tick surely before
// its request (the unit answered after it) to the last one that may be before its answer came
// in, over every grid the run allows, each tick with its slack and drift.
std::pair<Clock::TimePoint, Clock::TimePoint> tickSpan(const RefreshTicks& ticks,
                                                       const SpeedReading& r) {
    const auto ms = [&](Clock::TimePoint t) { return MsDouble(t - ticks.reference).count(); };
    const double request = ms(r.earliest);
    const double answer = ms(r.latest);
    double earliest = request;
    double latest = answer - 1e9;
    for (const RefreshTicks::Grid& g : ticks.grids) {
        const auto slackAt = [&](double t) {
            return RefreshTicks::kSlackMs + std::abs(t) / 1000.0 * RefreshTicks::kDriftMsPerSecond +
                   std::abs(t) / g.periodMs * RefreshTicks::kPeriodStepMs;
        };
        const double before = slackAt(request);
        const double sure = std::floor((request - g.phaseMs - g.spreadMs - before) / g.periodMs);
        earliest = std::min(earliest, g.phaseMs + sure * g.periodMs - before);
        const double after = slackAt(answer);
        const double may = std::floor((answer - g.phaseMs + after) / g.periodMs);
        latest = std::max(latest, g.phaseMs + may * g.periodMs + g.spreadMs + after);
    }
    const auto moment = [&](double t) {
        return ticks.reference + std::chrono::duration_cast<Clock::Duration>(MsDouble(t));
    };
    return {moment(earliest), moment(latest)};
}

}  // namespace

std::vector<SpeedReading> readingsAsTaken(std::span<const SpeedReading> run) {
    return readingsAsTaken(run, learnUnitRefresh(run));
}

std::vector<SpeedReading> readingsAsTaken(std::span<const SpeedReading> run,
                                          const UnitRefresh& refresh) {
    std::vector<SpeedReading> taken(run.begin(), run.end());
    if (refresh.period <= Clock::Duration::zero()) return taken;
    std::size_t chainStart = 0;  // the first reading of the value the current one repeats
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (i > 0 && run[i].kmh != run[i - 1].kmh) chainStart = i;
        Clock::TimePoint earliest = run[i].earliest - refresh.period;
        // The unit refreshed this value after it had answered the reading before the change.
        if (chainStart > 0) earliest = std::max(earliest, run[chainStart - 1].earliest);
        taken[i].earliest = std::min(run[i].earliest, earliest);
        if (!refresh.ticks.grids.empty()) {
            const auto [tick, lastTick] = tickSpan(refresh.ticks, run[i]);
            taken[i].earliest = std::clamp(tick, taken[i].earliest, run[i].earliest);
            taken[i].latest = std::clamp(lastTick, taken[i].earliest, run[i].latest);
        }
    }
    return taken;
}

Clock::Duration heldUpAfter(std::span<const SpeedReading> learnt) {
    if (learnt.empty()) return Clock::Duration::max();
    std::vector<Clock::Duration> spans;
    spans.reserve(learnt.size());
    for (const SpeedReading& r : learnt) spans.push_back(r.latest - r.earliest);
    const auto upperQuartile = spans.begin() + static_cast<std::ptrdiff_t>(spans.size() * 3 / 4);
    std::nth_element(spans.begin(), upperQuartile, spans.end());
    return kHeldUpAnswer * *upperQuartile;
}

std::vector<SpeedReading> readingsAsLikely(std::span<const SpeedReading> run,
                                           const UnitRefresh& refresh) {
    return readingsAsLikely(run, refresh, heldUpAfter(run));
}

std::vector<SpeedReading> readingsAsLikely(std::span<const SpeedReading> run,
                                           const UnitRefresh& refresh, Clock::Duration heldAfter) {
    std::vector<SpeedReading> likely = readingsAsTaken(run, refresh);
    for (std::size_t i = 0; i < run.size(); ++i)
        if (run[i].latest - run[i].earliest > heldAfter)
            likely[i].latest = run[i].earliest + heldAfter;
    return likely;
}

}  // namespace quarvel
