#include "session/measurement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/readings_file.h"
#include "archive/runs_index.h"
#include "borrowed_port.h"
#include "connection_rig.h"
#include "estimate/run_timing.h"
#include "fake_window.h"
#include "faulty_file_operations.h"
#include "kline/obd_request.h"
#include "link/link_waits.h"
#include "obd/obd_facts.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "run/readout_format.h"
#include "run/tick_count.h"
#include "scripted_event_pump.h"
#include "session/run_readings.h"
#include "simcar/simulated_car.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using test::FakeWindow;
using test::FaultyFileOperations;
using test::readFileBytes;
using test::writeFileBytes;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;

constexpr char kFileName[] = "measured_values.txt";

// A speed the unit sends in an answer whose checksum is wrong: no reading.
constexpr int kBadAnswer = -1;

// Everything one connection needs, on the virtual clock, with the simulated car behind the
// port "Demo".
class Rig : public test::ConnectionRig {
public:
    explicit Rig(EcuScenario scenario = {})
        : ConnectionRig(test::RigParts{.faultyDisk = true}),
          car(plugNew<SimulatedCar>(clock, std::move(scenario))) {
        unitPortName = "Demo";
    }

    SimulatedCar& car;

    // The k-th speed answer (counted from 1) carries speeds[k - 1]; the last one repeats.
    // Actions given for an answer run in the pause of the request it answers, that is after
    // the speed was read and before the loop's rules look at it; answer 0 is the one to the
    // supported-PID request.
    std::vector<int> speeds;
    std::map<int, std::vector<std::function<void()>>> onAnswer;
    int speedAnswers = 0;

    void scriptSpeeds(std::vector<int> script) {
        speeds = std::move(script);
        car.scenario().answerHook = [this](const EcuScenario::Bytes& request,
                                           const EcuScenario::Bytes& answer) {
            if (request[4] == 0x00) {  // the supported-PID request counts as answer 0
                for (auto& action : onAnswer[0]) pump.at(clock.now(), action);
            }
            if (request[4] != 0x0D) return answer;
            const int k = ++speedAnswers;
            const int v = speeds[std::min<std::size_t>(k, speeds.size()) - 1];
            EcuScenario::Bytes scripted = answer;  // 48 6B 10 41 0D <v> <checksum>
            if (v != kBadAnswer) scripted[5] = static_cast<std::uint8_t>(v);
            const std::uint8_t sum = obd::checksum(scripted.begin(), scripted.end() - 1);
            scripted.back() = static_cast<std::uint8_t>(sum + (v == kBadAnswer ? 1 : 0));
            for (auto& action : onAnswer[k]) pump.at(clock.now(), action);
            return scripted;
        };
    }

    // The tick count the rules read in the pass of the k-th speed answer.
    void scriptTicks(std::function<std::uint32_t(int k)> tickOf) {
        ticks.script = [this, tickOf] { return tickOf(speedAnswers); };
    }

    void at(int answer, std::function<void()> action) {
        onAnswer[answer].push_back(std::move(action));
    }
    void disconnectAt(int answer) {
        at(answer, [this] { window.clickDisconnect(port, log); });
    }
    // What the Reset click does to the run.
    void resetAt(int answer, std::function<void()> also = {}) {
        at(answer, [this, also] {
            if (also) also();
            state->reset();
        });
    }

    // The scripts jump between speeds that no car reaches within a pass, to put each rule to
    // the test; the refusal of such jumps is tested on its own (PlausibilityTest).
    void run() {
        measurement.setPlausibilityCheck(false);
        measurement.RunMeasurement();
    }

    std::string savedFile() const { return readFileBytes(file); }
};

// The speed readouts expected when every valid reading of the script is shown and a bad
// answer leaves the readout alone, for `passes` passes.
std::vector<std::string> readoutsFor(const std::vector<int>& speeds, int passes) {
    std::vector<std::string> shown;
    for (int k = 1; k <= passes; ++k) {
        const int v = speeds[std::min<std::size_t>(k, speeds.size()) - 1];
        if (v != kBadAnswer) shown.push_back(std::to_string(v));
    }
    return shown;
}

// ---------------------------------------------------------------------------------------
// The start, finish and sampling rules, each case one whole connection against the car with
// scripted speeds and tick counts; the file is compared byte for byte.

struct RunCase {
    const char* name;
    std::vector<int> speeds;
    std::function<std::uint32_t(int k)> tickOf;
    const char* separator;
    const char* expectedFile;
    const char* expectedTime;
    int samplesPlotted;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

// The local time for the runs' file names: 2026-01-01 00:00:00, a second later at each call.
RunHistory::LocalTime secondsFromNewYear2026() {
    return [second = 0]() mutable {
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mday = 1;
        t.tm_sec = second++;
        return t;
    };
}

std::function<std::uint32_t(int)> every250msFrom(std::uint32_t base) {
    return [base](int k) { return base + 250u * static_cast<std::uint32_t>(k); };
}

class RunRulesTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunRulesTest, TimesSamplesAndSavesTheRun) {
    const RunCase& c = GetParam();
    Rig rig;
    rig.window.decimalSeparator = c.separator;
    rig.scriptSpeeds(c.speeds);
    rig.scriptTicks(c.tickOf);
    const int passes = static_cast<int>(c.speeds.size()) + 2;
    rig.disconnectAt(passes);

    rig.run();

