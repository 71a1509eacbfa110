#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "estimate/run_reader.h"
#include "estimate/threshold_crossing.h"
#include "platform/clock.h"
#include "run/run_facts.h"
#include "run/units.h"

namespace quarvel {

// The readings of one timed run, from the standstill before it to shortly past 100 km/h, and
// the run's facts from them (through RunReader, as the slip takes its own). The run begins at
// the first reading above 0 after restart() and finishes at the first of 100 km/h or more, as
// the readout's clock does. Lost passes need no telling: fewer readings around a threshold
// only widen its interval.
class RunTiming {
public:
    static constexpr double kStartKmh = quarvel::kStartKmh;
    static constexpr double kFinishKmh = quarvel::kFinishKmh;
    static constexpr double k60MphInKmh = quarvel::k60MphInKmh;
    // Past the first reading surely above 100 km/h, the readings this much later still narrow
    // the finish; after that (or kLongestWait after the finish, whatever the car does) the
    // facts are settled.
    static constexpr Clock::Duration kReach = RunReader::kReach;
    static constexpr Clock::Duration kStartReach = RunReader::kStartReach;
    static constexpr Clock::Duration kLongestWait = LaunchWatch::kLongestWait;

    // The speed correction the run is measured with: the true speed is the reading times
    // `factor` (1 + SlipSettings::correctionPercent / 100), applied as the slip applies it.
    // The readout's clock keeps its rule (it stops at a reading of 100); the precise times,
    // the settling and the top speed are corrected. Kept across restart().
    void setSpeedFactor(double factor);
    double speedFactor() const { return m_factor; }

    // A new run: a Reset, or a new connection. Forgets every reading.
    void restart();

    // A sound speed reading of this connection, in the order taken.
    void reading(const SpeedReading& r);

    bool started() const { return m_started; }
    bool finished() const { return m_watch.finished(); }
    // Finished, and the readings after the finish that could still narrow its time are in.
    bool settled() const { return m_watch.settled(); }

    // The kind of start the readings so far show (unknown before the first movement), without
    // estimating anything.
    RunKind kind() const;

    // The facts from the readings so far (a run that ended before it settled gets wider
    // intervals, or none). The top speed is the highest reading taken until the run settled,
    // corrected and rounded to whole km/h; the run's own top, from every reading until the car
    // stands, is the session's (see Measurement).
    RunFacts facts() const;

    // When the car first reached `kmh` (corrected) by the readings of this run, read with
    // `meaning` (see RunReader::crossing).
    std::optional<Crossing> crossing(double kmh, ReadingMeaning meaning) const;

    // The readings kept of this run, in the order taken, as the link stamped them: the last
    // few of the standstill before it, then every one from the first movement on (a run that
    // goes on for minutes keeps its start and its latest readings).
    std::vector<SpeedReading> readings() const;

private:
    // Readings of 0 kept before the start: as many as the unit is learnt from.
    static constexpr std::size_t kStandstillKept = RunReader::kStandstillLearnt;
    static constexpr std::size_t kMostKept = 4096;  // readings of the run kept at most
    static constexpr std::size_t kStartKept = 512;  // kept whatever comes later

    std::deque<SpeedReading> m_standstill;  // the last readings of 0 before the start
    std::vector<SpeedReading> m_run;        // from the first movement on
    bool m_started = false;
    bool m_flying = false;
    bool m_stopped = false;
    int m_top = 0;
    double m_factor = 1.0;
    LaunchWatch m_watch;
};

}  // namespace quarvel
