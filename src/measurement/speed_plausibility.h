#pragma once

#include <chrono>
#include <optional>

#include "platform/clock.h"

namespace quarvel {

// Tells a speed reading that line noise slipped past the answer's checks from one a car can
// really give. The answer's checksum is a plain sum: two bit errors that cancel (a data bit
// flipped one way, a checksum bit the other) make a sound frame with a false speed, such as
// 104 km/h in the middle of a run at 40. No road car changes its speed by more than
// kMaxChangePerSecond, so a reading further from the last accepted one than that allows, over
// the time between them, is no reading.
class SpeedPlausibility {
public:
    // 70 km/h per second is about 2 g: beyond the acceleration or the braking of a road car.
    static constexpr double kMaxChangePerSecond = 70.0;
    // On top of that: the unit truncates to whole km/h and the moment of its reading varies
    // within the answer's time.
    static constexpr int kSlackKmh = 8;

    // True when the reading is plausible after the last accepted one (the first reading of a
    // connection always is); it then becomes the last accepted one. A rejected reading is
    // forgotten: as time passes, a genuine speed far from a wrongly accepted one becomes
    // plausible again.
    bool accept(int kmh, Clock::TimePoint at);

private:
    struct Reading {
        int kmh;
        Clock::TimePoint at;
    };
    std::optional<Reading> m_last;
};

}  // namespace quarvel