    EXPECT_EQ(rig.savedFile(), c.expectedFile);
    EXPECT_EQ(rig.window.timeText, c.expectedTime);
    EXPECT_TRUE(rig.window.timeBlack);
    EXPECT_EQ(rig.window.plotted.size(), static_cast<std::size_t>(c.samplesPlotted));
    EXPECT_EQ(rig.window.speedsShown, readoutsFor(c.speeds, passes));
    EXPECT_EQ(rig.sound.played, 2);  // link up, and one finish only
    EXPECT_EQ(rig.state->SampleCount, 0);
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_EQ(rig.dir.entries(), std::set<std::string>{kFileName});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunRulesTest,
    testing::Values(
        RunCase{"NormalRun",
                {0, 0, 3, 10, 25, 40, 60, 80, 99, 100, 120},
                every250msFrom(1000),
                ".",
                "ms;km/h\r\n0.00;3\r\n0.25;10\r\n0.50;25\r\n0.75;40\r\n1.00;60\r\n1.25;80\r\n"
                "1.50;99\r\n1.75;100\r\n",
                "1.8",
                7},
        RunCase{"CommaSeparator",
                {0, 0, 3, 10, 25, 40, 60, 80, 99, 100, 120},
                every250msFrom(1000),
                ",",
                "ms;km/h\r\n0,00;3\r\n0,25;10\r\n0,50;25\r\n0,75;40\r\n1,00;60\r\n1,25;80\r\n"
                "1,50;99\r\n1,75;100\r\n",
                "1,8",
                7},
        RunCase{"MovingAtTheFirstPass",
                {12, 40, 100},
                every250msFrom(1000),
                ".",
                "ms;km/h\r\n0.00;12\r\n0.25;40\r\n0.50;100\r\n",
                "0.5",
                2},
        RunCase{"FirstReadingAlready100",
                {0, 0, 104, 120},
                every250msFrom(1000),
                ".",
                "ms;km/h\r\n0.00;104\r\n",
                "0.0",
                0},
        // The clock keeps running through the stop; 1250 ms shows as 1.3 (halves up).
        RunCase{"StopsAgainBefore100",
                {0, 20, 40, 0, 0, 30, 100},
                every250msFrom(1000),
                ".",
                "ms;km/h\r\n0.00;20\r\n0.25;40\r\n0.50;0\r\n0.75;0\r\n1.00;30\r\n1.25;100\r\n",
                "1.3",
                5},
        // A pass without a valid reading applies no rule and leaves the readout alone.
        RunCase{"AnswersFailingTheChecks",
                {0, 20, kBadAnswer, 40, kBadAnswer, 100},
                every250msFrom(1000),
                ".",
                "ms;km/h\r\n0.00;20\r\n0.50;40\r\n1.00;100\r\n",
                "1.0",
                2},
        // The answer that would have read 100 or more is lost: drawn straight from 96 to 106,
        // the speed stood at 101.5 in the lost pass, so the clock stops there.
        RunCase{"FinishAnswerLost",
                {0, 0, 3, 10, 25, 40, 60, 80, 96, kBadAnswer, 106, 120},
                every250msFrom(1000),
                ".",
                "ms;km/h\r\n0.00;3\r\n0.25;10\r\n0.50;25\r\n0.75;40\r\n1.00;60\r\n1.25;80\r\n"
                "1.50;96\r\n1.75;106\r\n",
                "1.8",
                7},
        // The answer that would have read the car moving is lost: drawn back from 5 km/h at
        // the launch slope, the car read 1.75 in the lost pass, so the clock starts there and
        // the first sample lies a pass after the start.
        RunCase{"StartAnswerLost",
                {0, 0, kBadAnswer, 5, 10, 25, 40, 60, 80, 99, 100},
                every250msFrom(1000),
                ".",
                "ms;km/h\r\n0.25;5\r\n0.50;10\r\n0.75;25\r\n1.00;40\r\n1.25;60\r\n1.50;80\r\n"
                "1.75;99\r\n2.00;100\r\n",
                "2.0",
                7},
        // 2 km/h after the lost answer: the car was still standing in the lost pass.
        RunCase{"StartAnswerLostBeforeASlowFirstMovement",
                {0, 0, kBadAnswer, 2, 10, 100},
                every250msFrom(1000),
                ".",
                "ms;km/h\r\n0.00;2\r\n0.25;10\r\n0.50;100\r\n",
                "0.5",
                2},
        // A reading at 29,999 ms is sampled, one at 30,000 ms is not.
        RunCase{
            "ThirtySecondBoundary",
            {50, 50, 50, 100},
            [](int k) {
                const std::uint32_t ticks[] = {5000, 5000 + 29'999, 5000 + 30'000, 5000 + 31'000};
                return ticks[std::min(k, 4) - 1];
            },
            ".",
            "ms;km/h\r\n0.00;50\r\n29.99;50\r\n31.00;100\r\n",
            "31.0",
            2},
        // The tick count reads 0 when the clock starts: the run still counts as started
        // (the start is kept as the millisecond before).
        RunCase{"StartAtTickZero",
                {0, 0, 3, 10, 100},
                every250msFrom(0u - 750u),
                ".",
                "ms;km/h\r\n0.00;3\r\n0.25;10\r\n0.50;100\r\n",
                "0.5",
                2},
        // The tick count reads 0 at the finish: the run still counts as finished, so the
        // later 120 km/h neither samples nor finishes again.
        RunCase{"FinishAtTickZero",
                {0, 3, 10, 100, 120},
                every250msFrom(0u - 1000u),
                ".",
                "ms;km/h\r\n0.00;3\r\n0.25;10\r\n0.49;100\r\n",
                "0.5",
                2},
        // A clock left unfinished for more than 2^31 ms reads a negative time since the
        // start: nothing more is sampled, and the finish shows what the ticks say.
        RunCase{"UnfinishedFor2To31Ms",
                {50, 50, 50, 100},
                [](int k) { return k == 1 ? 1000u : 1000u + 0x80000000u + 10u * k; },
                ".",
                "ms;km/h\r\n0.00;50\r\n-2147483.60;100\r\n",
                "-2147483.6",
                1}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The rules behind the plausibility check: a doubtful reading waits for the next one, and
// once confirmed it counts in its own pass; a refused one costs one reading.

struct FilteredRunCase {
    const char* name;
    std::vector<int> speeds;
    const char* expectedFile;
    const char* expectedTime;
    std::vector<std::string> speedsShown;
    RunKind kind;
};

void PrintTo(const FilteredRunCase& c, std::ostream* os) {
    *os << c.name;
}

class FilteredRunTest : public testing::TestWithParam<FilteredRunCase> {};

TEST_P(FilteredRunTest, TimesTheRunByTheReadingsThatPass) {
    const FilteredRunCase& c = GetParam();
    Rig rig;
    rig.scriptSpeeds(c.speeds);
    rig.scriptTicks(every250msFrom(1000));
    rig.disconnectAt(static_cast<int>(c.speeds.size()) + 2);

    rig.measurement.RunMeasurement();  // with the check, as the program runs

    EXPECT_EQ(rig.savedFile(), c.expectedFile);
    EXPECT_EQ(rig.window.timeText, c.expectedTime);
    EXPECT_EQ(rig.window.speedsShown, c.speedsShown);
    EXPECT_EQ(rig.measurement.timing().facts().kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilteredRunTest,
    testing::Values(
        // 30 km/h one pass after a standstill is more than a car does; the next reading
        // agrees, so it was real: the clock starts in its pass (tick 2000), not the next.
        FilteredRunCase{
            "ConfirmedJumpCountsInItsOwnPass",
            {0, 0, 0, 30, 35, 50, 65, 80, 95, 100, 100},
            "ms;km/h\r\n0.00;30\r\n0.25;35\r\n0.50;50\r\n0.75;65\r\n1.00;80\r\n"
            "1.25;95\r\n1.50;100\r\n",
            "1.5",
            {"0", "0", "0", "30", "35", "50", "65", "80", "95", "100", "100", "100", "100"},
            RunKind::standingStart},
        // One 65 while the car stands: refused, the clock starts at the real first movement.
        FilteredRunCase{"SpikeWhileStandingIsRefused",
                        {0, 0, 65, 0, 0, 3, 15, 30, 45, 60, 75, 90, 100, 100},
                        "ms;km/h\r\n0.00;3\r\n0.25;15\r\n0.50;30\r\n0.75;45\r\n1.00;60\r\n"
                        "1.25;75\r\n1.50;90\r\n1.75;100\r\n",
                        "1.8",
                        {"0", "0", "0", "0", "3", "15", "30", "45", "60", "75", "90", "100", "100",
                         "100", "100"},
                        RunKind::standingStart},
        // One 0 while the car pulls away is no stop: the run keeps its standing start.
        FilteredRunCase{"LoneZeroInTheLaunchIsRefused",
                        {0, 0, 1, 3, 0, 6, 20, 35, 50, 65, 80, 95, 100, 100},
                        "ms;km/h\r\n0.00;1\r\n0.25;3\r\n0.75;6\r\n1.00;20\r\n1.25;35\r\n"
                        "1.50;50\r\n1.75;65\r\n2.00;80\r\n2.25;95\r\n2.50;100\r\n",
                        "2.5",
                        {"0", "0", "1", "3", "6", "20", "35", "50", "65", "80", "95", "100", "100",
                         "100", "100"},
                        RunKind::standingStart},
        // The 0 comes right after the first movement: the reading after it shows the car
        // moving on, so the movement counts in its own pass and the 0 is refused.
        FilteredRunCase{
            "LoneZeroRightAfterTheFirstMovement",
            {0, 0, 2, 0, 5, 15, 30, 45, 60, 75, 90, 100, 100},
            "ms;km/h\r\n0.00;2\r\n0.50;5\r\n0.75;15\r\n1.00;30\r\n1.25;45\r\n"
            "1.50;60\r\n1.75;75\r\n2.00;90\r\n2.25;100\r\n",
            "2.3",
            {"0", "0", "2", "5", "15", "30", "45", "60", "75", "90", "100", "100", "100", "100"},
            RunKind::standingStart},
        // Two readings of 0 are a stop, each in its own pass.
        FilteredRunCase{"TwoZerosAreAStop",
                        {0, 0, 1, 3, 0, 0, 6, 20, 35, 50, 65, 80, 95, 100, 100},
                        "ms;km/h\r\n0.00;1\r\n0.25;3\r\n0.50;0\r\n0.75;0\r\n1.00;6\r\n"
                        "1.25;20\r\n1.50;35\r\n1.75;50\r\n2.00;65\r\n2.25;80\r\n2.50;95\r\n"
                        "2.75;100\r\n",
                        "2.8",
                        {"0", "0", "1", "3", "0", "0", "6", "20", "35", "50", "65", "80", "95",
                         "100", "100", "100", "100"},
                        RunKind::stoppedOnTheWay}),
    [](const testing::TestParamInfo<FilteredRunCase>& info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------------------

TEST(MeasurementTest, NoFinishWithin30SecondsStopsSamplingAndFinishesLater) {
    Rig rig;
    std::vector<int> speeds{0};
    speeds.insert(speeds.end(), 35, 50);
    speeds.push_back(100);
    rig.scriptSpeeds(speeds);
    rig.scriptTicks([](int k) { return 1000u + 1000u * static_cast<std::uint32_t>(k); });
    rig.disconnectAt(static_cast<int>(speeds.size()) + 1);

    rig.run();

    // The clock starts at the second pass; one sample a second for the first 30 s.
    std::string expected = "ms;km/h\r\n";
    for (int s = 0; s < 30; ++s) expected += std::to_string(s) + ".00;50\r\n";
    expected += "35.00;100\r\n";
    EXPECT_EQ(rig.savedFile(), expected);
    EXPECT_EQ(rig.window.timeText, "35.0");
    ASSERT_EQ(rig.window.plotted.size(), 30u);
    EXPECT_EQ(rig.window.plotted.front(), std::make_pair(0, 50));
    EXPECT_EQ(rig.window.plotted.back(), std::make_pair(2900, 50));
}

TEST(MeasurementTest, ConnectionPlotsEachSampleAndShowsTheSupportedPids) {
    Rig rig;
    rig.car.scenario().supportedPids = {0x98, 0x18, 0x00, 0x01};
    rig.scriptSpeeds({0, 5, 60, 100});
    rig.scriptTicks(every250msFrom(1000));
    rig.disconnectAt(5);

    rig.run();

    EXPECT_EQ(rig.window.pidLine, "PID: 981801");
    // (Time in hundredths of a second since the start, v); the chart places them.
    EXPECT_THAT(rig.window.plotted, ElementsAre(Pair(0, 5), Pair(25, 60)));
    EXPECT_EQ(rig.state->StartTick, 1500u);
    EXPECT_EQ(rig.state->StopTick, 2000u);
    EXPECT_EQ(rig.window.look, FakeWindow::Look::Disconnected);
    EXPECT_FALSE(rig.car.isOpen());
}

TEST(MeasurementTest, ResetMidRunRestartsInTheSamePassAndResetAfterFinishAllowsANewRun) {
    Rig rig;
    rig.scriptSpeeds({0, 10, 20, 30, 60, 100, 0, 0, 110, 120});
    rig.scriptTicks(every250msFrom(1000));
    rig.resetAt(4);  // the pass reading 30 km/h restarts the clock and takes its sample
    std::string firstFile;
    std::string firstTime;
    rig.resetAt(9, [&] {  // the pass reading 110 km/h starts and finishes a new run at once
        firstFile = rig.savedFile();
        firstTime = rig.window.timeText;
    });
    rig.disconnectAt(11);

    rig.run();

    EXPECT_EQ(firstFile, "ms;km/h\r\n0.00;30\r\n0.25;60\r\n0.50;100\r\n");
    EXPECT_EQ(firstTime, "0.5");
    EXPECT_EQ(rig.savedFile(), "ms;km/h\r\n0.00;110\r\n");
    EXPECT_EQ(rig.window.timeText, "0.0");
    EXPECT_EQ(rig.sound.played, 3);
}

// A clock left running from a short roll is Reset while the car pulls away again, just after
// an answer was lost. Without the noise the lost pass would have found the clock running and
// the Reset would have cleared it: the new run starts at the pass of the click, not before.
TEST(MeasurementTest, AResetForgetsTheAnswersLostBeforeIt) {
    Rig rig;
    rig.scriptSpeeds({20, 0, kBadAnswer, 5, 10, 100});
    rig.scriptTicks(every250msFrom(1000));
    rig.resetAt(4);
    rig.disconnectAt(8);

    rig.run();

    EXPECT_EQ(rig.savedFile(), "ms;km/h\r\n0.00;5\r\n0.25;10\r\n0.50;100\r\n");
    EXPECT_EQ(rig.window.timeText, "0.5");
}

TEST(MeasurementTest, AutoSaveOffLeavesAnEarlierFileUntouched) {
    Rig rig;
    rig.window.autoSave = false;
    writeFileBytes(rig.file, "ms;km/h\r\n9.99;100\r\n");
    rig.scriptSpeeds({0, 3, 10, 100});
    rig.scriptTicks(every250msFrom(1000));
    rig.disconnectAt(5);

    rig.run();

    EXPECT_EQ(rig.window.timeText, "0.5");
    EXPECT_EQ(rig.savedFile(), "ms;km/h\r\n9.99;100\r\n");
    EXPECT_TRUE(rig.files.created.empty());
    EXPECT_EQ(rig.state->SampleCount, 0);
}

TEST(MeasurementTest, AFailedSaveIsReportedAndTheConnectionGoesOnMeasuring) {
    Rig rig;
    const std::string earlier = "ms;km/h\r\n9.99;100\r\n";
    writeFileBytes(rig.file, earlier);
    rig.files.failAt = FaultyFileOperations::Step::create;  // the directory is write-protected
    rig.files.error = EACCES;
    rig.scriptSpeeds({0, 3, 10, 100, 100, 0, 5, 100});
    rig.scriptTicks(every250msFrom(1000));
    std::string fileAfterFailure;
    std::set<std::string> entriesAfterFailure;
    rig.resetAt(6, [&] {
        fileAfterFailure = rig.savedFile();
        entriesAfterFailure = rig.dir.entries();
        rig.files.failAt = FaultyFileOperations::Step::none;  // write access given back
    });
    rig.disconnectAt(9);

    rig.run();

    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].first, "Error");
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr(rig.file.string()));
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr(std::strerror(EACCES)));
    EXPECT_EQ(fileAfterFailure, earlier);
    EXPECT_EQ(entriesAfterFailure, std::set<std::string>{kFileName});
    // The second run after the Reset is timed and saved.
    EXPECT_EQ(rig.savedFile(), "ms;km/h\r\n0.00;5\r\n0.25;100\r\n");
    EXPECT_EQ(rig.window.timeText, "0.3");
    EXPECT_EQ(rig.window.look, FakeWindow::Look::Disconnected);
}

// Every finished run is kept in the history as well, AutoSave ticked or not; the measured
// values file behaves as before.
TEST(MeasurementTest, EveryFinishedRunIsKeptBesideTheMeasuredValuesFile) {
    for (const bool autoSave : {true, false}) {
        SCOPED_TRACE(autoSave ? "AutoSave" : "no AutoSave");
        Rig rig;
        rig.window.autoSave = autoSave;
        const std::string earlier = "ms;km/h\r\n9.99;100\r\n";
        writeFileBytes(rig.file, earlier);
        RunHistory history(rig.dir / "runs", rig.files, secondsFromNewYear2026());
        rig.archive.keepRunsIn(&history);
        rig.scriptSpeeds({0, 30, 60, 100, 0, 0, 110});
        rig.scriptTicks(every250msFrom(1000));
        rig.resetAt(7);  // the pass reading 110 km/h starts and finishes a new run at once
        rig.disconnectAt(8);

        rig.run();

        const std::string first = "ms;km/h\r\n0.00;30\r\n0.25;60\r\n0.50;100\r\n";
        const std::string second_ = "ms;km/h\r\n0.00;110\r\n";
        EXPECT_EQ(test::readFileBytes(rig.dir / "runs" / "run-2026-01-01_00-00-00.txt"), first);
        EXPECT_EQ(test::readFileBytes(rig.dir / "runs" / "run-2026-01-01_00-00-01.txt"), second_);
        EXPECT_EQ(rig.savedFile(), autoSave ? second_ : earlier);
        EXPECT_TRUE(rig.boxes.shown.empty());
    }
}

// A runs index the session cannot read (here a file that is no index) is set aside before
// the run's line is written, and the user is told once where it went.
TEST(MeasurementTest, AnIndexSetAsideIsToldOnce) {
    Rig rig;
    RunHistory history(rig.dir / "runs", rig.files, secondsFromNewYear2026());
    rig.archive.keepRunsIn(&history);
    std::filesystem::create_directories(rig.dir / "runs");
    writeFileBytes(history.runs().indexFile(), "not an index\r\n");
    rig.scriptSpeeds({0, 30, 60, 100, 0, 0, 0});
    rig.scriptTicks(every250msFrom(1000));
    rig.disconnectAt(7);

    rig.run();

    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].first, "Runs index");
    std::string aside;
    for (const auto& e : std::filesystem::directory_iterator(rig.dir / "runs"))
        if (e.path().filename().string().rfind("runs-set-aside-", 0) == 0)
            aside = e.path().filename().string();
    ASSERT_FALSE(aside.empty());
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr((rig.dir / "runs" / aside).string()));
    EXPECT_EQ(readFileBytes(rig.dir / "runs" / aside), "not an index\r\n");
    const auto runs = history.runs().load();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, RunKind::standingStart) << "the run's line was written";
}

