#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "measurement/threshold_crossing.h"
#include "platform/clock.h"

namespace quarvel {

// How a timed run began, which decides whether it is a result.
enum class RunKind {
    standingStart,    // a reading of 0 before the first movement, and no stop before 100 km/h
    flyingStart,      // moving at the first reading of the run (a Reset at speed)
    stoppedOnTheWay,  // from standstill, but the car stood again before 100 km/h
    unknown,          // not known (a run listed from its file alone)
};

// "standing", "flying", "stopped", "unknown": the kind as the runs index writes it.
const char* runKindName(RunKind kind);
std::optional<RunKind> runKindFromName(const std::string& name);
// "standing start", "flying start", "stopped on the way", "unknown": the kind in the user's words.
const char* runKindText(RunKind kind);

// A time estimated from the readings, with the margin around it that held the true time in
// at least 95 % of the runs of every car, unit and link the accuracy benchmark tries (units
// that take the speed when asked, that refresh it every 50..250 ms, that lag, that round;
// answers lost or held up near the thresholds; gear changes near them). Where the unit takes
// the speed when asked and the readings are dense the margin held the truth in every run
// tried. A reading's moment is widened where the run
// shows an older value (see readingsAsTaken), and a long gap in the readings at a threshold
// gives no time at all.
struct PreciseTime {
    double seconds = 0.0;
    double plusMinus = 0.0;  // seconds
};

// What a timed run comes to besides the readout: its kind and, for a standing start, the
// precise times from 1 km/h (the moment a GPS meter's threshold start takes) to 100 km/h and
// to 60 mph, and the highest speed read.
struct RunFacts {
    RunKind kind = RunKind::unknown;
    std::optional<PreciseTime> to100;
    std::optional<PreciseTime> to60mph;
    int topKmh = 0;
};

// The readings of one timed run, from the standstill before it to shortly past 100 km/h, and
// the run's facts from them. The run begins at the first reading above 0 after restart() and
// finishes at the first of 100 km/h or more, as the readout's clock does. Lost passes need no
// telling: fewer readings around a threshold only widen its interval.
class RunTiming {
public:
    static constexpr double kStartKmh = 1.0;
    static constexpr double kFinishKmh = 100.0;
    static constexpr double k60MphInKmh = 96.56064;
    // Past the first reading surely above 100 km/h, the readings this much later still narrow
    // the finish; after that (or kLongestWait after the finish, whatever the car does) the
    // facts are settled.
    static constexpr Clock::Duration kReach = std::chrono::milliseconds{600};
    // Around the start the acceleration changes quickly (the clutch bites, first gear pulls):
    // only the readings this close to 1 km/h are taken to run straight.
    static constexpr Clock::Duration kStartReach = std::chrono::milliseconds{300};
    static constexpr Clock::Duration kLongestWait = std::chrono::seconds{3};

    // A new run: a Reset, or a new connection. Forgets every reading.
    void restart();

    // A sound speed reading of this connection, in the order taken.
    void reading(const SpeedReading& r);

    bool started() const { return m_started; }
    bool finished() const { return m_finish.has_value(); }
    // Finished, and the readings after the finish that could still narrow its time are in.
    bool settled() const { return m_settled; }

    // The facts from the readings so far (a run that ended before it settled gets wider
    // intervals, or none).
    RunFacts facts() const;

    // When the car first reached `kmh` by the readings of this run, read with `meaning` (see
    // estimateCrossing), each reading's moment as readingsAsTaken widens it; its likely part
    // (the estimate) by the readings' likely moments (readingsAsLikely).
    std::optional<Crossing> crossing(double kmh, ReadingMeaning meaning) const;

    // The readings kept of this run, in the order taken, as the link stamped them: the last
    // few of the standstill before it, then every one from the first movement on (a run that
    // goes on for minutes keeps its start and its latest readings).
    std::vector<SpeedReading> readings() const;

private:
    static constexpr std::size_t kStandstillKept = 8;  // readings of 0 kept before the start
    static constexpr std::size_t kMostKept = 4096;     // readings of the run kept at most
    static constexpr std::size_t kStartKept = 512;     // kept whatever comes later

    std::deque<SpeedReading> m_standstill;  // the last readings of 0 before the start
    std::vector<SpeedReading> m_run;        // from the first movement on
    bool m_started = false;
    bool m_flying = false;
    bool m_stopped = false;
    bool m_settled = false;
    int m_top = 0;
    std::optional<Clock::TimePoint> m_finish;       // the finish reading's latest moment
    std::optional<Clock::TimePoint> m_surelyAbove;  // the first reading surely above 100
};

}  // namespace quarvel
