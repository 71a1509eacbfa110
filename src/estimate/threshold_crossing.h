#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>

#include "platform/clock.h"
#include "run/speed_reading.h"

namespace quarvel {

// When the car first reached a speed, as an interval of the connection's clock that holds it
// as long as the speed ran straight (constant acceleration) over the few readings around it
// and each reading's value is from within its stamps, and the part of it where the readings'
// likely moments put it (see likelyWithin). The estimate is the middle of the likely part;
// where nothing narrows it (the default), that is the middle of the interval.
struct Crossing {
    Clock::TimePoint earliest{};
    Clock::TimePoint latest{};
    // earliest <= likelyEarliest <= likelyLatest <= latest.
    Clock::TimePoint likelyEarliest{};
    Clock::TimePoint likelyLatest{};
    // False where the readings say the car reached the speed only as one meaning of the unit's
    // readings has it (see RunReader::crossing): the interval then holds the moment should the
    // car have reached the speed at all.
    bool surelyReached = true;

    static Crossing between(Clock::TimePoint from, Clock::TimePoint to) {
        return Crossing{from, to, from, to};
    }
    Clock::TimePoint estimate() const {
        return likelyEarliest + (likelyLatest - likelyEarliest) / 2;
    }
    // The margin around the estimate that reaches both ends of the interval.
    Clock::Duration halfWidth() const {
        return std::max(estimate() - earliest, latest - estimate());
    }
    // This crossing with its likely part set to where `likely` (the same crossing from the
    // readings' likely moments) lies within it; where the two do not meet, the end of this
    // interval nearest to it.
    Crossing likelyWithin(const Crossing& likely) const;
};

// What an integer km/h reading r says of the speed: it lies in [r - below, r + above). A unit
// that truncates shows r for speeds in [r, r + 1), one that rounds for [r - 0.5, r + 0.5);
// which one a unit does is not known, so a run is estimated both ways. A reading of 0 says
// only that the speed was below `above` (the car may stand still).
struct ReadingMeaning {
    double below;
    double above;
};
constexpr ReadingMeaning kTruncatedReading{0.0, 1.0};
constexpr ReadingMeaning kRoundedReading{0.5, 0.5};

// The moment the car first reached `thresholdKmh`, from the readings of one run in the order
// taken, each read with `meaning`. The crossing lies after the last reading that is surely
// below the threshold (r + above <= threshold) and before the first after it that is surely
// at or above it (r - below >= threshold). Between them the speed is drawn as a straight line
// that every reading nearby allows (each within its km/h span and its time span); readings
// further out are taken in, one at a time on either side, for as long as a straight line
// still fits them all and they lie within `reach` of the bracket: every reading narrows the
// interval. A reading that no straight line fits (a gear change, a lift of the throttle)
// ends the widening on its side.
//
// None when the readings do not bracket the crossing: no reading surely below it before the
// first that may be at it (a flying start), or none surely above it after; and none when two
// readings next to each other within the bracket lie more than kLongestGap apart (from the
// one's earliest to the other's latest moment: the loop stalled, the link held the answers,
// the answers were lost): the speed may have done anything in such a gap, and no straight line
// across it is sure.
//
// A crossing found by lines through readings on both sides is never given narrower than
// kNarrowestHalfWidth either side of its middle. Many readings on one straight line can pin
// it to a millisecond, finer than the moment of a unit's value is sure: the unit counts the
// speed from wheel or gearbox pulses over a short time, and one that refreshes its value
// about as often as it is asked (every 50 ms, read every 40 ms) shows no sign of it in the
// readings (see readingsAsTaken), yet its value may be a little older than its request. On
// the benchmark such a unit missed the truth by about a millisecond in 5 % of runs without
// this floor; the units whose crossings are wider anyway pay nothing for it.
//
// The readings are taken as they are: pass a run's readings through readingsAsTaken first
// (reading_age.h) so that a unit that reports an older value is allowed for.
//
// The straight lines may rise by `gains` per second: any gain a car can have by default (a car
// that passes a speed at all gains at least 0.5 km/h a second, and none gains more than 2 g).
struct GainRange {
    double slowest;  // km/h per second
    double fastest;
};
constexpr GainRange kAnyGain{0.5, 70.0};
constexpr Clock::Duration kLongestGap = std::chrono::seconds{2};
constexpr Clock::Duration kNarrowestHalfWidth = std::chrono::milliseconds{5};
std::optional<Crossing> estimateCrossing(std::span<const SpeedReading> readings,
                                         double thresholdKmh, ReadingMeaning meaning,
                                         Clock::Duration reach = std::chrono::milliseconds{600},
                                         GainRange gains = kAnyGain);

// The gains the car likely had at a threshold: within a factor kLikelyGainFactor either side of
// the gain of the straight line that best fits the readings around it (the first reading of
// each value from kLikelyGainKmh below the threshold to as far above it, each at the middle
// of its moment; a reading of 0 is left out, the car may have stood). None when those
// readings span less than kLikelyGainTime or fewer than two values. Where the readings near
// a threshold are few or far apart (a unit that refreshes its value seldom, an answer held
// up), the gain a little further off tells where between them the car likely passed it; the
// sure interval does not lean on it.
constexpr double kLikelyGainKmh = 10.0;
constexpr double kLikelyGainFactor = 2.0;
constexpr Clock::Duration kLikelyGainTime = std::chrono::milliseconds{100};
std::optional<GainRange> likelyGains(std::span<const SpeedReading> readings, double thresholdKmh);

}  // namespace quarvel