// A kept run's readings go to a file beside its run file once the car stands again (two
// readings of 0), or at a Reset or Disconnect before that; its index line then has its slip.
TEST(MeasurementTest, AKeptRunsReadingsAreKeptUntilTheCarStandsAgain) {
    Rig rig;
    RunHistory history(rig.dir / "runs", rig.files, secondsFromNewYear2026());
    rig.archive.keepRunsIn(&history);
    rig.scriptSpeeds({0, 0, 30, 60, 100, 80, 40, 0, 0, 0, 20, 0, 50, 110, 120});
    rig.scriptTicks(every250msFrom(1000));
    rig.resetAt(12);  // the pass reading 50 km/h starts a new run, kept at 110
    rig.disconnectAt(15);

    rig.run();

    auto speedsIn = [&](const std::string& name) {
        std::vector<int> speeds;
        const auto readings = parseReadingsFile(test::readFileBytes(rig.dir / "runs" / name));
        if (readings)
            for (const SpeedReading& r : *readings) speeds.push_back(r.kmh);
        return speeds;
    };
    // The first: from the standstill to the second reading of 0; what came after is no
    // longer its.
    EXPECT_EQ(speedsIn("run-2026-01-01_00-00-00.readings.csv"),
              (std::vector<int>{0, 0, 30, 60, 100, 80, 40, 0, 0}));
    // The second, from the reading of 0 after the Reset, ended with the Disconnect.
    EXPECT_EQ(speedsIn("run-2026-01-01_00-00-01.readings.csv"),
              (std::vector<int>{0, 50, 110, 120}));
    EXPECT_TRUE(rig.boxes.shown.empty());
    const auto runs = history.runs().load();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_TRUE(runs[1].slip) << "the first run's line has its slip";
}

