#pragma once

#include <optional>
#include <string>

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

// How a kept run ended. Only a finish at 100 km/h stops the readout's clock and goes to the
// measured values file; a launch that ended before it is kept in the runs folder all the same,
// with the measures it reached.
enum class RunEnd {
    finished,      // the clock stopped at 100 km/h
    stoppedShort,  // a standing start that ended before 100 km/h (the car stood again, a
                   // Reset, the longest run) after at least 60 ft
    cutShort,      // the connection ended during the run (a lost link, Disconnect)
};

// "finished", "stopped short", "cut short": how a run ended, as the runs index and the run
// file write it and as the user reads it.
const char* runEndName(RunEnd end);
std::optional<RunEnd> runEndFromName(const std::string& name);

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

// A launch that ended before 100 km/h, as the driver is told of it.
struct ShortRun {
    RunEnd end = RunEnd::stoppedShort;
    int topKmh = 0;                      // the highest speed read
    std::optional<PreciseTime> to60mph;  // when it reached 60 mph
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

}  // namespace quarvel
