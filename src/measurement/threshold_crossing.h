#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "platform/clock.h"

namespace quarvel {

// One speed reading as the unit gave it: a whole km/h, taken by the unit at some moment
// between `earliest` and `latest` on the connection's clock (the link tells how closely it
// knows: from the request's last byte leaving the computer to the answer's first byte coming
// in).
struct SpeedReading {
    Clock::TimePoint earliest{};
    Clock::TimePoint latest{};
    int kmh = 0;
};

// When the car first reached a speed, as an interval of the connection's clock that holds it
// as long as the speed ran straight (constant acceleration) over the few readings around it
// and each reading's value is from within its stamps, and its middle as the estimate.
struct Crossing {
    Clock::TimePoint earliest{};
    Clock::TimePoint latest{};
    Clock::TimePoint estimate() const { return earliest + (latest - earliest) / 2; }
    Clock::Duration halfWidth() const { return (latest - earliest) / 2; }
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
constexpr Clock::Duration kLongestGap = std::chrono::seconds{2};
constexpr Clock::Duration kNarrowestHalfWidth = std::chrono::milliseconds{5};
std::optional<Crossing> estimateCrossing(std::span<const SpeedReading> readings,
                                         double thresholdKmh, ReadingMeaning meaning,
                                         Clock::Duration reach = std::chrono::milliseconds{600});

}  // namespace quarvel