// A launch that ends before 100 km/h is kept in the runs folder with how it ended and what it
// reached, never in the measured values file: a standing start the car stood again in or the
// driver gave up on with a Reset, once past 60 ft; one the connection ended, however short.
struct ShortCase {
    const char* name;
    std::vector<int> speeds;  // a reading every 250 ms
    int resetAt;              // 0: none
    int disconnectAt;
    std::optional<RunEnd> kept;  // none: nothing kept
    bool reached60mph;
};

void PrintTo(const ShortCase& c, std::ostream* os) {
    *os << c.name;
}

class ShortRunTest : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortRunTest, IsKeptWithHowItEndedAndWhatItReached) {
    const ShortCase& c = GetParam();
    Rig rig;
    const std::string earlier = "ms;km/h\r\n9.99;100\r\n";
    writeFileBytes(rig.file, earlier);
    RunHistory history(rig.dir / "runs", rig.files, secondsFromNewYear2026());
    rig.archive.keepRunsIn(&history);
    rig.scriptSpeeds(c.speeds);
    rig.scriptTicks(every250msFrom(1000));
    if (c.resetAt > 0) rig.resetAt(c.resetAt);
    rig.disconnectAt(c.disconnectAt);

    rig.run();

    EXPECT_TRUE(rig.boxes.shown.empty()) << rig.boxes.shown.front().second;
    EXPECT_EQ(rig.savedFile(), earlier) << "the measured values file is the finished runs'";
    EXPECT_EQ(rig.window.timeText, "0") << "the readout keeps the clock's rules";
    const auto runs = history.runs().load();
    if (!c.kept) {
        EXPECT_TRUE(runs.empty());
        EXPECT_TRUE(rig.window.shortRuns.empty());
        return;
    }
    ASSERT_EQ(runs.size(), 1u);
    const RunRecord& run = runs.front();
    EXPECT_EQ(run.end, *c.kept);
    EXPECT_FALSE(run.shownSeconds);
    EXPECT_EQ(run.topKmh, *std::max_element(c.speeds.begin(), c.speeds.end()));
    ASSERT_TRUE(run.slip) << "the measures it reached";
    EXPECT_TRUE((*run.slip)[SlipMeasure::feet60].time);
    EXPECT_EQ(run.to60mph.has_value(), c.reached60mph);
    EXPECT_FALSE((*run.slip)[SlipMeasure::to100kmh].time);
    // Its file reads back as the same run, and its readings are beside it.
    const std::string text = test::readFileBytes(rig.dir / "runs" / run.file);
    EXPECT_EQ(runEndOfRunFile(text), *c.kept);
    EXPECT_TRUE(parseRunFile(text));
    const auto readings =
        parseReadingsFile(test::readFileBytes(rig.dir / "runs" / readingsFileName(run.file)));
    ASSERT_TRUE(readings);
    EXPECT_GT(readings->size(), 3u);
    // The window was told at once.
    ASSERT_EQ(rig.window.shortRuns.size(), 1u);
    EXPECT_EQ(rig.window.shortRuns[0].end, *c.kept);
    EXPECT_EQ(rig.window.shortRuns[0].to60mph.has_value(), c.reached60mph);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortRunTest,
    testing::Values(
        // A US driver's 0-60 mph pull to 62 mph (99 km/h), and the car stands again.
        ShortCase{"To62MphAndStop",
                  {0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 99, 80, 40, 0, 0, 0},
                  0,
                  19,
                  RunEnd::stoppedShort,
                  true},
        // A creep of a few metres that stands again: no run.
        ShortCase{"CreepShortOf60Feet", {0, 0, 3, 5, 3, 0, 0, 0}, 0, 10, std::nullopt, false},
        // The driver gives up at 70 km/h with a Reset.
        ShortCase{"ResetAt70",
                  {0, 0, 20, 40, 60, 70, 70, 70, 70, 70, 70, 70},
                  12,
                  14,
                  RunEnd::stoppedShort,
                  false},
        // Disconnect at 60 km/h.
        ShortCase{"DisconnectAt60", {0, 0, 20, 40, 60, 60, 60, 60}, 0, 9, RunEnd::cutShort, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasurementTest, ARunThatCannotBeKeptIsReportedAndTheConnectionGoesOnMeasuring) {
    Rig rig;
    // A file where the history directory should be.
    writeFileBytes(rig.dir / "runs", "");
    RunHistory history(rig.dir / "runs", rig.files);
    rig.archive.keepRunsIn(&history);
    rig.scriptSpeeds({0, 3, 10, 100, 100, 0, 5, 100});
    rig.scriptTicks(every250msFrom(1000));
    rig.resetAt(6);
    rig.disconnectAt(9);

    rig.run();

    // One box per run that was not kept; both runs were timed and saved all the same.
    ASSERT_EQ(rig.boxes.shown.size(), 2u);
    EXPECT_EQ(rig.boxes.notices, rig.boxes.shown);  // polling goes on behind the boxes
    EXPECT_EQ(rig.boxes.shown[0].first, "Error");
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr("Could not keep the run"));
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr((rig.dir / "runs").string()));
    EXPECT_EQ(rig.savedFile(), "ms;km/h\r\n0.00;5\r\n0.25;100\r\n");
    EXPECT_EQ(rig.window.timeText, "0.3");
    EXPECT_EQ(rig.window.speedsShown.size(), 9u);
    EXPECT_EQ(rig.window.look, FakeWindow::Look::Disconnected);
}

