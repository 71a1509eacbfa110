// A unit's false speeds: one in each run of the drive cycle, where the profile puts it, and
// every other answer as measured.

#include "simcar/speed_glitch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ostream>
#include <vector>

namespace quarvel {
namespace {

using namespace std::chrono_literals;

struct FalseReading {
    int run;
    Clock::Duration at;
    int measured;
    int reported;
};

// Three runs of the demo car asked every 200 ms, each answer truncated to whole km/h, until
// the stand before the fourth run comes within a second of its end.
std::vector<FalseReading> falseReadings(SpeedGlitch glitch) {
    const DriveCycle cycle;
    SpeedGlitches unit(glitch);
    std::vector<FalseReading> found;
    const Clock::Duration end = cycle.run(3).leftZero - SpeedGlitches::kSpikeBeforeLaunch;
    for (Clock::Duration t = 0ms; t < end; t += 200ms) {
        const int measured = static_cast<int>(std::trunc(cycle.speedAt(t)));
        const int reported = unit.report(measured, cycle, t);
        if (reported != measured) found.push_back({cycle.runAt(t), t, measured, reported});
    }
    return found;
}

TEST(SpeedGlitchTest, SpikeComesOnceInEachStandJustBeforeTheCarPullsAway) {
    const DriveCycle cycle;
    const std::vector<FalseReading> found = falseReadings(SpeedGlitch::spike);
    ASSERT_EQ(found.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const FalseReading& r = found[static_cast<std::size_t>(k)];
        EXPECT_EQ(r.measured, 0);
        EXPECT_EQ(r.reported, SpeedGlitches::kSpikeKmh);
        // In the last second before run k leaves 0, the first answer there.
        EXPECT_LT(r.at, cycle.run(k).leftZero);
        EXPECT_GE(r.at, cycle.run(k).leftZero - SpeedGlitches::kSpikeBeforeLaunch);
        EXPECT_LT(r.at, cycle.run(k).leftZero - SpeedGlitches::kSpikeBeforeLaunch + 200ms);
    }
}

TEST(SpeedGlitchTest, LoneZeroFollowsTheFirstMovementOfEachRun) {
    const std::vector<FalseReading> found = falseReadings(SpeedGlitch::loneZero);
    ASSERT_EQ(found.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const FalseReading& r = found[static_cast<std::size_t>(k)];
        EXPECT_EQ(r.run, k);
        EXPECT_EQ(r.reported, 0);
        EXPECT_GE(r.measured, SpeedGlitches::kLoneZeroFromKmh);
        EXPECT_LT(r.measured, 10) << "in the launch";
    }
}

TEST(SpeedGlitchTest, WithoutAGlitchEveryAnswerIsAsMeasured) {
    EXPECT_TRUE(falseReadings(SpeedGlitch::none).empty());
}

}  // namespace
}  // namespace quarvel
