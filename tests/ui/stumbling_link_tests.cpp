// The links keep every run when the car's unit or the adapter stumbles: a K-line unit that
// ignores a request now and then, an ELM327 that answers NO DATA for a second or falls silent
// for three mid-run. Whole Demo connections through the main window on the virtual clock, each
// time the window showed held against the simulated car's own 1 -> 100 km/h time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "car_session.h"
#include "demo_window.h"
#include "obd/obd_facts.h"
#include "platform/virtual_clock.h"
#include "qt_scripted_pump.h"
#include "recorders.h"
#include "simcar/ecu_scenario.h"
#include "simcar/kline_wire.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_ecu.h"
#include "simcar/simulated_elm327.h"
#include "temporary_directory.h"
#include "ui/main_window.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

double secondsOf(Clock::Duration d) {
    return Seconds(d).count();
}

// A finished run as the window showed it once its precise line was out.
struct ShownRun {
    Clock::TimePoint at;  // when the precise line appeared
    std::string time;     // the time readout, e.g. "8.8"
    std::string precise;  // the precise line, e.g. "precise 0-100: 8.74 s ± 0.03"
};

// The status line from a moment on.
struct StatusShown {
    Clock::TimePoint at;
    std::string text;
};

// One Demo connection through the main window, over the K-line cable to `car` or the ELM327
// to `adapter`. A watcher reads the window every 20 ms of the clock, as the driver does: it
// notes each change of the status line and each finished run (its readout and precise line),
// clicks Reset while the car stands before each next run, so that every run of the drive
// cycle is timed, and Disconnect a few seconds after the last run wanted passed 100 km/h.
class DemoDrive {
public:
    DemoDrive(EcuScenario scenario, Elm327Profile profile)
        : car(clock, std::move(scenario)),
          adapter(clock, std::move(profile)),
          form(test::demoServices(clock, pump, sound, boxes, car, adapter, dir.path())) {
        form.show();
        QCoreApplication::processEvents();
    }

    // Connects Demo over the K-line cable or the ELM327, drives `runs` runs of the car's drive
    // cycle (0: disconnects as soon as the car's link is up) and returns once the connection
    // has ended. A connection still running at 300 s fails the test and is ended.
    void drive(bool overElm327, int runs) {
        m_truth = overElm327 ? static_cast<CarGroundTruth*>(&adapter) : &car;
        form.portSelector->setCurrentIndex(form.portSelector->findText("Demo"));
        if (overElm327) test::chooseDemoOverElm327(form);
        ASSERT_EQ(form.adapterSelector->currentText(), overElm327 ? "ELM327" : "K-line cable");
        m_runs = runs;
        pump.after(0ms, [this] { watch(); });
        form.connectButton->click();  // Connect; returns when the connection has ended
        ASSERT_FALSE(form.connectionRunning());
    }

    CarGroundTruth& truth() { return *m_truth; }

    int logCount(const QString& line) const {
        return int(form.protocolLog->toPlainText().split('\n').count(line));
    }

    VirtualClock clock;
    test::QtScriptedPump pump{clock};
    test::RecordingSound sound;
    test::RecordingMessageBoxes boxes;
    SimulatedCar car;
    SimulatedElm327 adapter;
    test::TemporaryDirectory dir;
    MainWindow form;

    std::vector<ShownRun> shownRuns;
    std::vector<StatusShown> statuses;
    // What the window showed at the Disconnect click, and the car's speed then (km/h).
    bool runningAtEnd = false;
    std::string speedAtEnd;
    double trueSpeedAtEnd = 0.0;

private:
    void watch() {
        if (!form.connectionRunning()) return;
        const Clock::TimePoint now = clock.now();
        const std::string status = form.statusText->text().toStdString();
        if (statuses.empty() || statuses.back().text != status) statuses.push_back({now, status});
        const std::string precise = form.preciseTimeLine->text().toStdString();
        if (!precise.empty() && m_lastPrecise.empty())
            shownRuns.push_back({now, form.timeReadout->text().toStdString(), precise});
        m_lastPrecise = precise;

        if (now > Clock::TimePoint{} + 300s) {
            ADD_FAILURE() << "the connection was still running at 300 s";
            form.connectButton->click();
            return;
        }
        if (const std::optional<Clock::TimePoint> linkUp = m_truth->linkUpTime()) {
            const DriveCycle& cycle = m_truth->driveCycle();
            if (m_runs == 0 || now >= *linkUp + cycle.run(m_runs - 1).reached100 + 3s) {
                runningAtEnd = form.connectButton->text() == "Disconnect";
                speedAtEnd = form.speedReadout->text().toStdString();
                trueSpeedAtEnd = m_truth->speedAt(now);
                form.connectButton->click();  // Disconnect
                return;
            }
            if (m_nextReset < m_runs && now >= *linkUp + cycle.standBefore(m_nextReset)) {
                EXPECT_TRUE(form.resetButton->isEnabled());
                form.resetButton->click();
                ++m_nextReset;
            }
        }
        pump.after(20ms, [this] { watch(); });
    }