// The measured values file cannot be created (no right to write there): the one box says
// so and where the run was kept all the same; the run is listed in the runs index.
TEST(MeasurementTest, AFailedSaveSaysWhereTheRunWasKept) {
    Rig rig;
    test::FaultyFileOperations historyFiles;  // the runs folder works
    RunHistory history(rig.dir / "runs", historyFiles);
    rig.archive.keepRunsIn(&history);
    rig.files.failAt = FaultyFileOperations::Step::create;
    rig.files.error = EACCES;
    rig.scriptSpeeds({0, 0, 3, 10, 40, 70, 100, 104, 108, 112, 116});
    rig.scriptTicks(every250msFrom(1000));
    rig.disconnectAt(11);

    rig.run();

    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr("Could not save the measured values"));
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr("The run was still kept in"));
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr((rig.dir / "runs").string()));
    const auto runs = history.runs().load();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, RunKind::standingStart);
    EXPECT_EQ(runs[0].port, "Demo");
    EXPECT_TRUE(runs[0].to100);
    EXPECT_EQ(runs[0].topKmh, 116);
}

// A run that goes on past its settled 0-100 km/h: the index lists the top of the whole run
// (corrected as the slip is), and its 0-100 km/h and 0-60 mph are the slip's own figures.
TEST(MeasurementTest, TheIndexListsTheWholeRunsTopAndTheSlipsTimes) {
    for (const double correction : {0.0, 3.0}) {
        SCOPED_TRACE(correction);
        Rig rig;
        RunHistory history(rig.dir / "runs", rig.files, secondsFromNewYear2026());
        rig.archive.keepRunsIn(&history);
        rig.measurement.setSlipSettings(SlipSettings{correction, false});
        std::vector<int> speeds{0, 0, 3, 10, 25, 40, 55, 70, 85, 100, 104, 108, 112, 116};
        speeds.insert(speeds.end(), 20, 120);  // five seconds at 120 km/h, long after settling
        for (const int v : {100, 70, 40, 10, 0, 0, 0}) speeds.push_back(v);
        rig.scriptSpeeds(speeds);
        rig.scriptTicks(every250msFrom(1000));
        rig.disconnectAt(static_cast<int>(speeds.size()));

        rig.run();

        const auto runs = history.runs().load();
        ASSERT_EQ(runs.size(), 1u);
        const RunRecord& run = runs.front();
        EXPECT_EQ(run.topKmh, static_cast<int>(std::lround(120 * (1 + correction / 100))));
        ASSERT_TRUE(run.to100 && run.to60mph);
        // The slip as the Runs window works it out from the readings file.
        const auto readings =
            parseReadingsFile(test::readFileBytes(rig.dir / "runs" / readingsFileName(run.file)));
        ASSERT_TRUE(readings);
        const Slip slip = computeSlip(*readings, SlipSettings{correction, false});
        ASSERT_TRUE(slip[SlipMeasure::to100kmh].time && slip[SlipMeasure::to60mph].time);
        // The index keeps three decimals.
        EXPECT_NEAR(run.to100->seconds, slip[SlipMeasure::to100kmh].time->seconds, 5e-4);
        EXPECT_NEAR(run.to100->plusMinus, slip[SlipMeasure::to100kmh].time->plusMinus, 5e-4);
        EXPECT_NEAR(run.to60mph->seconds, slip[SlipMeasure::to60mph].time->seconds, 5e-4);
    }
}

