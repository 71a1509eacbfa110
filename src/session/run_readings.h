#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/clock.h"
#include "run/speed_reading.h"

namespace quarvel {

// Every sound reading of one run, for its slip: from the last readings of 0 before the first
// movement until the car stands again (two readings of 0 in a row), or 120 s after the first
// movement, whichever comes first. A Reset or a Disconnect ends it from outside (restart()).
class RunReadings {
public:
    static constexpr Clock::Duration kLongest = std::chrono::seconds{120};

    // A new run: forgets every reading.
    void restart() { *this = RunReadings{}; }

    // A sound reading of this connection, in the order taken; ignored once the run is over.
    void reading(const SpeedReading& r);

    bool started() const { return m_started; }
    // The car stands again, or the longest run is up: no reading is taken any more.
    bool over() const { return m_over; }
    // The readings so far: the standstill before the first movement, then the run.
    const std::vector<SpeedReading>& readings() const { return m_readings; }

private:
    static constexpr std::size_t kStandstillKept = 8;  // readings of 0 kept before the start

    std::vector<SpeedReading> m_readings;
    bool m_started = false;
    bool m_over = false;
    int m_zeros = 0;  // readings of 0 in a row since the car moved
    Clock::TimePoint m_start{};
};

}  // namespace quarvel
