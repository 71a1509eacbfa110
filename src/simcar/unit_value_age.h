#pragma once

#include <chrono>

#include "platform/clock.h"

namespace quarvel {

// How old the speed is that a simulated unit reports. A unit that takes the speed when asked
// has all three at 0 (the default). Many units do not: a task of their own refreshes the value
// they report every refreshPeriod (the same value then comes back for several requests while
// the car accelerates; loggers that poll 010D faster than about 10 times a second see it, e.g.
// RaceCapture's note that it "query[s] CAN PIDs ... as fast as possible, and then separately
// sample[s] the current values", autosportlabs/RaceCapture-Pro_firmware#134), and some report
// a filtered value that runs behind the car by a constant lag.
struct UnitValueAge {
    // 0: the value is taken when the request is answered.
    Clock::Duration refreshPeriod{};
    // The unit's first refresh falls this long after the link came up (0 <= phase < period).
    Clock::Duration refreshPhase{};
    // The value is the car's speed this long before the refresh.
    Clock::Duration lag{};

    // The moment of the car's speed that a unit answering at `answering` reports, for a link
    // that came up at `linkUp`. Before the first refresh the unit reports the speed at the
    // link's coming up (the car stands then).
    Clock::TimePoint valueMoment(Clock::TimePoint answering, Clock::TimePoint linkUp) const {
        Clock::TimePoint refreshed = answering;
        if (refreshPeriod > Clock::Duration::zero()) {
            const Clock::TimePoint first = linkUp + refreshPhase;
            if (answering < first) {
                refreshed = linkUp;
            } else {
                refreshed = first + (answering - first) / refreshPeriod * refreshPeriod;
            }
        }
        return refreshed - lag;
    }
};

}  // namespace quarvel
