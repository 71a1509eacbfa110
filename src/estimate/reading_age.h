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
//
// The moments the value changes also pin when the unit refreshes. A change seen first in
// reading i was refreshed after the unit answered reading i - 1 (not before its request) and
// before it answered reading i (not after its answer came in). A unit whose own clock is
// steady refreshes on a grid (a period and a phase); every change falls on it, and a run's
// few dozen changes, each at its own place between two requests, leave only a narrow band of
// phases that meets them all (RefreshTicks). Each reading's value is then from the last tick
// before the unit answered: a much narrower span than one whole refresh before its request.
// Only periods longer than a reading's window (its pace and answer time) and one pace more
// are tried: a shorter grid meets the windows of the polling whatever the unit does (the
// windows of two readings in a row share the phases one pace after the first's request).
struct RefreshTicks {
    // One grid the changes allow: the unit refreshed at reference + phaseMs + k * periodMs,
    // to within spreadMs later (ms, the connection's clock).
    struct Grid {
        double periodMs;
        double phaseMs;
        double spreadMs;
    };
    // Each refresh is allowed this much (ms) either side of its grid besides: the unit's
    // clock ticks unevenly, and the periods are tried kPeriodStepMs apart.
    static constexpr double kSlackMs = 2.0;
    // A unit's clock drifts from the connection's a little over the run: each refresh is
    // allowed this much more (ms) per second from the middle of the changes that pinned it.
    static constexpr double kDriftMsPerSecond = 1.0;
    // The periods tried lie this far apart (ms).
    static constexpr double kPeriodStepMs = 0.01;
    // A grid pins the refresh only where the phases that meet every change lie within this
    // much (ms) of each other.
    static constexpr double kPinnedPhaseMs = 12.0;
    // Changes needed, each narrower than the period, to pin the grid.
    static constexpr int kPinningChanges = 12;

    Clock::TimePoint reference{};
    // Every grid whose period and phase meet all the changes of the run within a band of
    // phases narrower than kPinnedPhaseMs, where changes at random moments would meet that
    // band only by a chance of about one in ten thousand million. The unit's own grid is
    // among them whenever its clock is steady to the slack: each of them holds its ticks, and
    // a reading's span reaches over all of them. Empty when the changes do not pin the
    // refresh (too few, too far apart to tell, or on no one grid: a unit that takes the speed
    // when asked, a clock that is not steady, a link whose readings are too far apart).
    std::vector<Grid> grids;
};

struct UnitRefresh {
    // The longest refresh units are taken to use; a value older than this is not allowed for.
    static constexpr Clock::Duration kLongestRefresh = std::chrono::milliseconds{250};

    // How old a reading's value may be beyond its stamps: 0 when the run shows no sign of a
    // refreshing unit (it takes the speed when asked, or refreshes faster than the readings
    // can tell), else the refresh period learnt, with a margin.
    Clock::Duration period{};
    // When the unit refreshes, where the value's changes pin it (only with a period).
    RefreshTicks ticks;
};

// What the readings of one run, in the order taken, show of the unit's refresh and, where it
// refreshes, of its ticks. Any span of readings will do; the more of the run it holds, the
// surer the answer.
UnitRefresh learnUnitRefresh(std::span<const SpeedReading> run);

// The readings of one run as the threshold estimator (estimateCrossing) and every measure
// taken from a run's readings should see them: the same readings in the same order, each
// with the moment its value may be from widened back by the refresh learnt from the run
// (learnUnitRefresh), but never to before the previous reading with another value (the value
// changed after that one was taken). The latest moment stays (no unit answers with a value it
// has not taken yet), but where the run pins the unit's refresh (RefreshTicks): each reading's
// span then shrinks to the ticks that may have given its value, from the last one surely
// before its request to the last one that may be before its answer, each with its slack and
// drift, and never beyond the widening by the refresh or the stamps. For a unit
// that shows no refresh the readings come back unchanged, so the estimate stays as narrow as
// the stamps allow.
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
