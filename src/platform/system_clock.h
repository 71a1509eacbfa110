#pragma once

#include "platform/clock.h"

namespace quarvel {

// The machine's monotonic clock. Sleeping uses absolute deadlines with the smallest timer
// slack the kernel allows, so that a 25 ms K-line pulse ends well within a millisecond of
// its deadline. The tick count is the monotonic clock in milliseconds, truncated to 32 bits.
class SystemClock final : public Clock {
public:
    SystemClock();

    TimePoint now() const override;
    void sleepUntil(TimePoint deadline) override;
    bool isHighResolution() const override;
    std::uint32_t tickCount() const override;
};

}  // namespace quarvel
