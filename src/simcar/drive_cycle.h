#pragma once

#include <chrono>
#include <vector>

#include "platform/clock.h"

namespace quarvel {

// The moments that make up one 0-100 km/h run of the simulated car, measured from the start
// of its drive cycle (the moment the K-line link came up).
struct RunMoments {
    // The last moment the car stood: the speed is exactly 0 here and above 0 right after.
    Clock::Duration leftZero{};
    // The first moment the speed is at least 1 km/h: the first moment a unit that truncates
    // the speed to whole km/h reports anything but 0.
    Clock::Duration firstKmh{};
    // The first moment the speed is at least 100.0 km/h.
    Clock::Duration reached100{};
};

// The ground truth of one 0-100 km/h run of the simulated car, on the shared clock. See
// RunMoments for the exact meaning of each moment.
struct RunTruth {
    Clock::TimePoint leftZero;    // last moment at 0 km/h before the run
    Clock::TimePoint firstKmh;    // first moment at >= 1 km/h (the first non-zero reading)
    Clock::TimePoint reached100;  // first moment at >= 100.0 km/h
};

// The simulated car's speed over time: it stands for a while after the link came up, then
// runs from 0 to about 130 km/h through four gears (short dips at the shifts), brakes to a
// stop, stands, and runs again, forever. 0-100 km/h takes about 9 s.
//
// The speed is an exact function of time (piecewise constant acceleration), so the ground
// truth of every run is known to the nanosecond: speedAt(leftZero) == 0,
// speedAt(reached100) >= 100 and speedAt(reached100 - 1 ns) < 100, and likewise for
// firstKmh and 1 km/h.
class DriveCycle {
public:
    // A stretch of a run at constant acceleration.
    struct Phase {
        std::chrono::milliseconds length;
        double accel;  // km/h per second
    };

    struct Params {
        // Standing still after the link came up, before the first run.
        Clock::Duration firstStand = std::chrono::seconds{3};
        // Added to the first stand, so that benchmarks can shift the car against the
        // tester's polling. Negative times count as 0 here and above.
        Clock::Duration phaseOffset{};
        // Standing still between braking to a stop and the next run.
        Clock::Duration standBetweenRuns = std::chrono::seconds{5};
        // The run from standstill, phase by phase, before the car brakes to a stop; empty:
        // the car described above. Another car must pass 100 km/h while accelerating.
        std::vector<Phase> runPhases;
    };

    DriveCycle() : DriveCycle(Params{}) {}
    explicit DriveCycle(Params params);

    // Speed in km/h at the time since the cycle started; 0 before the start (negative times).
    double speedAt(Clock::Duration sinceStart) const;

    // The k-th run (k = 0 is the first), relative to the cycle's start.
    RunMoments run(int k) const;

    // Every run that has left 0 km/h at or before the given time since the start (its
    // reached100 may lie later than that).
    std::vector<RunMoments> runsUntil(Clock::Duration sinceStart) const;
    // The same on the clock, for a cycle that started at `start`: nothing before it.
    std::vector<RunTruth> runsUntil(Clock::TimePoint start, Clock::TimePoint until) const;

    // The run that left 0 km/h last at or before the given time since the start; -1 before
    // the first.
    int runAt(Clock::Duration sinceStart) const;

    // The middle of the stand before run k leaves 0 km/h: when a user who times one run after
    // the other clicks Reset.
    Clock::Duration standBefore(int k) const {
        return run(k).leftZero - m_params.standBetweenRuns / 2;
    }

    // One whole run: accelerating, braking and standing, before the next one leaves 0.
    Clock::Duration period() const { return m_period; }
    const Params& params() const { return m_params; }

private:
    struct Segment {
        Clock::Duration start;  // from the run's start
        Clock::Duration length;
        double v0;     // km/h at the segment's start
        double accel;  // km/h per second
    };

    double speedInRun(Clock::Duration sinceRunStart) const;
    Clock::Duration firstReaching(double kmh) const;  // within a run, from its start

    Params m_params;
    std::vector<Segment> m_segments;
    Clock::Duration m_period{};
    RunMoments m_firstRunInRun;  // leftZero, firstKmh, reached100 relative to a run's start
};

}  // namespace quarvel
