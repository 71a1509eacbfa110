// Noise on the K-line: every bit the tester receives is flipped at a bit-error rate of 1e-3.
// Answers that fail the link's checks are no readings; no run may be started or finished by a
// corrupted reading, and every finished run is saved whole. (Figures over 10,000 runs:
// bench/noise_bench.)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "car_session.h"
#include "simcar/drive_cycle.h"
#include "simcar/ecu_scenario.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using test::CarSession;
using test::TimedRun;

TEST(NoiseTest, FiftyNoisyRunsHaveNoFalseStartOrFinishAndAreAllSaved) {
    constexpr int kRunsWanted = 50;
    constexpr int kRunsPerConnection = 10;
    std::vector<TimedRun> runs;
    long long passes = 0;
    long long passesWithoutReading = 0;
    double longestPass = 0;  // ms
    for (int connection = 0; runs.size() < kRunsWanted && connection < 10; ++connection) {
        EcuScenario scenario = EcuScenario::iso9141();
        scenario.bitErrorRate = 1e-3;
        scenario.noiseSeed = 100 + static_cast<std::uint64_t>(connection);
        scenario.drive.phaseOffset = connection * 37ms;  // a different phase against the polling
        const DriveCycle cycle(scenario.drive);
        CarSession::Options options;
        options.scenario = scenario;
        options.length = 10s + cycle.run(0).leftZero + kRunsPerConnection * cycle.period();
        options.onRun = [&runs](const TimedRun& run) { runs.push_back(run); };
        CarSession session(options);
        session.run();
        passes += session.passes();
        passesWithoutReading += session.passesWithoutReading();
        longestPass = std::max(
            longestPass, std::chrono::duration<double, std::milli>(session.longestPass()).count());
    }

    ASSERT_GE(runs.size(), static_cast<std::size_t>(kRunsWanted));
    // The noise did reach the readings: some answers failed the checks.
    EXPECT_GT(passesWithoutReading, 0);
    EXPECT_LT(passesWithoutReading, passes / 10);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const TimedRun& run = runs[i];
        EXPECT_FALSE(run.falseStart) << "run " << i;
        EXPECT_FALSE(run.falseFinish) << "run " << i << " shown " << run.shown;
        EXPECT_TRUE(run.fileChecked) << "run " << i;
        EXPECT_EQ(run.fileProblem, "") << "run " << i;
        // Readings lost at the start or the finish cost no more than the polling does anyway.
        EXPECT_LT(std::fabs(run.shownMs - run.trueMs), longestPass) << "run " << i;
    }
}

// The car's first run through the real measurement loop, and a little time after it.
struct FirstRun {
    std::vector<TimedRun> runs;
    Clock::Duration longestPass{};
};

FirstRun driveTheFirstRun(const EcuScenario& scenario) {
    const DriveCycle cycle(scenario.drive);
    CarSession::Options options;
    options.scenario = scenario;
    options.length = 10s + cycle.run(0).leftZero + cycle.period();
    FirstRun first;
    options.onRun = [&first](const TimedRun& run) { first.runs.push_back(run); };
    CarSession session(options);
    session.run();
    first.longestPass = session.longestPass();
    return first;
}

// Two bit errors can cancel out in the answer's checksum (a sum): the speed byte and the
// checksum byte both gain the same bit. 48 6B 10 41 0D 28 39 (40 km/h) then arrives as
// 48 6B 10 41 0D 68 79: a sound frame reading 104 km/h. At 1e-3 the bench sees about one such
// run in 10,000. Such a reading must not finish the run: no car goes from 40 to 104 km/h
// within one pass.
TEST(NoiseTest, AReadingCorruptedPastTheChecksumDoesNotFinishTheRun) {
    EcuScenario scenario = EcuScenario::iso9141();
    bool corrupted = false;
    scenario.answerHook = [&corrupted](const EcuScenario::Bytes& request,
                                       const EcuScenario::Bytes& answer) {
        EcuScenario::Bytes received = answer;
        const std::uint8_t speed = answer[5];
        const std::uint8_t checksum = answer[6];
        if (request[4] == 0x0D && !corrupted && speed >= 36 && speed < 64 &&
            (checksum & 0x40) == 0) {
            received[5] = static_cast<std::uint8_t>(speed | 0x40);
            received[6] = static_cast<std::uint8_t>(checksum | 0x40);
            corrupted = true;
        }
        return received;
    };
    const FirstRun first = driveTheFirstRun(scenario);

    ASSERT_TRUE(corrupted);
    const std::vector<TimedRun>& runs = first.runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].falseFinish) << "finished at " << runs[0].shown << " s";
    EXPECT_LT(std::fabs(runs[0].elapsedMs - runs[0].trueMs), 200.0);
}

// Answers lost to noise right where the clock starts or stops: the first answers reading the
// car moving, or reading 100 km/h or more, fail their checksum. Without them the rule would
// see the change a pass or more later; the time shown must stay within a reading interval of
// the truth all the same, at every phase of the car against the polling.
struct LostAnswers {
    const char* name;
    int fromKmh;  // the first answers reading this speed or more are spoiled...
    int count;    // ...this many of them, one after the other
};

void PrintTo(const LostAnswers& lost, std::ostream* os) {
    *os << lost.name;
}

class LostAnswersTest : public testing::TestWithParam<LostAnswers> {};

TEST_P(LostAnswersTest, KeepTheTimeWithinAReadingInterval) {
    const LostAnswers& lost = GetParam();
    // The car at phases 10 ms apart against the polling, over one pass.
    for (int phase = 0; phase < 20; ++phase) {
        EcuScenario scenario = EcuScenario::iso9141();
        scenario.drive.phaseOffset = phase * 10ms;
        int spoiled = 0;
        scenario.answerHook = [&spoiled, &lost](const EcuScenario::Bytes& request,
                                                const EcuScenario::Bytes& answer) {
            EcuScenario::Bytes received = answer;
            if (request[4] == 0x0D && spoiled < lost.count && answer[5] >= lost.fromKmh) {
                received[6] ^= 0x01;  // one flipped bit: the answer fails its checksum
                ++spoiled;
            }
            return received;
        };
        const FirstRun first = driveTheFirstRun(scenario);

        ASSERT_EQ(spoiled, lost.count);
        const std::vector<TimedRun>& runs = first.runs;
        ASSERT_EQ(runs.size(), 1u);
        const double pass = std::chrono::duration<double, std::milli>(first.longestPass).count();
        EXPECT_LT(std::fabs(runs[0].shownMs - runs[0].trueMs), pass)
            << "phase " << phase * 10 << " ms: shown " << runs[0].shown << " s, true "
            << runs[0].trueMs << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, LostAnswersTest,
    testing::Values(LostAnswers{"FirstMoving", 1, 1}, LostAnswers{"FirstThreeMoving", 1, 3},
                    LostAnswers{"First100", 100, 1}, LostAnswers{"FirstThree100", 100, 3}),
    [](const testing::TestParamInfo<LostAnswers>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
