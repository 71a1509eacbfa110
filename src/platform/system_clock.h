#pragma once

#include "platform/clock.h"

namespace quarvel {

// The machine's monotonic clock. On Linux, sleeping uses absolute deadlines with the smallest
// timer slack the kernel allows, so that a 25 ms K-line pulse ends well within a millisecond
// of its deadline; the tick count is the monotonic clock in milliseconds, truncated to 32
// bits. On Windows the time is the performance counter, a sleep waits on a high-resolution
// waitable timer where the system has one (else on an ordinary one at 1 ms scheduler ticks),
// and the tick count is GetTickCount; the 1 ms scheduler ticks asked for at construction are
// given back at destruction.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

    TimePoint now() const override;
    void sleepUntil(TimePoint deadline) override;
    bool isHighResolution() const override;
    std::uint32_t tickCount() const override;
};

}  // namespace quarvel
