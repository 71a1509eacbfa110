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
    return refresh;
}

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
