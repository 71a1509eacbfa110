#include "simcar/drive_cycle.h"

#include <gtest/gtest.h>

#include "line_tester.h"
#include "platform/virtual_clock.h"
#include "simcar/simulated_car.h"

namespace quarvel::test {
namespace {

double secondsOf(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

TEST(DriveCycle, GroundTruthOfEveryRunAgreesWithTheSpeed) {
    DriveCycle::Params params;
    params.phaseOffset = 1234567us;
    const DriveCycle cycle(params);
    constexpr Clock::Duration ns{1};

    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const RunMoments run = cycle.run(k);
        EXPECT_EQ(run.leftZero, 3s + params.phaseOffset + k * cycle.period());

        EXPECT_EQ(cycle.speedAt(run.leftZero), 0.0);
        EXPECT_GT(cycle.speedAt(run.leftZero + ns), 0.0);
        EXPECT_LT(cycle.speedAt(run.firstKmh - ns), 1.0);
        EXPECT_GE(cycle.speedAt(run.firstKmh), 1.0);
        EXPECT_LT(cycle.speedAt(run.reached100 - ns), 100.0);
        EXPECT_GE(cycle.speedAt(run.reached100), 100.0);

        const double zeroTo100 = secondsOf(run.reached100 - run.leftZero);
        EXPECT_GE(zeroTo100, 8.0);
        EXPECT_LE(zeroTo100, 10.0);

        // Between leaving 0 and passing 100 the car moves and stays below 100: the two
        // moments are the first of their kind.
        for (Clock::Duration t = run.leftZero + 1ms; t < run.reached100; t += 1ms) {
            const double v = cycle.speedAt(t);
            ASSERT_GT(v, 0.0);
            ASSERT_LT(v, 100.0);
        }
    }
}

TEST(DriveCycle, RunHasGearChangesReaches130AndStopsBeforeTheNext) {
    const DriveCycle cycle;
    const RunMoments first = cycle.run(0);
    const RunMoments second = cycle.run(1);

    double peak = 0.0;
    int dips = 0;
    bool falling = false;
    double previous = 0.0;
    Clock::Duration stoppedAt{};
    for (Clock::Duration t = first.leftZero; t < second.leftZero; t += 10ms) {
        const double v = cycle.speedAt(t);
        ASSERT_GE(v, 0.0);
        if (v > peak) peak = v;
        // A short fall while still well below the peak is a gear change.
        if (v < previous && !falling && v < 125.0) ++dips;
        falling = v < previous;
        if (v == 0.0 && previous > 0.0) stoppedAt = t;
        previous = v;
    }
    EXPECT_GE(dips, 3);
    EXPECT_GT(peak, 125.0);
    EXPECT_LT(peak, 135.0);
    // Stands still for the stand time before the next run leaves 0.
    EXPECT_NEAR(secondsOf(second.leftZero - stoppedAt), 5.0, 0.011);
    // And the whole thing repeats.
    EXPECT_EQ(cycle.speedAt(first.leftZero + 4567ms), cycle.speedAt(second.leftZero + 4567ms));
}

TEST(DriveCycle, RunsUntilListsEveryRunThatHasLeftZero) {
    const DriveCycle cycle;
    EXPECT_TRUE(cycle.runsUntil(cycle.run(0).leftZero - 1ns).empty());
    EXPECT_EQ(cycle.runsUntil(cycle.run(0).leftZero).size(), 1u);
    const auto runs = cycle.runsUntil(cycle.run(2).leftZero);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].reached100, cycle.run(2).reached100);
}

TEST(DriveCycle, RunAtIsTheRunThatLeftZeroLast) {
    const DriveCycle cycle;
    EXPECT_EQ(cycle.runAt(cycle.run(0).leftZero - 1ns), -1);
    EXPECT_EQ(cycle.runAt(cycle.run(0).leftZero), 0);
    EXPECT_EQ(cycle.runAt(cycle.run(0).reached100), 0);
    EXPECT_EQ(cycle.runAt(cycle.run(3).leftZero - 1ns), 2);
    EXPECT_EQ(cycle.runAt(cycle.run(3).leftZero), 3);
    // The stand before a run lies after the run before has braked to a stop.
    EXPECT_EQ(cycle.runAt(cycle.standBefore(3)), 2);
    EXPECT_EQ(cycle.speedAt(cycle.standBefore(3)), 0.0);
    EXPECT_GT(cycle.standBefore(3), cycle.run(2).reached100);
}

TEST(SimulatedCarTruth, RunsStartFromTheLinkUpOnTheClock) {
    VirtualClock clock;
    EcuScenario scenario;
    scenario.drive.phaseOffset = 500ms;
    SimulatedCar car(clock, scenario);
    ASSERT_TRUE(car.open("Demo", 10400).opened);
    EXPECT_TRUE(car.runsUntil(clock.now() + 60s).empty());  // no link yet: the car stands

    LineTester tester(clock, car);
    tester.fiveBaud(0x33);
    car.clearInput();
    clock.advance(100ms);
    ASSERT_EQ(tester.receiveCount(3).size(), 3u);
    clock.advance(30ms);
    car.writeByte(0xF7);
    tester.receive();
    ASSERT_EQ(tester.receive(), 0xCC);

    const Clock::TimePoint up = *car.linkUpTime();
    const auto runs = car.runsUntil(up + 40s);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].leftZero, up + 3500ms);
    EXPECT_EQ(runs[0].reached100, up + car.driveCycle().run(0).reached100);
    EXPECT_EQ(car.speedAt(runs[0].reached100), car.driveCycle().speedAt(runs[0].reached100 - up));
    EXPECT_EQ(car.speedAt(up + 3s), 0.0);

    // A speed function replaces the drive cycle: no ground truth then.
    EcuScenario fixed;
    fixed.speed = [](Clock::TimePoint) { return 70.0; };
    SimulatedCar other(clock, fixed);
    other.open("Demo", 10400);
    EXPECT_EQ(other.speedAt(clock.now()), 70.0);
    EXPECT_TRUE(other.runsUntil(clock.now() + 60s).empty());
}

}  // namespace
}  // namespace quarvel::test
