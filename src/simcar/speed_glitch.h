#pragma once

#include <chrono>

#include "platform/clock.h"
#include "simcar/drive_cycle.h"

namespace quarvel {

// A unit that now and then reports a speed it did not measure, once in each run of the drive
// cycle:
// - spike: one answer while the car stands, shortly before it pulls away, reports kSpikeKmh.
//   A user's Lexus read through an ELM327 "jumps back and forth between 65 km/h and the real
//   vehicle speed" (github.com/tzebrowski/ObdMetrics issue 13); other users saw single 191s
//   and 255s (github.com/sparkfun/CAN-Bus_Shield issue 23).
// - lone zero: as the car pulls away, the first answer at kLoneZeroFromKmh or more after one
//   that already showed it moving reports 0 (a 0 as the very first movement would look like
//   the car still standing, to the unit's user as to any program).
//   The wheel-speed sensors the unit reads give weak, irregular pulses at walking pace, and a
//   unit that misses the pulses of one measuring window says 0.
enum class SpeedGlitch { none, spike, loneZero };

// Applies a SpeedGlitch to the speeds a simulated unit reports. Made afresh with every
// connection.
class SpeedGlitches {
public:
    static constexpr int kSpikeKmh = 65;
    // The spike comes in the first answer at most this long before the car leaves 0: after
    // the user's Reset in the middle of the stand, so that it would start the clock.
    static constexpr Clock::Duration kSpikeBeforeLaunch = std::chrono::seconds{1};
    static constexpr int kLoneZeroFromKmh = 3;

    explicit SpeedGlitches(SpeedGlitch glitch = SpeedGlitch::none) : m_glitch(glitch) {}

    // What the unit reports for an answer composed `sinceStart` after the drive cycle `cycle`
    // began, where it measured `kmh`.
    int report(int kmh, const DriveCycle& cycle, Clock::Duration sinceStart);

private:
    SpeedGlitch m_glitch;
    int m_lastRun = -1;    // the last run of the cycle that had its false reading
    int m_movingRun = -1;  // the last run in which an answer showed the car moving
};

}  // namespace quarvel