TEST(MeasurementTest, DisconnectInThePauseFinishesThePassInHand) {
    Rig rig;
    rig.scriptSpeeds({0, 30, 70, 100, 120});
    rig.scriptTicks(every250msFrom(1000));
    rig.disconnectAt(4);  // in the pause of the request that reads 100 km/h

    rig.run();

    // The pass went on with the speed it had read: finish, time, save, readout.
    EXPECT_EQ(rig.window.timeText, "0.5");
    EXPECT_EQ(rig.savedFile(), "ms;km/h\r\n0.00;30\r\n0.25;70\r\n0.50;100\r\n");
    EXPECT_EQ(rig.window.speedsShown, (std::vector<std::string>{"0", "30", "70", "100"}));
    // ... and then the loop ended: no further request went out.
    EXPECT_EQ(rig.car.requestsAnswered(), 1 + 4);
    EXPECT_EQ(rig.car.bytesWritten(), 1 + 6 * (1 + 4));  // the 5-baud acknowledgement, 5 requests
    EXPECT_FALSE(rig.car.isOpen());
    EXPECT_EQ(rig.window.look, FakeWindow::Look::Disconnected);
    EXPECT_EQ(rig.window.disconnectedLooks, 1);
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_THAT(rig.log.lines, testing::Contains("Aus"));
}

TEST(MeasurementTest, DisconnectDuringTheSupportedPidRequestEndsBeforeAnyReading) {
    Rig rig;
    rig.scriptSpeeds({50});
    rig.disconnectAt(0);

    rig.run();

    // The request in hand was finished, but its mask does not cover the Disconnected look.
    EXPECT_TRUE(rig.window.pidLine.empty()) << rig.window.pidLine;
    EXPECT_TRUE(rig.window.speedsShown.empty());
    EXPECT_EQ(rig.state->StartTick, 0u);
    EXPECT_EQ(rig.window.look, FakeWindow::Look::Disconnected);
    EXPECT_EQ(rig.window.disconnectedLooks, 1);
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_EQ(rig.car.requestsAnswered(), 1);
    EXPECT_FALSE(rig.car.isOpen());
}

// A Disconnect while the port is opening or the K-line is woken ends the attempt quietly.
class EarlyDisconnectTest : public testing::TestWithParam<Clock::Duration> {};

