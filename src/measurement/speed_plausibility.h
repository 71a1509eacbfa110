#pragma once

#include <chrono>
#include <optional>

#include "platform/clock.h"

namespace quarvel {

// Tells a speed reading the unit did not mean from one a car can really give, and holds a
// doubtful reading back until the next one shows which it was.
//
// Two kinds of false reading reach the program. Line noise can slip past the answer's checks:
// the checksum is a plain sum, so two bit errors that cancel (a data bit flipped one way, a
// checksum bit the other) make a sound frame with a false speed, such as 104 km/h in the
// middle of a run at 40, or 4 km/h while the car stands. And some units now and then report
// a speed they did not measure: a single high value while the car stands, or a single 0 while
// it creeps off.
//
// Held back until the next reading are: a reading further from the last taken one than
// kMaxChangePerSecond allows over the time between them (no road car changes its speed
// faster), the first reading of a connection (there is nothing to judge it by), the first
// moving reading after a standstill (it would start the clock), and a 0 after a moving reading
// that the car was not slowing towards (it would stop the run). The next reading confirms the
// held one when it lies within the limit of it and, for a first movement, shows the car moving
// too, for a 0, shows 0 again; both are then taken, the held one first. Otherwise the held
// reading is refused and the next one is judged as if it had never come. So the clock starts
// at a movement two readings long, and a stop is two readings of 0 or a 0 reached while
// slowing.
//
// The filter only decides; the caller keeps each held reading with its own moment and gives
// it to the clock's rules as the reading it was, once it is confirmed.
class SpeedPlausibility {
public:
    // About 1.5 g (53 km/h per second): beyond the acceleration or the braking of a road car.
    static constexpr double kMaxChangePerSecond = 53.0;
    // On top of that: the unit truncates to whole km/h and the moment of its reading varies
    // within the answer's time.
    static constexpr int kSlackKmh = 8;

    // What became of the reading held back at the call before.
    enum class Earlier {
        none,       // none was held
        confirmed,  // this reading agrees with it: it is taken, before this one
        refused,    // this reading does not agree: it was no reading
    };
    struct Verdict {
        Earlier earlier = Earlier::none;
        // This reading is held back until the next one; otherwise it is taken now.
        bool held = false;
    };

    // Judges the reading of `kmh` taken at `at` (readings in the order taken).
    Verdict check(int kmh, Clock::TimePoint at);

    // A reading is held back, waiting for the next.
    bool holding() const { return m_held.has_value(); }

private:
    struct Reading {
        int kmh;
        Clock::TimePoint at;
    };
    // What the next reading must show, besides lying within the limit, to confirm a held one.
    enum class Needs { nearby, movement, standstill };
    struct HeldReading {
        Reading reading;
        Needs needs;
    };

    bool withinLimit(const Reading& from, int kmh, Clock::TimePoint at) const;
    void take(const Reading& r);

    std::optional<Reading> m_last;    // the last reading taken
    std::optional<Reading> m_before;  // the one taken before it
    std::optional<HeldReading> m_held;
};

}  // namespace quarvel
