#include "estimate/threshold_crossing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quarvel {

namespace {

// The interval is searched on a grid this fine at most (seconds), and with at most this many
// steps; its ends are then widened by one step so that the grid never narrows it.
constexpr double kFinestStep = 50e-6;
constexpr double kMostSteps = 4000.0;
// Only readings this close to the threshold are taken to lie on one straight line with it:
// further off, a gear change or the clutch biting bends the speed.
constexpr double kKmhReach = 2.0;

// A reading in seconds from a reference moment, with the speeds it stands for.
struct Span {
    double earliest;
    double latest;
    double low;  // km/h; meaningless unless hasLow
    double high;
    bool hasLow;
};

double seconds(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

Span spanOf(const SpeedReading& r, Clock::TimePoint reference, ReadingMeaning meaning) {
    return {seconds(r.earliest - reference), seconds(r.latest - reference), r.kmh - meaning.below,
            r.kmh + meaning.above, r.kmh > 0};
}

// Whether a straight line v(t) = threshold + b (t - crossing), gains.slowest <= b <=
// gains.fastest, passes through every reading: for some moment within its time span, the line
// lies within its km/h span. The line rises, so that is v(earliest) < high and v(latest) >=
// low, each a bound on b.
bool lineFits(std::span<const Span> spans, double threshold, double crossing, GainRange gains) {
    double lowest = gains.slowest;
    double highest = gains.fastest;
    auto bound = [&](double c, double d, bool atMost) {  // b * c <= d (atMost) or >= d
        if (c == 0.0) return atMost ? d >= 0.0 : d <= 0.0;
        const double limit = d / c;
        if ((c > 0.0) == atMost) {
            highest = std::min(highest, limit);
        } else {
            lowest = std::max(lowest, limit);
        }
        return true;
    };
    for (const Span& s : spans) {
        if (!bound(s.earliest - crossing, s.high - threshold, true)) return false;
        if (s.hasLow && !bound(s.latest - crossing, s.low - threshold, false)) return false;
        if (lowest > highest) return false;
    }
    return true;
}

struct Interval {
    double from;
    double to;
};

// The crossings within [from, to] for which a straight line fits all spans: an interval
// (the set of such lines is convex), found on a grid and widened by one step. None when no
// line fits.
std::optional<Interval> fittingCrossings(std::span<const Span> spans, double threshold,
                                         Interval within, GainRange gains) {
    const double width = within.to - within.from;
    const double step = std::max(kFinestStep, width / kMostSteps);
    std::optional<double> first;
    double last = 0.0;
    for (double t = within.from; t <= within.to + step / 2; t += step) {
        const double at = std::min(t, within.to);
        if (!lineFits(spans, threshold, at, gains)) continue;
        if (!first) first = at;
        last = at;
    }
    if (!first) return std::nullopt;
    return Interval{std::max(within.from, *first - step), std::min(within.to, last + step)};
}

}  // namespace

Crossing Crossing::likelyWithin(const Crossing& likely) const {
    const Clock::TimePoint from = std::clamp(likely.earliest, earliest, latest);
    const Clock::TimePoint to = std::clamp(likely.latest, earliest, latest);
    return Crossing{earliest, latest, from, std::max(from, to), surelyReached};
}

std::optional<Crossing> estimateCrossing(std::span<const SpeedReading> readings,
                                         double thresholdKmh, ReadingMeaning meaning,
                                         Clock::Duration reach, GainRange gains) {
    // The first reading that may be at the threshold, and the last surely below it before.
    std::size_t atOrAbove = 0;
    while (atOrAbove < readings.size() && readings[atOrAbove].kmh + meaning.above <= thresholdKmh)
        ++atOrAbove;
    if (atOrAbove == 0 || atOrAbove == readings.size()) return std::nullopt;
    const std::size_t below = atOrAbove - 1;
    // The first after it that is surely at or above.
    std::size_t above = atOrAbove;
    while (above < readings.size() && readings[above].kmh - meaning.below < thresholdKmh) ++above;
    if (above == readings.size()) return std::nullopt;
    for (std::size_t i = below; i < above; ++i)
        if (readings[i + 1].latest - readings[i].earliest > kLongestGap) return std::nullopt;

    const Clock::TimePoint reference = readings[below].earliest;
    std::vector<Span> spans;
    spans.reserve(readings.size());
    for (const SpeedReading& r : readings) spans.push_back(spanOf(r, reference, meaning));

    // The crossing lies between the bracket's readings whatever the speed did in between.
    const Interval bracket{spans[below].earliest, spans[above].latest};
    auto toCrossing = [&](Interval i) {
        const auto at = [&](double s) {
            return reference +
                   std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
        };
        return Crossing::between(at(i.from), at(i.to));
    };

    std::size_t first = below;
    std::size_t last = above;
    std::optional<Interval> fit =
        fittingCrossings(std::span<const Span>(spans).subspan(first, last - first + 1),
                         thresholdKmh, bracket, gains);
    if (!fit) return toCrossing(bracket);

    const double reachSeconds = seconds(reach);
    bool widenEarlier = true;
    bool widenLater = true;
    while (widenEarlier || widenLater) {
        if (widenEarlier) {
            widenEarlier = first > 0 && spans[first - 1].latest >= bracket.from - reachSeconds &&
                           readings[first - 1].kmh >= thresholdKmh - kKmhReach;
            if (widenEarlier) {
                const auto wider = fittingCrossings(
                    std::span<const Span>(spans).subspan(first - 1, last - first + 2), thresholdKmh,
                    *fit, gains);
                if (wider) {
                    fit = wider;
                    --first;
                } else {
                    widenEarlier = false;
                }
            }
        }
        if (widenLater) {
            widenLater = last + 1 < spans.size() &&
                         spans[last + 1].earliest <= bracket.to + reachSeconds &&
                         readings[last + 1].kmh <= thresholdKmh + kKmhReach;
            if (widenLater) {
                const auto wider =
                    fittingCrossings(std::span<const Span>(spans).subspan(first, last - first + 2),
                                     thresholdKmh, *fit, gains);
                if (wider) {
                    fit = wider;
                    ++last;
                } else {
                    widenLater = false;
                }
            }
        }
    }
    // Never narrower than the unit's own speed is sure in time.
    const double narrowest = seconds(kNarrowestHalfWidth);
    const double middle = (fit->from + fit->to) / 2;
    if (fit->to - middle < narrowest) fit = Interval{middle - narrowest, middle + narrowest};
    return toCrossing(*fit);
}

std::optional<GainRange> likelyGains(std::span<const SpeedReading> readings, double thresholdKmh) {
    if (readings.empty()) return std::nullopt;
    // The first reading of each value near the threshold: where a unit repeats a value, the
    // first one is the closest to the moment it was taken.
    const Clock::TimePoint reference = readings.front().earliest;
    double sumT = 0, sumV = 0, sumTT = 0, sumTV = 0;
    double firstT = 0, lastT = 0;
    int values = 0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const SpeedReading& r = readings[i];
        if (r.kmh <= 0 || std::abs(r.kmh - thresholdKmh) > kLikelyGainKmh) continue;
        if (i > 0 && readings[i - 1].kmh == r.kmh) continue;
        const double t = seconds(r.earliest - reference) + seconds(r.latest - r.earliest) / 2;
        if (values == 0) firstT = t;
        lastT = t;
        ++values;
        sumT += t;
        sumV += r.kmh;
        sumTT += t * t;
        sumTV += t * r.kmh;
    }
    if (values < 2 || lastT - firstT < seconds(kLikelyGainTime)) return std::nullopt;
    const double n = values;
    const double spread = n * sumTT - sumT * sumT;
    if (spread <= 0.0) return std::nullopt;
    const double gain = (n * sumTV - sumT * sumV) / spread;
    if (gain <= 0.0) return std::nullopt;
    return GainRange{std::clamp(gain / kLikelyGainFactor, kAnyGain.slowest, kAnyGain.fastest),
                     std::clamp(gain * kLikelyGainFactor, kAnyGain.slowest, kAnyGain.fastest)};
}

}  // namespace quarvel
