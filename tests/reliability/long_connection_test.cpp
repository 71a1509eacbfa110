// A long connection: the simulated car runs 0-100 km/h again and again for two virtual hours,
// AutoSave on, Reset while it stands between runs, the tick count crossing 2^31 or wrapping
// to 0 halfway. Every run is timed and saved, and no time jumps at the crossing. (48 hours,
// with memory figures: bench/long_connection_bench.)

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "car_session.h"
#include "simcar/drive_cycle.h"
#include "simcar/ecu_scenario.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using test::CarSession;
using test::TimedRun;

struct Crossing {
    const char* name;
    std::uint32_t boundaryTick;
};

void PrintTo(const Crossing& c, std::ostream* os) {
    *os << c.name;
}

class LongConnectionTest : public testing::TestWithParam<Crossing> {};

TEST_P(LongConnectionTest, EveryRunIsTimedAndSavedWithoutAJumpAtTheCrossing) {
    const auto length = std::chrono::hours{2};
    CarSession::Options options;
    options.scenario = EcuScenario::iso9141();
    options.length = length;
    options.tickOffset =
        test::tickOffsetForRunAcross(GetParam().boundaryTick, length / 2, options.scenario);
    std::vector<TimedRun> runs;
    options.onRun = [&runs](const TimedRun& run) { runs.push_back(run); };

    CarSession session(options);
    session.run();

    EXPECT_TRUE(session.messages().empty());
    // Every run of the drive cycle that finished before the Disconnect, none left out.
    const DriveCycle cycle(options.scenario.drive);
    ASSERT_GE(runs.size(), static_cast<std::size_t>((length - 20s) / cycle.period()));
    int across = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const TimedRun& run = runs[i];
        EXPECT_EQ(run.cycleRun, static_cast<int>(i));
        EXPECT_FALSE(run.falseStart || run.falseFinish) << "run " << i;
        EXPECT_TRUE(run.fileChecked) << "run " << i;
        EXPECT_EQ(run.fileProblem, "") << "run " << i;
        // Start and finish are each seen in the first pass after the car crossed the
        // threshold, so the measured and the shown time lie within one pass of the truth.
        const double pass =
            std::chrono::duration<double, std::milli>(session.longestPass()).count();
        EXPECT_LT(std::fabs(run.elapsedMs - run.trueMs), pass) << "run " << i;
        EXPECT_LT(std::fabs(run.shownMs - run.trueMs), pass)
            << "run " << i << " shown " << run.shown;
        if (GetParam().boundaryTick == 0 ? run.acrossWrap : run.across2To31) ++across;
    }
    EXPECT_EQ(across, 1);
}

INSTANTIATE_TEST_SUITE_P(Crossings, LongConnectionTest,
                         testing::Values(Crossing{"TwoToThe31", 0x80000000u},
                                         Crossing{"WrapToZero", 0u}),
                         [](const testing::TestParamInfo<Crossing>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quarvel