TEST_P(EarlyDisconnectTest, EndsQuietlyWithoutTheConnectedLook) {
    Rig rig;
    rig.state->StartTick = 777;  // left from an earlier connection
    rig.pump.at(Clock::TimePoint{} + GetParam(),
                [&] { rig.window.clickDisconnect(rig.port, rig.log); });

    rig.run();

    EXPECT_EQ(rig.window.look, FakeWindow::Look::Disconnected);
    EXPECT_EQ(rig.window.disconnectedLooks, 1);
    EXPECT_TRUE(rig.boxes.shown.empty());
    EXPECT_EQ(rig.sound.played, 0);
    EXPECT_TRUE(rig.window.pidLine.empty());
    EXPECT_TRUE(rig.window.speedsShown.empty());
    EXPECT_EQ(rig.state->StartTick, 777u);
    EXPECT_FALSE(rig.car.isOpen());
    // The attempt ended within the wait that handled the click (within one event slice).
    EXPECT_LE(rig.clock.now() - Clock::TimePoint{}, GetParam() + LinkWaits::kRequestSlice);
}

INSTANTIATE_TEST_SUITE_P(During, EarlyDisconnectTest,
                         testing::Values(Clock::Duration{1s},         // the 4 s opening pause
                                         Clock::Duration{5s},         // the 5-baud address
                                         Clock::Duration{6'700ms}));  // looking for the sync

TEST(MeasurementTest, ARefusedPortShowsTheReasonAndLeavesEverythingAlone) {
    Rig rig;
    rig.window.portName = "ttyS9";
    rig.state->SampleCount = 12;

    rig.run();

    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].first, "Error");
    EXPECT_EQ(rig.boxes.shown[0].second, "Com-Port blocked\n" + rig.port.LastOpenError());
    EXPECT_FALSE(rig.port.LastOpenError().empty());
    EXPECT_EQ(rig.window.look, FakeWindow::Look::Blocked);
    EXPECT_EQ(rig.state->SampleCount, 12);
    EXPECT_EQ(rig.sound.played, 0);
    EXPECT_EQ(rig.clock.now(), Clock::TimePoint{});  // returned at once
}

TEST(MeasurementTest, NoProtocolIsReportedThenTheSilentLineEndsTheConnection) {
    Rig rig(EcuScenario::silentUnit());

    rig.run();

    EXPECT_THAT(rig.boxes.shown, ElementsAre(Pair("Error", "No ISO"), Pair("Error", "No Signal")));
    EXPECT_EQ(rig.sound.played, 1);  // the Connected look came between the two
    EXPECT_EQ(rig.window.look, FakeWindow::Look::Disconnected);
    EXPECT_FALSE(rig.car.isOpen());
}

// The unit falls silent in the middle of a run: "No Signal", the port closed, the
// Disconnected look, and the run's samples and readouts kept.
class UnitFallsSilentTest : public testing::TestWithParam<EcuScenario::Silence> {};

TEST_P(UnitFallsSilentTest, EndsTheConnectionAndKeepsTheRun) {
    EcuScenario scenario;
    scenario.silence = GetParam();
    scenario.silentFrom = Clock::TimePoint{} + 13s;  // some seconds into the first run
    Rig rig(scenario);

    rig.run();

    EXPECT_THAT(rig.boxes.shown, ElementsAre(Pair("Error", "No Signal")));
    EXPECT_FALSE(rig.car.isOpen());
    EXPECT_EQ(rig.window.look, FakeWindow::Look::Disconnected);
    EXPECT_EQ(rig.window.disconnectedLooks, 1);
    EXPECT_NE(rig.state->StartTick, 0u);
    EXPECT_EQ(rig.state->StopTick, 0u);
    EXPECT_GT(rig.state->SampleCount, 5);
    EXPECT_EQ(rig.window.plotted.size(), static_cast<std::size_t>(rig.state->SampleCount));
    EXPECT_NE(rig.window.speedText, "0");
    EXPECT_EQ(rig.window.timeText, "0");
    EXPECT_FALSE(std::filesystem::exists(rig.file));
    // A pulled cable ends the link at once; a silent unit once a wake-up finds it gone.
    EXPECT_LT(rig.clock.now() - Clock::TimePoint{},
              GetParam() == EcuScenario::Silence::cablePulled ? 14s : 32s);
}

INSTANTIATE_TEST_SUITE_P(Silence, UnitFallsSilentTest,
                         testing::Values(EcuScenario::Silence::ignitionOff,
                                         EcuScenario::Silence::cablePulled));

TEST(MeasurementTest, SamplesAreNeverWrittenPastTheBuffer) {
    Rig rig;
    rig.window.autoSave = false;
    rig.scriptSpeeds({50, 50, 50, 50, 50, 50, 50, 50, 100});
    rig.ticks.script = [] { return 7000u; };  // a tick count that has stopped
    // As if the run had gone on for a very long time.
    rig.at(3, [&] { rig.state->SampleCount = kSampleCapacity - 4; });
    rig.disconnectAt(10);

    rig.run();

    const auto& samples = rig.state->Samples;
    EXPECT_EQ(samples[kSampleCapacity - 2].Speed, 50);
    EXPECT_EQ(samples[kSampleCapacity - 1].Speed, 100);  // the finish sample, last entry
    EXPECT_EQ(rig.window.plotted.size(), 2u + 3u);
    EXPECT_EQ(rig.state->StartTick, 7000u);
    EXPECT_EQ(rig.state->StopTick, 7000u);
    EXPECT_EQ(rig.state->SampleCount, 0);
    EXPECT_EQ(rig.window.timeText, "0.0");
}

// ---------------------------------------------------------------------------------------
// Whole runs of the simulated car's drive cycle on the clock's own tick count.

struct CarRun {
    std::string file;
    std::string time;
    std::uint32_t startTick = 0;
    std::uint32_t stopTick = 0;
    std::vector<RunTruth> truth;
    int samplesPlotted = 0;
};

CarRun runTheDriveCycle(std::uint32_t tickOffset) {
    Rig rig;
    rig.clock.setTickOffset(tickOffset);
    rig.pump.at(Clock::TimePoint{} + 25s, [&] { rig.window.clickDisconnect(rig.port, rig.log); });
    rig.run();
    EXPECT_TRUE(rig.boxes.shown.empty());
    return {rig.savedFile(),
            rig.window.timeText,
            rig.state->StartTick,
            rig.state->StopTick,
            rig.car.runsUntil(rig.clock.now()),
            static_cast<int>(rig.window.plotted.size())};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    EXPECT_EQ(from, text.size()) << "text after the last CR LF";
    return lines;
}

TEST(DriveCycleRunTest, MeasuresTheCarsRunWithinOnePass) {
    const CarRun run = runTheDriveCycle(0);
    ASSERT_FALSE(run.truth.empty());
    const RunTruth& truth = run.truth.front();

    // Start and finish are each taken in the first pass that sees the threshold, so the
    // measured time differs from the car's own by less than one pass.
    const std::int32_t measured = tickDifference(run.stopTick, run.startTick);
    const auto actual =
        std::chrono::duration_cast<std::chrono::milliseconds>(truth.reached100 - truth.firstKmh);
    EXPECT_NEAR(measured, actual.count(), 200);
    EXPECT_GT(measured, 7000);
    EXPECT_EQ(run.time, formatElapsedSeconds(measured, "."));

    const std::vector<std::string> lines = linesOf(run.file);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(run.samplesPlotted) + 2);
    EXPECT_EQ(lines.front(), "ms;km/h");
    double previousTime = -1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        double time = 0;
        char separator = 0;
        int speed = 0;
        fields >> time >> separator >> speed;
        ASSERT_EQ(separator, ';') << lines[i];
        EXPECT_GE(time, previousTime) << lines[i];
        previousTime = time;
        if (i == 1) {
            EXPECT_EQ(time, 0.0);
        }
        EXPECT_EQ(speed >= 100, i + 1 == lines.size()) << lines[i];
    }
}

