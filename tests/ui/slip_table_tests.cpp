/*
 * Tests the slip table from two ends. One test hands it calculated readings directly and checks
 * the settings, the recomputed figures and the copied text. The other clicks through a whole demo
 * session on a virtual clock: the simulated adapter delivers a run, the main window stores it, the
 * runs window lists it, and selecting it fills the table. That stored run is then followed into
 * its readings file and runs.csv. Each test works in its own temporary directory, so no settings
 * or runs pass between them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "demo_window.h"
#include "platform/virtual_clock.h"
#include "qt_scripted_pump.h"
#include "recorders.h"
#include "session/run_readings.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "temporary_directory.h"
#include "ui/main_window.h"
#include "ui/runs_window.h"
#include "ui/slip_table.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

std::string readText(const std::filesystem::path& path) {
    // Binary mode keeps any carriage returns, which the CSV split below drops itself. A file that
    // cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A steady car polled every 50 ms: 0-130 km/h at 10 km/h a second, then braking at 25 km/h
// a second to a stop; the unit truncates.
std::vector<SpeedReading> steadyRun() {
    std::vector<SpeedReading> readings;
    for (int i = 0; i < 600; ++i) {
        const double t = 0.05 * i;
        // The branches meet at t = 14, where both give 130 km/h. Braking then takes 130 / 25 = 5.2
        // s, so the car stands at 19.2 s; at t = 2 the speed is 10 km/h.
        const double v = t < 1 ? 0 : t < 14 ? 10 * (t - 1) : std::max(0.0, 130 - 25 * (t - 14));
        const auto at = Clock::TimePoint{} + milliseconds{50 * i};
        readings.push_back({at, at + milliseconds{20}, static_cast<int>(v)});
        // The current reading is already in the vector, so size() - 2 is the one before it. The
        // run therefore ends on two zero readings, at 19.2 and 19.25 s. Testing t > 14 first skips
        // the standstill at the start and keeps the index valid while there is only one reading.
        if (t > 14 && v <= 0 && readings[readings.size() - 2].kmh == 0) break;
    }
    return readings;
}

TEST(SlipTableTest, CorrectionAndRolloutApplyAreRememberedAndTheSlipCopiesAsText) {
    test::TemporaryDirectory dir;
    const auto ini = dir / "quarvel.ini";
    SlipTable table(ini);
    table.setReadings(steadyRun());
    ASSERT_TRUE(table.shown());
    // A copy, because changing the correction below makes the table compute a new slip, and the
    // two are compared.
    const Slip plain = *table.shown();
    ASSERT_TRUE(plain[SlipMeasure::to100kmh].time);
    ASSERT_TRUE(plain[SlipMeasure::feet60].time);
    EXPECT_FALSE(plain[SlipMeasure::to200kmh].time);
    EXPECT_TRUE(table.resultsTable->item(2, 1)->text().isEmpty()) << "0-200 km/h was never reached";
    // The settings file does not exist yet, so this also checks the defaults: no correction and no
    // rollout.
    EXPECT_TRUE(table.noteLine->text().endsWith("rollout off, as measured"))
        << table.noteLine->text().toStdString();

    table.correctionBox->setValue(10.0);  // the unit reads 10 % low: the car was quicker
    table.rolloutBox->setChecked(true);
    const Slip adjusted = *table.shown();
    // With the correction, 100 km/h is reached at a raw reading of about 90. At 10 km/h a second
    // that is roughly 0.9 s sooner, so the margin of 0.5 s holds even before the rollout is
    // counted.
    EXPECT_LT(adjusted[SlipMeasure::to100kmh].time->seconds,
              plain[SlipMeasure::to100kmh].time->seconds - 0.5);
    // The first foot is not timed: 60 ft comes sooner.
    EXPECT_LT(adjusted[SlipMeasure::feet60].time->seconds,
              plain[SlipMeasure::feet60].time->seconds - 0.05);
    EXPECT_TRUE(table.noteLine->text().startsWith("recomputed at +10"))
        << table.noteLine->text().toStdString();
    EXPECT_TRUE(table.noteLine->text().contains("rollout on; measured at 0"));

    // A new table over the same settings file starts where this one left off.
    SlipTable again(ini);
    // The first table still exists here, so the settings must have been written when they changed,
    // not when the table was destroyed.
    EXPECT_DOUBLE_EQ(again.correctionBox->value(), 10.0);
    EXPECT_TRUE(again.rolloutBox->isChecked());
    EXPECT_TRUE(loadSlipSettings(ini).rollout);

    table.setMph(true);
    table.copyButton->click();
    const QString copied = QApplication::clipboard()->text();
    // The slip was taken before the switch to mph, so the units may change only the presentation,
    // not the slip itself.
    EXPECT_EQ(copied, SlipTable::slipText(adjusted, true, QLocale()));
    EXPECT_TRUE(copied.contains("Speed (mph)"));
    EXPECT_TRUE(copied.startsWith("Speed correction +10"));
    // In the user's regional format: a comma for the decimals in German.
    const QString german = SlipTable::slipText(adjusted, false, QLocale(QLocale::German));
    EXPECT_TRUE(german.contains(
        QLocale(QLocale::German).toString(adjusted[SlipMeasure::to100kmh].time->seconds, 'f', 2)));
    EXPECT_TRUE(german.contains(','));

    table.setReadings(std::nullopt);
    EXPECT_FALSE(table.shown());
    EXPECT_FALSE(table.copyButton->isEnabled());
}

// A fast car (0-200 km/h and more, then braking to a stop) behind the simulated ELM327 on
// CAN, as the Demo port reaches it.
const std::vector<DriveCycle::Phase> kFastCar = {
    {milliseconds{1500}, 35.0}, {milliseconds{200}, -4.0}, {milliseconds{2000}, 22.0},
    {milliseconds{3000}, 14.0}, {milliseconds{4000}, 9.0}, {milliseconds{5000}, 7.0}};

Elm327Profile fastCarProfile() {
    Elm327Profile profile;
    // Read as km/h a second, the phases add up to 52.5 - 0.8 + 44 + 42 + 36 + 35 = 208.7 km/h.
    // Keep the sum above 200, or the measures ending there stay empty.
    profile.drive.runPhases = kFastCar;
    return profile;
}

TEST(SlipTableTest, ADemoRunOnElm327DrivenUntilTheCarStandsShowsAFullSlip) {
    test::TemporaryDirectory dir;
    const auto runs = dir / "runs";
    VirtualClock clock;
    test::QtScriptedPump pump{clock};
    test::RecordingSound sound;
    test::RecordingMessageBoxes boxes;
    SimulatedCar car(clock);
    SimulatedElm327 adapter(clock, fastCarProfile());
    MainWindowServices services =
        test::demoServices(clock, pump, sound, boxes, car, adapter, dir.path());
    // Must be the directory the runs window reads, and must be set before the services are moved
    // into the form.
    services.runsDirectory = runs;
    MainWindow form(std::move(services));
    RunsWindow window(RunsWindow::Services{.runsDirectory = runs,
                                           .settingsFile = dir / "quarvel.ini",
                                           .askSavePath = {},
                                           .openFolder = {}});
    form.setRunsWindow(&window);
    form.show();
    test::chooseDemoOverElm327(form);

    // Disconnect once the car has stood for two seconds after its run.
    std::function<void()> watch = [&] {
        const auto up = adapter.linkUpTime();
        const Clock::TimePoint now = clock.now();
        // The car also stands before it sets off, so a speed of zero counts only from 5 s after
        // the first run's 100 km/h mark.
        if (up && now > *up + adapter.driveCycle().run(0).reached100 + 5s &&
            adapter.speedAt(now) == 0.0 && adapter.speedAt(now - 2s) == 0.0) {
            form.connectButton->click();
            return;
        }
        // The limit in virtual time stops the rescheduling if the car never comes to rest.
        if (now < Clock::TimePoint{} + 120s) pump.after(100ms, watch);
    };
    // Queued before the click, because the session plays out inside it: the lines after it already
    // expect the finished run.
    pump.after(0ms, watch);
    form.connectButton->click();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().second;

    form.runsButton->click();
    ASSERT_EQ(window.runsList->model()->rowCount(), 1);
    window.runsList->selectRow(0);
    ASSERT_TRUE(window.slipTable->shown());
    const Slip& slip = *window.slipTable->shown();
    // The enum, the slip's lines and the table's rows share one order, so one index serves all
    // three; column 1 holds the figure.
    for (std::size_t i = 0; i < kSlipMeasures; ++i) {
        SCOPED_TRACE(slipMeasureName(static_cast<SlipMeasure>(i)));
        EXPECT_TRUE(slip.lines[i].time);
        EXPECT_FALSE(
            window.slipTable->resultsTable->item(static_cast<int>(i), 1)->text().isEmpty());
    }
    // The readings file beside the run file.
    const RunRecord& record = window.runs().front();
    EXPECT_TRUE(std::filesystem::exists(runs / readingsFileName(record.file)));
    // And in runs.csv: every column of the slip, each with a figure.
    std::istringstream index(readText(runs / "runs.csv"));
    std::string header;
    std::string line;
    std::getline(index, header);
    std::getline(index, line);
    // Splits at every comma without regard to quotes, so it suits only fields that contain none.
    // "a,,b" gives three fields, the middle one empty.
    const auto fieldsOf = [](const std::string& text) {
        std::vector<std::string> fields;
        std::string field;
        for (const char c : text) {
            if (c == ',') {
                fields.push_back(field);
                field.clear();
            } else if (c != '\r') {
                field += c;
            }
        }
        fields.push_back(field);
        return fields;
    };
    const auto names = fieldsOf(header);
    const auto values = fieldsOf(line);
    // The header position found below indexes the values, so both rows must be equally long.
    ASSERT_EQ(names.size(), values.size());
    for (const char* column : {"0-200 km/h (s)",
                               "0-200 km/h +- (s)",
                               "80-120 km/h (s)",
                               "80-120 km/h +- (s)",
                               "100-200 km/h (s)",
                               "100-200 km/h +- (s)",
                               "60 ft (s)",
                               "60 ft +- (s)",
                               "100 m (s)",
                               "100 m +- (s)",
                               "1/8 mile (s)",
                               "1/8 mile +- (s)",
                               "1/4 mile (s)",
                               "1/4 mile +- (s)",
                               "1/8 mile speed (km/h)",
                               "1/4 mile speed (km/h)",
                               "100-0 km/h braking (s)",
                               "100-0 km/h braking +- (s)",
                               "100-0 km/h braking (m)",
                               "100-0 km/h braking +- (m)"}) {
        SCOPED_TRACE(column);
        const auto at = std::find(names.begin(), names.end(), column);
        ASSERT_NE(at, names.end());
        const std::string& value = values[static_cast<std::size_t>(at - names.begin())];
        // The index's point decimals, read whatever the C library's language.
        double number = 0.0;
        // On an empty or unreadable field from_chars leaves the number at 0.0, so the check for a
        // positive figure fails.
        std::from_chars(value.data(), value.data() + value.size(), number);
        EXPECT_GT(number, 0.0) << value;
    }
    // Printed for whoever reads the test log; nothing is checked here.
    std::printf("demo slip: 0-100 %.2f s, 0-200 %.2f s, 1/4 mile %.2f s, braking %.1f m\n",
                slip[SlipMeasure::to100kmh].time->seconds,
                slip[SlipMeasure::to200kmh].time->seconds,
                slip[SlipMeasure::quarterMile].time->seconds,
                slip[SlipMeasure::braking100to0].distanceM.value_or(0));
}

}  // namespace
}  // namespace quarvel::ui
