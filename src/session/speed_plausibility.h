#pragma once

#include <array>
#include <chrono>
#include <cstddef>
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
// One case needs a third reading: a first movement followed by a 0. Either the movement was
// false, or the 0 is a lone one in the launch; both are held, and the reading after them
// decides (moving: the movement counts and the 0 is refused; 0: the other way round).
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

    // At most this many readings are held back at a time.
    static constexpr std::size_t kMostHeld = 2;

    struct Verdict {
        // The readings held back before this one that it settled, oldest first: how many,
        // and for each whether it is taken (confirmed) or refused (it was no reading).
        std::size_t settled = 0;
        std::array<bool, kMostHeld> taken{};
        // This reading is held back as well; otherwise it is taken, after the settled ones.
        bool held = false;
    };

    // Judges the reading of `kmh` taken at `at` (readings in the order taken).
    Verdict check(int kmh, Clock::TimePoint at);

    // How many readings are held back, waiting for the next.
    std::size_t holding() const { return m_heldCount; }
    // Drops the readings held back without a verdict (a Reset: they came before the click);
    // the last reading taken stays the one the next is judged by.
    void dropHeld() { m_heldCount = 0; }

private:
    struct Reading {
        int kmh;
        Clock::TimePoint at;
    };
    // What the next reading must show, besides lying within the limit, to confirm a held one.
    enum class Needs { nearby, movement, standstill };
    struct HeldReading {
        Reading reading{};
        Needs needs = Needs::nearby;
    };

    bool withinLimit(const Reading& from, int kmh, Clock::TimePoint at) const;
    // Whether `r` must wait for the next reading, judged after `last` (and `before` it); sets
    // what that reading must show.
    bool doubtful(const Reading& r, const std::optional<Reading>& last,
                  const std::optional<Reading>& before, Needs& needs) const;
    bool confirms(const HeldReading& held, const Reading& r) const;
    void take(const Reading& r);
    void hold(const Reading& r, Needs needs);

    std::optional<Reading> m_last;    // the last reading taken
    std::optional<Reading> m_before;  // the one taken before it
    std::array<HeldReading, kMostHeld> m_held{};
    std::size_t m_heldCount = 0;
};

}  // namespace quarvel
