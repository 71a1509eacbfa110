// The precise time through the real measurement loop and the ELM327 link, against a simulated
// adapter whose car's unit refreshes its value every so often or whose answers are held up.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "ageing_unit_profile.h"
#include "connection_rig.h"
#include "estimate/run_slip.h"
#include "session/measurement.h"
#include "simcar/simulated_elm327.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::duration<double, std::milli>;

// A window whose user ends the connection once the precise line is out.
class PreciseWindow final : public MeasurementWindow {
public:
    std::string time;
    std::string precise;

    std::string PortName() const override { return "Demo"; }
    bool AutoSave() const override { return false; }
    bool DisconnectRequested() const override { return !precise.empty(); }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override {}
    void ShowPidLine(const std::string&) override {}
    void ShowSpeed(const std::string&) override {}
    void ShowTime(const std::string& text) override { time = text; }
    void ShowPreciseTime(const std::string& text) override { precise = text; }
    void PlotSample(const TSample&) override {}
    void ShowDisconnected() override {}
};

struct Unit {
    const char* name;
    std::chrono::milliseconds refresh;
    bool heldUp;
    double withinMs;  // the error allowed besides the margin; 0: the margin alone
};

class RefreshingUnitSession : public testing::TestWithParam<Unit> {};

// Eleven runs at phases of the car, the polling and the unit's refresh: every precise time's
// margin holds the car's own 1 -> 100 km/h time, and the slip of the run's readings has the
// same figures. A unit that refreshes every 100 ms stays
// within 60 ms of it; one that refreshes every 250 ms, or a link that holds answers up, within
// 130 ms, and its margin is wider for it.
TEST_P(RefreshingUnitSession, TheMarginHoldsTheCarsOwnTime) {
    const Unit& unit = GetParam();
    std::mt19937_64 random(7);
    for (int run = 0; run < 11; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        PreciseWindow window;
        RunState state;
        test::ConnectionRig rig(test::RigParts{.window = &window, .state = &state});
        const Elm327Profile profile = test::ageingUnitProfile(random, unit.refresh, unit.heldUp);
        SimulatedElm327& adapter = rig.plugNew<SimulatedElm327>(rig.clock, profile);
        rig.useElm327();

        rig.connect();

        ASSERT_FALSE(window.time.empty());
        const std::vector<RunTruth> truth = adapter.runsUntil(rig.clock.now());
        ASSERT_FALSE(truth.empty());
        const double trueMs = Ms(truth.front().reached100 - truth.front().firstKmh).count();
        const RunFacts facts = rig.measurement.timing().facts();
        ASSERT_TRUE(facts.to100) << window.precise;
        const double error = facts.to100->seconds * 1000.0 - trueMs;
        EXPECT_LE(std::abs(error), facts.to100->plusMinus * 1000.0) << window.precise;
        if (unit.withinMs > 0.0) {
            EXPECT_LE(std::abs(error), unit.withinMs) << window.precise;
        }
        // One number per measure: the slip of the same readings (the Runs window's, the
        // index's) gives the precise line's 0-100 km/h and 0-60 mph to the millisecond.
        const Slip slip = computeSlip(rig.measurement.readings().readings());
        for (const auto& [precise, measure] : {std::pair{facts.to100, SlipMeasure::to100kmh},
                                               std::pair{facts.to60mph, SlipMeasure::to60mph}}) {
            SCOPED_TRACE(slipMeasureName(measure));
            ASSERT_TRUE(precise && slip[measure].time);
            EXPECT_NEAR(slip[measure].time->seconds, precise->seconds, 1e-3);
            EXPECT_NEAR(slip[measure].time->plusMinus, precise->plusMinus, 1e-3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, RefreshingUnitSession,
                         testing::Values(Unit{"fresh", 0ms, false, 0.0},
                                         Unit{"refresh_100ms", 100ms, false, 60.0},
                                         Unit{"refresh_250ms", 250ms, false, 130.0},
                                         Unit{"answers_held_up", 0ms, true, 130.0}),
                         [](const testing::TestParamInfo<Unit>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quarvel
