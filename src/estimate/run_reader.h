#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "estimate/reading_age.h"
#include "estimate/threshold_crossing.h"
#include "platform/clock.h"
#include "run/run_facts.h"
#include "run/units.h"

namespace quarvel {

// A corrected speed (km/h) as a unit whose readings are `factor` times too low reads it; 1 km/h
// and below as read (the start and the standstill).
constexpr double asReadKmh(double kmh, double factor) {
    return kmh <= kStartKmh ? kmh : kmh / factor;
}

// When a launch from standstill has told all it can of its 0-100 km/h: finished at the first
// reading of 100 km/h or more (as read, the readout's rule), and settled once the readings
// kReach past the first reading surely above the corrected 100 km/h under either meaning are
// in, or kLongestWait after the finish whatever the car does. The precise line and the slip
// watch the same readings with it, so that both learn the unit from the same launch.
class LaunchWatch {
public:
    static constexpr Clock::Duration kReach = std::chrono::milliseconds{600};
    static constexpr Clock::Duration kLongestWait = std::chrono::seconds{3};

    // `finishAsRead`: the corrected 100 km/h as the unit reads it.
    explicit LaunchWatch(double finishAsRead = kFinishKmh) : m_finishAsRead(finishAsRead) {}

    // A reading of the launch, from the first movement on, in the order taken.
    void reading(const SpeedReading& r);

    bool finished() const { return m_finished; }
    bool settled() const { return m_settled; }

private:
    double m_finishAsRead;
    bool m_settled = false;
    // Plain moments with flags, not optionals: GCC 12 takes an optional's moment read after
    // its flag for one that may be uninitialised.
    bool m_finished = false;
    bool m_seenSurelyAbove = false;
    Clock::TimePoint m_finish{};       // the finish reading's latest moment
    Clock::TimePoint m_surelyAbove{};  // the first reading surely above 100
};

// The one reader of a run's readings: the precise line (RunTiming), the Dash and the slip (and
// through it the runs index and the export) all take their crossings from here, so that one
// measure comes to one number wherever it is shown.
//
// The readings are those of one run in the order taken (a readings file, or the precise
// line's). What the run shows of the unit (its refresh, learnUnitRefresh; its usual answer
// time, readingsAsLikely) is learnt from the launch: the last kStandstillLearnt readings of
// the standstill before the first movement and the readings up to the one that settled its
// 0-100 km/h (LaunchWatch); a run without a standing start is learnt whole. The precise line
// holds just those readings when it settles, so both learn the same.
//
// Every speed is corrected by `factor` (the true speed is the reading times it) before a
// threshold is applied, but for 1 km/h (the start and the standstill), which is taken as the
// unit reads it: a reading of 0 could not be surely below a corrected 1 km/h of a unit that
// reads low.
class RunReader {
public:
    static constexpr std::size_t kStandstillLearnt = 8;
    // Past the first reading surely above a speed, the readings this much later still narrow
    // its crossing.
    static constexpr Clock::Duration kReach = LaunchWatch::kReach;
    // Around the start the acceleration changes quickly (the clutch bites, first gear pulls):
    // only the readings this close to 1 km/h are taken to run straight.
    static constexpr Clock::Duration kStartReach = std::chrono::milliseconds{300};
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    explicit RunReader(std::span<const SpeedReading> readings, double factor = 1.0);

    double factor() const { return m_factor; }
    // A corrected speed (km/h) as the unit reads it; 1 km/h and below as read.
    double asRead(double kmh) const { return asReadKmh(kmh, m_factor); }

    // The readings with each moment as the unit may have taken its value (readingsAsTaken).
    std::span<const SpeedReading> taken() const { return m_taken; }

    // When the car first reached `kmh` (corrected), going up, by readings [from, to) read
    // with `meaning`: the sure interval by the readings as taken and its likely part by the
    // readings at their likely moments (see estimateCrossing, readingsAsLikely). Only the
    // readings up to kReach past the first one surely above the speed under either meaning
    // are read (the precise line holds no more), and near the speed the gain a little
    // further off tells where the car likely passed it where the readings say less of their
    // moments than their stamps do (a refreshing unit, held answers).
    //
    // Where no reading is surely at the speed under `meaning` but some may be (a top speed
    // read as exactly 120 by a unit that may round), the crossing is reached only as read
    // (Crossing::surelyReached false): the interval holds the moment should the car have
    // reached the speed at all, from the last reading surely below it before the first that
    // may be at it to the first surely below it after the last that may be; its likely part
    // is the whole interval. None when the readings do not bracket it or leave a gap longer
    // than kLongestGap within it.
    std::optional<Crossing> crossing(double kmh, ReadingMeaning meaning, std::size_t from = 0,
                                     std::size_t to = kAll) const;

private:
    double m_factor;
    std::vector<SpeedReading> m_stamped;  // as the link stamped them
    UnitRefresh m_refresh;
    std::vector<SpeedReading> m_taken;
    std::vector<SpeedReading> m_likely;
    bool m_heldUp;  // readingsAsLikely took an answer to have been held up
};

// The readings of `readings` the unit is learnt from (see RunReader): the launch's when the
// run starts from standstill, else all of them.
std::span<const SpeedReading> launchReadings(std::span<const SpeedReading> readings,
                                             double finishAsRead = kFinishKmh);

// A measure between two moments of a run (a time), taken under every meaning a reading may
// have: the margin reaches over the sure bounds of all of them; the figure given is the middle
// of where the likely parts put it, clamped into those bounds. A measure whose ends were
// reached only as read under a meaning widens the margin but does not move the figure, as
// long as one meaning reaches them surely. This is the precise line's rule, and every measure
// of the slip keeps it.
class MeasureSpan {
public:
    // The time from `from` to `to` under one meaning.
    void add(const Crossing& from, const Crossing& to);
    // The figure under one meaning: surely within [low, high], likely within [likelyLow,
    // likelyHigh].
    void add(double low, double high, double likelyLow, double likelyHigh, bool sure);

    // None when no meaning was added with sure ends.
    std::optional<PreciseTime> figure() const;

private:
    static constexpr double kNone = std::numeric_limits<double>::infinity();
    double m_low = kNone;
    double m_high = -kNone;
    double m_likelyLow = kNone;
    double m_likelyHigh = -kNone;
};

}  // namespace quarvel