    CarGroundTruth* m_truth = nullptr;
    int m_runs = 0;
    int m_nextReset = 1;  // the drive cycle's run the next Reset is for
    std::string m_lastPrecise;
};

// Every run the car drove was shown once, after it passed 100 km/h and before the next run
// left standstill; each precise line's margin holds the car's own time (the line rounds to
// hundredths), and lies within preciseWithin seconds of it when that is given; its readout
// lies within readoutWithin(run) seconds of it.
void expectEveryRunShown(DemoDrive& drive,
                         const std::function<double(const RunTruth&)>& readoutWithin,
                         std::optional<double> preciseWithin = std::nullopt) {
    const std::vector<RunTruth> runs = drive.truth().runsUntil(drive.clock.now());
    ASSERT_EQ(drive.shownRuns.size(), runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const ShownRun& shown = drive.shownRuns[k];
        SCOPED_TRACE("run " + std::to_string(k) + ": " + shown.time + ", " + shown.precise);
        EXPECT_GE(shown.at, runs[k].reached100);
        EXPECT_LT(shown.at, runs[k].reached100 + drive.truth().driveCycle().period());
        const double trueSeconds = secondsOf(runs[k].reached100 - runs[k].firstKmh);
        const std::optional<test::PreciseLineMs> precise = test::preciseLineMs(shown.precise);
        ASSERT_TRUE(precise) << "no precise time";
        EXPECT_LE(std::abs(precise->time / 1000.0 - trueSeconds),
                  precise->plusMinus / 1000.0 + 0.005 + 1e-9)
            << "the car's own " << trueSeconds << " s";
        if (preciseWithin) {
            EXPECT_NEAR(precise->time / 1000.0, trueSeconds, *preciseWithin);
        }
        EXPECT_NEAR(test::readoutMs(shown.time) / 1000.0, trueSeconds, readoutWithin(runs[k]))
            << "the car's own " << trueSeconds << " s";
    }
}

// Once the link was up, every stretch of the status line that did not read "Connected." (a
// silence told) lasted at most `longest` and ended in "Connected.".
void expectConnectedAgainAfterEachSilence(const DemoDrive& drive, Clock::Duration longest) {
    const auto connected =
        std::find_if(drive.statuses.begin(), drive.statuses.end(),
                     [](const StatusShown& s) { return s.text == "Connected."; });
    ASSERT_NE(connected, drive.statuses.end()) << "never connected";
    for (auto s = connected; s != drive.statuses.end(); ++s) {
        if (s->text == "Connected.") continue;
        const auto next = std::next(s);
        ASSERT_NE(next, drive.statuses.end()) << "\"" << s->text << "\" to the end";
        EXPECT_EQ(next->text, "Connected.") << "after \"" << s->text << "\"";
        EXPECT_LE(next->at - s->at, longest)
            << "\"" << s->text << "\" for " << secondsOf(next->at - s->at) << " s";
    }
}

// How many mode 01 requests the tester sent the K-line unit: frames of the request header and
// mode 01 among the bytes it wrote.
int mode01RequestsSent(const SimulatedCar& car, const std::uint8_t (&header)[3]) {
    std::vector<std::uint8_t> bytes;
    for (const TesterAction& action : car.testerActions())
        if (action.kind == TesterAction::Kind::byte) bytes.push_back(action.byte);
    int count = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::equal(header, header + 3, bytes.begin() + std::ptrdiff_t(i)) &&
            bytes[i + 3] == obd::kModeCurrentData)
            ++count;
    }
    return count;
}

// The longest time between the starts of two of the unit's answers on the K-line from a
// second before the run's first km/h to a second after its 100 km/h: the most a reading of the
// run can lag the moment it tells of (an answer's bytes follow each other within a few ms).
Clock::Duration longestGapBetweenAnswers(SimulatedCar& car, const RunTruth& run) {
    std::vector<Clock::TimePoint> began;
    std::optional<Clock::TimePoint> last;
    for (const ReceivedByte& b : car.receivedBytes()) {
        if (b.source != ReceivedByte::Source::unit) continue;
        if (!last || b.arrival - *last > 20ms) began.push_back(b.arrival);
        last = b.arrival;
    }
    Clock::Duration longest{};
    for (std::size_t i = 1; i < began.size(); ++i)
        if (began[i] > run.firstKmh - 1s && began[i - 1] < run.reached100 + 1s)
            longest = std::max(longest, began[i] - began[i - 1]);
    return longest;
}

