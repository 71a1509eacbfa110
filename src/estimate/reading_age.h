#pragma once

#include <chrono>
#include <span>
#include <vector>

#include "estimate/threshold_crossing.h"
#include "platform/clock.h"

namespace quarvel {

// How old the value in a speed reading may be, as far as the run itself tells.
//
// The link stamps each reading with the moments its request left and its answer came in, and
// a unit that takes the speed when asked took it in between. Many units do not: a task of
// their own refreshes the value they report every so often (50..250 ms), and every answer in
// between gives the last value again. Such a reading's value may be up to one refresh older
// than its request. The readings show it in two ways:
// - a value repeated while the readings around it say the car gained two km/h or more in the
//   meantime, and then a rise of two km/h or more at once: the unit held it, then caught up
//   (a car whose speed stands still for a moment, as in a gear change, repeats a value too,
//   but goes on from it a km/h at a time);
// - a rise of two km/h or more from one reading to the next where the readings around it say
//   the car gained less than one in between: a refresh caught up.
// A unit that takes the speed when asked does neither. When a run shows these a few times, the
// refresh is taken from the spacing of the value's changes (two changes lie at least one
// refresh apart, and each is seen within one reading's pace of its refresh: a short spacing
// plus the pace reaches over one refresh), at most kLongestRefresh. A unit that refreshes
// about as often as it is asked, or faster, shows neither, and its readings are taken as they
// are: their age is then at most about one reading's pace, and the benchmark shows what that
// costs.
//
// A unit whose value runs behind the car by a constant lag cannot be told from one that does
// not: every reading of the run is late by the same amount, and so is every threshold's
// moment. A time between two thresholds is unchanged by it, and needs no allowance. A lag
// that changes during the run (a filter that follows the acceleration) is not allowed for.
struct UnitRefresh {
    // The longest refresh units are taken to use; a value older than this is not allowed for.
    static constexpr Clock::Duration kLongestRefresh = std::chrono::milliseconds{250};

    // How old a reading's value may be beyond its stamps: 0 when the run shows no sign of a
    // refreshing unit (it takes the speed when asked, or refreshes faster than the readings
    // can tell), else the refresh period learnt, with a margin.
    Clock::Duration period{};
};

// What the readings of one run, in the order taken, show of the unit's refresh. Any span of
// readings will do; the more of the run it holds, the surer the answer.
UnitRefresh learnUnitRefresh(std::span<const SpeedReading> run);

// The readings of one run as the threshold estimator (estimateCrossing) and every measure
// taken from a run's readings should see them: the same readings in the same order, each
// with the moment its value may be from widened back by the refresh learnt from the run
// (learnUnitRefresh), but never to before the previous reading with another value (the value
// changed after that one was taken). The latest moment stays: no unit answers with a value it
// has not taken yet. For a unit that shows no refresh the readings come back unchanged, so the
// estimate stays as narrow as the stamps allow.
//
// This is the one place that decides how old a reading may be: a measure between two speeds
// or two moments (0-100 km/h, 80-120 km/h, a distance, a braking) that passes the run's
// readings through here and then through estimateCrossing keeps the same promise as the
// precise 0-100 km/h time (see PreciseTime).
std::vector<SpeedReading> readingsAsTaken(std::span<const SpeedReading> run);
std::vector<SpeedReading> readingsAsTaken(std::span<const SpeedReading> run,
                                          const UnitRefresh& refresh);

// The readings of one run at the moments their values were most likely taken, for the
// estimate within the interval the readings as taken allow (Crossing::likelyWithin): as
// readingsAsTaken, but a reading whose answer came in more than twice the run's usual answer
// time (the upper quartile of its readings' spans) after its request is taken to be from
// within that much of its request. Such an answer was held up on its way (a Bluetooth link
// retries, a stack buffers it): the unit took its value when it was asked, and the link
// kept it. The readings as taken still allow for the whole span, so the margin holds where
// the hold was on the way out instead; only the estimate leans on it. For a run without held
// answers this gives the readings as taken.
std::vector<SpeedReading> readingsAsLikely(std::span<const SpeedReading> run,
                                           const UnitRefresh& refresh);
// The same with the longest answer time not taken to be held up given: twice the upper
// quartile of the answer times of `learnt` (heldUpAfter), the readings the unit is learnt from.
Clock::Duration heldUpAfter(std::span<const SpeedReading> learnt);
std::vector<SpeedReading> readingsAsLikely(std::span<const SpeedReading> run,
                                           const UnitRefresh& refresh, Clock::Duration heldAfter);

}  // namespace quarvel