// Tick counts across 2^31 and across the wrap to 0 measure exactly as anywhere else.
class TickOffsetTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(TickOffsetTest, ARunAcrossTheCrossingMeasuresWithoutAJump) {
    static const CarRun reference = runTheDriveCycle(0);
    const std::uint32_t offset = GetParam();
    const CarRun run = runTheDriveCycle(offset);

    EXPECT_EQ(run.file, reference.file);
    EXPECT_EQ(run.time, reference.time);
    EXPECT_EQ(run.startTick, reference.startTick + offset);
    EXPECT_EQ(run.stopTick, reference.stopTick + offset);
    // The crossing (at 15 s of the clock) lies inside the run.
    const std::uint32_t crossing = offset + 15'000u;
    EXPECT_GT(crossing - run.startTick, 0u);
    EXPECT_LT(crossing - run.startTick, 20'000u);
    EXPECT_LT(run.stopTick - crossing, 20'000u);
}

INSTANTIATE_TEST_SUITE_P(Crossings, TickOffsetTest,
                         testing::Values(0x80000000u - 15'000u,  // 2^31
                                         0u - 15'000u));         // the wrap to 0

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// The shown time goes to the runs index as the readout shows it, to the nearest tenth with
// halves up: 8,750 ms is 8.8 on screen and 8.8 in the index, never 8.7.
TEST(MeasurementTest, TheRunsIndexGetsTheShownTimeAsTheReadoutRoundsIt) {
    struct Case {
        std::uint32_t finishTick;  // the run starts at tick 2000
        const char* shown;
        double indexed;
    };
    for (const Case& c : {Case{2000 + 8750, "8.8", 8.8}, Case{2000 + 8749, "8.7", 8.7},
                          Case{2000 + 12'050, "12.1", 12.1}}) {
        SCOPED_TRACE(c.shown);
        Rig rig;
        RunHistory history(rig.dir / "runs", rig.files, [] {
            std::tm t{};
            t.tm_year = 2026 - 1900;
            t.tm_mday = 1;
            return t;
        });
        rig.archive.keepRunsIn(&history);
        rig.scriptSpeeds({0, 0, 30, 60, 100, 110});
        rig.scriptTicks([&c](int k) {
            const std::uint32_t ticks[] = {1000, 1500,         2000,
                                           5000, c.finishTick, c.finishTick + 250};
            return ticks[std::clamp(k, 1, 6) - 1];
        });
        rig.disconnectAt(7);

        rig.run();

        EXPECT_EQ(rig.window.timeText, c.shown);
        const std::vector<RunRecord> runs = history.runs().load();
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_TRUE(runs[0].shownSeconds);
        EXPECT_DOUBLE_EQ(*runs[0].shownSeconds, c.indexed);
    }
}

// The small line under the readout, from a run's facts.
TEST(MeasurementTest, PreciseLineFromTheFacts) {
    struct Case {
        const char* name;
        RunKind kind;
        std::optional<PreciseTime> to100;
        const char* separator;
        const char* line;
    };
    const Case cases[] = {
        {"point", RunKind::standingStart, PreciseTime{8.74, 0.03}, ".",
         "precise 0-100: 8.74 s \u00B1 0.03"},
        {"comma", RunKind::standingStart, PreciseTime{8.74, 0.03}, ",",
         "precise 0-100: 8,74 s \u00B1 0,03"},
        // 8.29 is 828.99... hundredths in binary: to the nearest, not truncated.
        {"to the nearest hundredth", RunKind::standingStart, PreciseTime{8.29, 0.02}, ".",
         "precise 0-100: 8.29 s \u00B1 0.02"},
        {"carried into the seconds", RunKind::standingStart, PreciseTime{9.996, 0.05}, ".",
         "precise 0-100: 10.00 s \u00B1 0.05"},
        {"margin rounded up", RunKind::standingStart, PreciseTime{8.74, 0.021}, ".",
         "precise 0-100: 8.74 s \u00B1 0.03"},
        {"a margin of whole hundredths stays", RunKind::standingStart, PreciseTime{8.74, 0.07}, ".",
         "precise 0-100: 8.74 s \u00B1 0.07"},
        {"never below a hundredth", RunKind::standingStart, PreciseTime{8.74, 0.0004}, ".",
         "precise 0-100: 8.74 s \u00B1 0.01"},
        {"a long run", RunKind::standingStart, PreciseTime{61.5, 0.2}, ",",
         "precise 0-100: 61,50 s \u00B1 0,20"},
        {"flying", RunKind::flyingStart, std::nullopt, ".", "flying start \u2014 not timed"},
        {"stopped", RunKind::stoppedOnTheWay, std::nullopt, ".",
         "stopped on the way \u2014 not timed"},
        {"none", RunKind::standingStart, std::nullopt, ".", "no precise time"},
        {"not known", RunKind::unknown, std::nullopt, ".", ""},
    };
    for (const Case& c : cases) {
        RunFacts facts;
        facts.kind = c.kind;
        facts.to100 = c.to100;
        EXPECT_EQ(preciseLine(facts, c.separator), c.line) << c.name;
    }
}

}  // namespace
}  // namespace quarvel