struct IgnoringUnit {
    const char* name;
    EcuScenario (*scenario)();
    int ignoresOneIn;
    bool kwp2000;  // the unit speaks ISO 14230-4 (else ISO 9141-2)
};

void PrintTo(const IgnoringUnit& unit, std::ostream* os) {
    *os << unit.name;
}

class IgnoredRequestsInTheWindow : public testing::TestWithParam<IgnoringUnit> {};

// A unit that ignores one request in so many costs a reading each time, never the connection
// or a run: both runs of the drive cycle are timed, no box comes, the unit is never woken
// again, every request keeps the strict unit's timings, and the status line reads
// "Connected." while readings come.
//
// The readout counts from the first reading above 0 to the first of 100 km/h or more, so each
// end lags its moment by less than the gap between two readings: on the K-line about 0.23 s,
// 0.53 s where a request went unanswered. It is held to that gap and the tenth it rounds to;
// the precise line to its own margin.
TEST_P(IgnoredRequestsInTheWindow, EveryRunIsTimedAndNoBoxComes) {
    const IgnoringUnit& unit = GetParam();
    EcuScenario scenario = unit.scenario();
    scenario.ignoresOneIn = unit.ignoresOneIn;
    DemoDrive drive(scenario, Elm327Profile{});
    drive.drive(false, 2);

    EXPECT_TRUE(drive.boxes.shown.empty()) << drive.boxes.shown.front().second;
    EXPECT_TRUE(drive.runningAtEnd);
    EXPECT_EQ(drive.logCount("-woken again-"), 0);
    // Every request, the one after an ignored request too, kept the strict unit's timings
    // (P3 min after its last byte, P4 between the bytes): none went unheard for that.
    const std::vector<TesterTiming>& outside = drive.car.timingsOutside();
    EXPECT_TRUE(outside.empty()) << outside.front().what << " "
                                 << secondsOf(outside.front().seen) * 1000.0 << " ms";
    // The unit did ignore its share of the requests.
    const int sent = mode01RequestsSent(
        drive.car, unit.kwp2000 ? obd::kKwpRequestHeader : obd::kIsoRequestHeader);
    EXPECT_GT(sent, 100);
    EXPECT_GE(sent - drive.car.requestsAnswered(), sent / unit.ignoresOneIn - 1)
        << sent << " requests sent";

    EXPECT_EQ(drive.car.runsUntil(drive.clock.now()).size(), 2u);
    expectEveryRunShown(drive, [&](const RunTruth& run) {
        return secondsOf(longestGapBetweenAnswers(drive.car, run)) + 0.05 + 1e-9;
    });
    expectConnectedAgainAfterEachSilence(drive, 1500ms);
    ASSERT_FALSE(drive.statuses.empty());
    EXPECT_EQ(drive.statuses.back().text, "Connected.");
    // Still reading at the end: the speed shown is the car's, a reading (~0.23 s) behind.
    EXPECT_NEAR(QString::fromStdString(drive.speedAtEnd).toDouble(), drive.trueSpeedAtEnd, 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Units, IgnoredRequestsInTheWindow,
    testing::Values(IgnoringUnit{"iso9141_one_in_12", [] { return EcuScenario::iso9141(); }, 12,
                                 false},
                    IgnoringUnit{"kwp2000_five_baud_one_in_7",
                                 [] { return EcuScenario::kwp2000FiveBaud(); }, 7, true},
                    IgnoringUnit{"kwp2000_fast_init_one_in_7",
                                 [] { return EcuScenario::kwp2000FastInit(); }, 7, true}),
    [](const testing::TestParamInfo<IgnoringUnit>& info) { return std::string(info.param.name); });

// The moment an ELM327 Demo connection's car is found (its drive cycle's start), learnt from a
// connection to a sound adapter: on the virtual clock every connection goes alike up to the
// first stumble.
Clock::TimePoint elm327CarFoundAt() {
    DemoDrive probe(EcuScenario{}, Elm327Profile{});
    probe.drive(true, 0);
    const std::optional<Clock::TimePoint> linkUp = probe.adapter.linkUpTime();
    EXPECT_TRUE(linkUp);
    return linkUp.value_or(Clock::TimePoint{});
}

struct AdapterStumble {
    const char* name;
    // The adapter stumbles for `length` from `from` on.
    void (*stumble)(Elm327Profile& profile, Clock::TimePoint from, Clock::Duration length);
    Clock::Duration length;
    // When into the first run (from leaving standstill) the stumble begins; read off the drive
    // cycle: 3 s in the car has shifted into 2nd at about 41 km/h, 4 s in it does 58 km/h, and
    // it passes 100 km/h some 8.9 s in.
    Clock::Duration intoRun;
    // What the window's status line says at the stumble and after it, in order.
    std::vector<std::string> statuses;
    const char* logLine;  // what the protocol log says of it; empty: nothing
};

void PrintTo(const AdapterStumble& stumble, std::ostream* os) {
    *os << stumble.name;
}

class AdapterStumblesMidRun : public testing::TestWithParam<AdapterStumble> {};

// An ELM327 that answers NO DATA for a second, or falls silent for three, while the car
// accelerates costs readings, never the run or the connection: no box comes, the run in which
// it happened is timed and shown as true as the ELM327's pace of readings (about 40 ms) allows
// (within 0.15 s), and the next run is timed as well.
TEST_P(AdapterStumblesMidRun, TheRunIsTimedAndTheConnectionGoesOn) {
    const AdapterStumble& c = GetParam();
    const Clock::TimePoint carFound = elm327CarFoundAt();
    const Clock::TimePoint from = carFound + DriveCycle{}.run(0).leftZero + c.intoRun;
    Elm327Profile profile;
    c.stumble(profile, from, c.length);
    DemoDrive drive(EcuScenario{}, profile);
    drive.drive(true, 2);

    // The stumble lay within the first run, between its start and 100 km/h.
    ASSERT_EQ(drive.adapter.linkUpTime(), carFound);
    EXPECT_EQ(drive.adapter.driveCycle().runAt(from - carFound), 0);
    EXPECT_GT(drive.adapter.speedAt(from), 20.0);
    EXPECT_LT(drive.adapter.speedAt(from), 90.0);
    EXPECT_LT(drive.adapter.speedAt(from + c.length), 100.0);

    EXPECT_TRUE(drive.boxes.shown.empty()) << drive.boxes.shown.front().second;
    EXPECT_TRUE(drive.runningAtEnd);
    if (*c.logLine) {
        EXPECT_EQ(drive.logCount(c.logLine), 1);
    }
    // The status line told of the stumble and nothing else, by the time the link was reading
    // again: at once after NO DATA, after the ATZ and the protocol search of the set-up (some
    // 2.5 s) after a silence.
    std::vector<std::string> told;
    for (const StatusShown& s : drive.statuses) {
        if (s.at < from) {
            EXPECT_TRUE(s.text == "Init." || s.text == "Connected.") << s.text;
            continue;
        }
        EXPECT_LT(s.at, from + c.length + 3s) << s.text;
        told.push_back(s.text);
    }
    EXPECT_EQ(told, c.statuses);

    expectEveryRunShown(
        drive, [](const RunTruth&) { return 0.15; }, 0.15);
    EXPECT_NEAR(QString::fromStdString(drive.speedAtEnd).toDouble(), drive.trueSpeedAtEnd, 3.0);
}

// The car's bus busy: every speed request within [from, from + length) is answered NO DATA.
void noDataFor(Elm327Profile& p, Clock::TimePoint from, Clock::Duration length) {
    p.noDataFrom = from;
    p.noDataUntil = from + length;
}

// A Bluetooth link re-pairing: the adapter hears nothing and says nothing for the span.
void silentFor(Elm327Profile& p, Clock::TimePoint from, Clock::Duration length) {
    p.silentFrom = from;
    p.silentUntil = from + length;
}

// NO DATA for a second is some ten lost requests of about 100 ms each (the adapter waits out
// its timer), for four seconds some forty: still less than the link bears (5 s).
INSTANTIATE_TEST_SUITE_P(
    Adapters, AdapterStumblesMidRun,
    testing::Values(
        AdapterStumble{
            "no_data_for_1s", noDataFor, 1s, 4s, {"No answer for 1 s…", "Connected."}, ""},
        AdapterStumble{"no_data_for_4s",
                       noDataFor,
                       4s,
                       3s,
                       {"No answer for 1 s…", "No answer for 2 s…", "No answer for 3 s…",
                        "No answer for 4 s…", "Connected."},
                       ""},
        AdapterStumble{"silent_for_3s",
                       silentFor,
                       3s,
                       3s,
                       // The silence is told while the adapter is prodded, once a second.
                       {"No answer for 3 s…", "Set up again."},
                       "-no answer to 010D1: prodded-"}),
    [](const testing::TestParamInfo<AdapterStumble>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace quarvel::ui
