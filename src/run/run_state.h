#pragma once

#include <array>
#include <cstdint>

#include "run/run_facts.h"

namespace quarvel {

// One sample of a run: Time in hundredths of a second since the start, Speed in km/h as read.
struct TSample {
    std::int32_t Time = 0;
    std::int32_t Speed = 0;
};

constexpr int kSampleCapacity = 100'000;

// The state of the timed run, shared by the measurement loop, the Reset click and the file.
// Lives as long as the program; all zero at start-up.
struct RunState {
    // Entries 0..SampleCount-1 are the samples of the current run; at the finish, entry
    // SampleCount holds the finish sample. Never written at or past kSampleCapacity.
    std::array<TSample, kSampleCapacity> Samples{};
    std::int32_t SampleCount = 0;
    // Tick counts (milliseconds, 32 bits, wrapping) of the pass that first read a movement and
    // of the one that first read 100 km/h or more (across answers lost to line noise: the
    // lost pass that would have read it); 0 means not started / not finished.
    std::uint32_t StartTick = 0;
    std::uint32_t StopTick = 0;
    // How many times the clock has been cleared, so that the loop can tell the passes before
    // a Reset from those after it.
    std::uint32_t Resets = 0;

    // What the Reset click does to the clock: StartTick, StopTick and SampleCount to 0.
    void reset() {
        StartTick = 0;
        StopTick = 0;
        SampleCount = 0;
        ++Resets;
    }
};

// Where the run's clock stood after a reading: its start and stop tick counts (0: not
// started, not stopped, as in RunState) and the kind of start the run's readings show so far.
struct RunClock {
    std::uint32_t startTick = 0;
    std::uint32_t stopTick = 0;
    RunKind kind = RunKind::unknown;
};

}  // namespace quarvel
