#pragma once

#include "platform/clock.h"

namespace quarvel {

// One speed reading as the unit gave it: a whole km/h, taken by the unit at some moment
// between `earliest` and `latest` on the connection's clock (the link tells how closely it
// knows: from the request's last byte leaving the computer to the answer's first byte coming
// in).
struct SpeedReading {
    Clock::TimePoint earliest{};
    Clock::TimePoint latest{};
    int kmh = 0;
};

}  // namespace quarvel
