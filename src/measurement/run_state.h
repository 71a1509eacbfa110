#pragma once

#include <array>
#include <cstdint>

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
    // Tick counts (milliseconds, 32 bits, wrapping) of the first movement and of the first
    // reading of 100 km/h or more; 0 means not started / not finished.
    std::uint32_t StartTick = 0;
    std::uint32_t StopTick = 0;

    // What the Reset click does to the clock: StartTick, StopTick and SampleCount to 0.
    void reset() {
        StartTick = 0;
        StopTick = 0;
        SampleCount = 0;
    }
};

}  // namespace quarvel
