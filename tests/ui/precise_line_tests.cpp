// The precise line as the driver reads it in the main window, against the simulated car's own
// 1 -> 100 km/h time, over an ELM327 whose car's unit refreshes its value every so often or
// whose answers are held up on their way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "ageing_unit_profile.h"
#include "car_session.h"
#include "demo_window.h"
#include "platform/virtual_clock.h"
#include "qt_scripted_pump.h"
#include "recorders.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "temporary_directory.h"
#include "ui/main_window.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

struct Unit {
    const char* name;
    std::chrono::milliseconds refresh;  // 0: the unit takes the speed when asked
    bool heldUp;                        // 15 % of the answers reach the computer 150..400 ms late
    double withinMs;                    // the error allowed besides the margin; 0: the margin alone
};

class PreciseLineInTheWindow : public testing::TestWithParam<Unit> {
protected:
    // One Demo connection over the ELM327 with the adapter given; returns the precise line the
    // window showed for its first run and the car's own time of that run (s).
    std::pair<QString, double> timeOneRun(const Elm327Profile& profile) {
        VirtualClock clock;
        test::QtScriptedPump pump{clock};
        test::RecordingSound sound;
        test::RecordingMessageBoxes boxes;
        SimulatedCar car(clock);
        SimulatedElm327 adapter(clock, profile);
        test::TemporaryDirectory dir;
        MainWindow form(test::demoServices(clock, pump, sound, boxes, car, adapter, dir.path()));
        form.show();
        QCoreApplication::processEvents();
        test::chooseDemoOverElm327(form);

        // The driver reads the line once it is out, then disconnects; a run that never gives
        // one is ended at 60 s.
        std::function<void()> watch = [&] {
            if (!form.connectionRunning()) return;
            if (form.preciseTimeLine->text().isEmpty() && clock.now() < Clock::TimePoint{} + 60s) {
                pump.after(50ms, watch);
                return;
            }
            form.connectButton->click();
        };
        pump.after(0ms, watch);
        form.connectButton->click();  // Connect

        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().second;
        const std::vector<RunTruth> truth = adapter.runsUntil(clock.now());
        if (truth.empty()) return {form.preciseTimeLine->text(), 0.0};
        return {form.preciseTimeLine->text(),
                Seconds(truth.front().reached100 - truth.front().firstKmh).count()};
    }
};

// Eleven runs at phases of the car, the polling and the unit's refresh: the margin on the
// screen holds the car's own time (the shown time rounded to hundredths, the margin rounded
// up). A unit that refreshes every 100 ms stays within 60 ms of it; one that refreshes every
// 250 ms, or a link that holds answers up, within 130 ms.
TEST_P(PreciseLineInTheWindow, TheShownMarginHoldsTheCarsOwnTime) {
    const Unit& unit = GetParam();
    std::mt19937_64 random(11);
    for (int run = 0; run < 11; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const Elm327Profile profile = test::ageingUnitProfile(random, unit.refresh, unit.heldUp);
        const auto [line, trueSeconds] = timeOneRun(profile);
        ASSERT_GT(trueSeconds, 0.0) << "the car never passed 100 km/h";
        const std::optional<test::PreciseLineMs> shown = test::preciseLineMs(line.toStdString());
        ASSERT_TRUE(shown) << line.toStdString();
        const double errorSeconds = shown->time / 1000.0 - trueSeconds;
        // The line rounds to hundredths: allow the half hundredth of the time's own rounding.
        EXPECT_LE(std::abs(errorSeconds), shown->plusMinus / 1000.0 + 0.005 + 1e-9)
            << line.toStdString() << ", the car's own " << trueSeconds << " s";
        if (unit.withinMs > 0.0) {
            EXPECT_LE(std::abs(errorSeconds) * 1000.0, unit.withinMs + 5.0)
                << line.toStdString() << ", the car's own " << trueSeconds << " s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, PreciseLineInTheWindow,
                         testing::Values(Unit{"fresh_unit", 0ms, false, 30.0},
                                         Unit{"refresh_100ms", 100ms, false, 60.0},
                                         Unit{"refresh_250ms", 250ms, false, 130.0},
                                         Unit{"answers_held_up", 0ms, true, 130.0}),
                         [](const testing::TestParamInfo<Unit>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quarvel::ui
