#pragma once

#include <chrono>
#include <cstdint>

namespace quarvel {

// The one source of time for the K-line link, the measurement and the simulated car.
//
// The program runs on SystemClock; the tests, the benchmarks and the fuzzer run on
// VirtualClock, whose time only moves when somebody waits on it, so that a whole connection
// (4 s opening pause, 2.65 s 5-baud wake-up, polling) takes milliseconds of real time and
// always goes the same way.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    // Monotonic time, nanosecond resolution.
    virtual TimePoint now() const = 0;

    // Returns once now() >= deadline. A deadline in the past returns at once. The real clock
    // sleeps (it does not spin); the virtual clock jumps forward to the deadline.
    virtual void sleepUntil(TimePoint deadline) = 0;

    // False when the clock cannot time the K-line's 25 ms wake-up pulses to the millisecond;
    // the link then refuses to run ("No high-resolution performance counter").
    virtual bool isHighResolution() const = 0;

    // The system's millisecond tick count, truncated to 32 bits: it wraps to 0 after about
    // 49.7 days. The measurement's start and stop ticks are taken from it and subtracted
    // modulo 2^32.
    virtual std::uint32_t tickCount() const = 0;
};

}  // namespace quarvel
