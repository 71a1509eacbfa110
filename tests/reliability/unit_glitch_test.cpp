// Units that report a speed they did not measure once in every run: a spike of 65 km/h while
// the car stands just before it pulls away, or a lone 0 at about 3 km/h in the launch. Through
// the K-line cable and through an ELM327 adapter, every run is still timed from its real
// start, saved, and kept as a standing start with a precise time.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>
#include <regex>
#include <string>

#include "car_session.h"
#include "obd/obd_facts.h"
#include "simcar/drive_cycle.h"
#include "simcar/ecu_scenario.h"
#include "simcar/simulated_elm327.h"
#include "simcar/speed_glitch.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using test::CarSession;
using test::TimedRun;

struct GlitchCase {
    const char* name;
    SpeedGlitch glitch;
    std::optional<Elm327Profile::Car> adapterCar;  // unset: the K-line cable
};

void PrintTo(const GlitchCase& c, std::ostream* os) {
    *os << c.name;
}

class UnitGlitchTest : public testing::TestWithParam<GlitchCase> {};

TEST_P(UnitGlitchTest, EveryRunIsTimedFromItsRealStartAndKeptAsAStandingStart) {
    const GlitchCase& c = GetParam();
    constexpr int kRuns = 3;
    CarSession::Options options;
    DriveCycle::Params drive;
    // The false readings the unit sent, as it composed its answers (K-line only).
    int falseReadings = 0;
    int last = -1;  // the speed of the answer before
    if (c.adapterCar) {
        options.elm327.emplace();
        options.elm327->car = *c.adapterCar;
        options.elm327->glitch = c.glitch;
        drive = options.elm327->drive;
    } else {
        options.scenario = EcuScenario::iso9141();
        options.scenario.glitch = c.glitch;
        drive = options.scenario.drive;
        options.scenario.answerHook = [&](const EcuScenario::Bytes& request,
                                          const EcuScenario::Bytes& answer) {
            if (request[4] != obd::kPidSpeed) return answer;
            const int kmh = answer[5];
            if (c.glitch == SpeedGlitch::spike && last == 0 && kmh == SpeedGlitches::kSpikeKmh)
                ++falseReadings;
            if (c.glitch == SpeedGlitch::loneZero && last > 0 && last < 10 && kmh == 0)
                ++falseReadings;
            last = kmh;
            return answer;
        };
    }
    const DriveCycle cycle(drive);
    options.length = 15s + cycle.run(0).leftZero + kRuns * cycle.period();
    CarSession session(options);
    session.run();

    EXPECT_TRUE(session.messages().empty()) << session.messages().front().second;
    if (!c.adapterCar) {
        EXPECT_GE(falseReadings, kRuns);
    }
    const std::vector<TimedRun>& runs = session.runs();
    ASSERT_GE(runs.size(), static_cast<std::size_t>(kRuns));
    const double pass = std::chrono::duration<double, std::milli>(session.longestPass()).count();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const TimedRun& run = runs[i];
        EXPECT_EQ(run.cycleRun, static_cast<int>(i));
        EXPECT_TRUE(run.fileCorrect()) << "run " << i << ": " << run.fileProblem;
        // The time saved (the clock's own milliseconds) lies within a reading interval of
        // the car's.
        EXPECT_LT(std::fabs(run.elapsedMs - run.trueMs), pass)
            << "run " << i << ": saved " << run.elapsedMs << " ms, true " << run.trueMs << " ms";
    }
    // Each run settled as a standing start with a precise time ("precise 0-100: 8.74 s ± 0.03").
    const std::regex precise(R"(precise 0-100: \d+\.\d\d s \xC2\xB1 \d+\.\d\d)");
    ASSERT_GE(session.preciseLines().size(), static_cast<std::size_t>(kRuns));
    for (const std::string& line : session.preciseLines())
        EXPECT_TRUE(std::regex_match(line, precise)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Units, UnitGlitchTest,
    testing::Values(GlitchCase{"KLineSpike", SpeedGlitch::spike, std::nullopt},
                    GlitchCase{"KLineLoneZero", SpeedGlitch::loneZero, std::nullopt},
                    GlitchCase{"Elm327CanSpike", SpeedGlitch::spike, Elm327Profile::Car::can},
                    GlitchCase{"Elm327CanLoneZero", SpeedGlitch::loneZero, Elm327Profile::Car::can},
                    GlitchCase{"Elm327KLineCarSpike", SpeedGlitch::spike,
                               Elm327Profile::Car::kline}),
    [](const testing::TestParamInfo<GlitchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
