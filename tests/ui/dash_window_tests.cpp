#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/runs_index.h"
#include "borrowed_port.h"
#include "link_rows.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "run/tick_count.h"
#include "simcar/simulated_car.h"
#include "step_pump.h"
#include "temporary_directory.h"
#include "ui/dash_window.h"
#include "ui/main_window.h"
#include "ui/runs_window.h"
#include "ui/ui_fonts.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;

// The main window and the Dash on the Demo car (it stands 3 s after the link is up, runs to
// about 130 km/h, brakes to a stop, stands 5 s and runs again), on the virtual clock.
class DashTest : public ::testing::Test {
protected:
    DashTest()
        : car(clock),
          form(MainWindowServices{
              .clock = clock,
              .events = &pump,
              .sound = sound,
              .boxes = boxes,
              .links = test::linksOver(
                  clock, [this](const std::string&) { return BorrowedPort::of(car); }),
              .listPorts = [](std::vector<std::string>&) {},
              .valuesFile = dir / "measured_values.txt",
              .settingsFile = dir / "quarvel.ini",
              .runsDirectory = dir / "runs",
          }),
          dash(form.dashState(), clock, dir / "quarvel.ini") {
        form.setDashWindow(&dash);
        form.show();
    }

    // What the Dash says in a word; a finished run's result reads "result".
    QString shownState() const {
        if (dash.phaseWord->text() == "Result") return "result";
        return dash.phaseWord->text();
    }

    // The Dash's ticker as the window's event loop fires it, on the virtual clock: once the
    // tick count it was set for has come.
    void fireDueTicker() {
        if (const auto due = dash.tickerDue(); due && tickDifference(clock.tickCount(), *due) >= 0)
            dash.refresh();
    }

    // Connects and runs `step` at every pump until it returns true, then disconnects.
    void drive(const std::function<bool()>& step) {
        bool done = false;
        pump.step = [&] {
            fireDueTicker();
            if (done) return;
            if (step() || clock.now() > Clock::TimePoint{} + 300s) {
                done = true;
                form.connectButton->click();
            }
        };
        form.connectButton->click();
        pump.step = nullptr;
    }

    // The runs the Demo car has begun by now (the ground truth).
    std::size_t carRuns() { return car.runsUntil(clock.now()).size(); }
    // The car's run `run` (0 the first) reached 100 km/h at least `ago` before now.
    bool past100(std::size_t run, Clock::Duration ago) {
        const auto runs = car.runsUntil(clock.now());
        return run < runs.size() && clock.now() > runs[run].reached100 + ago;
    }

    test::TemporaryDirectory dir;  // removed after the windows have gone
    VirtualClock clock;
    SimulatedCar car;
    test::StepPump pump;
    test::RecordingSound sound;
    test::RecordingMessageBoxes boxes;
    MainWindow form;
    DashWindow dash;
};

struct Walk {
    const char* name;
    bool rearm;
    bool mph;
};

class DashWalkTest : public DashTest, public ::testing::WithParamInterface<Walk> {};

// Stand still -> Ready -> Go -> the result, then a second launch of the car: timed like one
// after a Reset with re-arm, not timed without; in km/h and in mph.
TEST_P(DashWalkTest, WalksADemoConnectionThroughItsStates) {
    const Walk walk = GetParam();
    dash.unitSelector->setCurrentText(walk.mph ? "mph" : "km/h");
    dash.rearmBox->setChecked(walk.rearm);
    form.dashButton->click();
    ASSERT_TRUE(dash.isVisible());
    EXPECT_EQ(dash.phaseWord->text(), "Not connected");

    std::vector<QString> states;
    std::vector<double> running;      // the running clock's readings during Go
    std::vector<QString> clockTexts;  // the time readout, from the first Go to its result
    int connectingMissed = 0;        // pumps in which the main window said "Init." and the Dash not
                                     // "Connecting…"
    std::vector<QString> sixtyLive;  // "0-60 mph: 8.2 s"
    QString shownAtFinish;
    QString mainTimeAtFinish;
    int topSpeed = 0;
    drive([&] {
        const QString state = shownState();
        if (states.empty() || states.back() != state) {
            states.push_back(state);
            if (state == "result") {
                shownAtFinish = dash.timeReadout->text();
                mainTimeAtFinish = form.timeReadout->text();
            }
        }
        if (form.statusText->text() == "Init." && state != "Connecting\u2026") ++connectingMissed;
        if (state == "Go" && std::count(states.begin(), states.end(), "Go") == 1)
            running.push_back(dash.timeReadout->text().toDouble());
        if ((state == "Go" || state == "result") &&
            std::count(states.begin(), states.end(), "Go") == 1 &&
            (clockTexts.empty() || clockTexts.back() != dash.timeReadout->text()))
            clockTexts.push_back(dash.timeReadout->text());
        // 0-60 mph as timed live, before the facts settle (in Go, or at the finish when the
        // same reading passed 60 mph and 100 km/h).
        if (!dash.sixtyLine->text().isEmpty() && !dash.sixtyLine->text().contains("\u00B1"))
            sixtyLive.push_back(dash.sixtyLine->text());
        topSpeed = std::max(topSpeed, dash.speedReadout->text().toInt());
        // Until the car's second run is well past 100 km/h and its facts would have settled.
        return past100(1, 5s);
    });
    ASSERT_GE(carRuns(), 2u);

    std::vector<QString> expected = {"Connecting\u2026", "Stand still", "Ready", "Go", "result"};
    // The re-arm clears the clock; the next reading of 0 arms it.
    if (walk.rearm) expected.insert(expected.end(), {"Stand still", "Ready", "Go", "result"});
    EXPECT_EQ(states, expected);
    EXPECT_EQ(connectingMissed, 0);

    // On the K-line's pace of readings (140-200 ms) the running clock still shows every tenth
    // to the result, and never goes back. It starts from where the clock stood when the
    // Dash learnt of the start: the first movement is confirmed by the reading after it.
    ASSERT_FALSE(clockTexts.empty());
    EXPECT_EQ(clockTexts.back(), shownAtFinish);
    std::vector<long> tenthsShown;
    for (const QString& text : clockTexts) tenthsShown.push_back(std::lround(text.toDouble() * 10));
    EXPECT_TRUE(std::is_sorted(tenthsShown.begin(), tenthsShown.end()));
    EXPECT_LE(tenthsShown.front(), 4) << "the first tenth shown";
    for (long tenth = tenthsShown.front(); tenth <= tenthsShown.back(); ++tenth)
        EXPECT_TRUE(std::count(tenthsShown.begin(), tenthsShown.end(), tenth) == 1)
            << tenth << " of " << tenthsShown.back();

    // The running clock counted up in tenths to about the shown time.
    ASSERT_GE(running.size(), 10u);
    EXPECT_TRUE(std::is_sorted(running.begin(), running.end()));
    EXPECT_GT(running.back(), 7.0);
    EXPECT_EQ(shownAtFinish, mainTimeAtFinish);  // the time the main readout shows
    EXPECT_LE(running.back(), shownAtFinish.toDouble() + 0.05);

    // The result as the driver reads it once the facts settled.
    EXPECT_EQ(dash.timeReadout->text(), form.timeReadout->text());
    EXPECT_EQ(dash.kindLine->text(), "standing start");
    EXPECT_TRUE(dash.preciseTimeLine->text().startsWith("precise 0-100: "))
        << dash.preciseTimeLine->text().toStdString();
    EXPECT_TRUE(dash.preciseTimeLine->text().contains("\u00B1"));
    EXPECT_EQ(dash.preciseTimeLine->text(), form.preciseTimeLine->text());
    EXPECT_EQ(dash.speedUnit->text(), walk.mph ? "mph" : "km/h");
    if (walk.mph) {
        EXPECT_GE(topSpeed, 75);  // about 130 km/h
        EXPECT_LE(topSpeed, 85);
        ASSERT_FALSE(sixtyLive.empty());
        EXPECT_TRUE(sixtyLive.front().startsWith("0-60 mph: "));
        EXPECT_TRUE(dash.sixtyLine->text().contains("\u00B1"));
    } else {
        EXPECT_GE(topSpeed, 120);
        EXPECT_TRUE(sixtyLive.empty());
        EXPECT_TRUE(dash.sixtyLine->text().isEmpty());
    }

    // Every timed run is kept and listed like any other: the re-armed one too.
    const auto kept = RunsIndex(dir / "runs").load();
    ASSERT_EQ(kept.size(), walk.rearm ? 2u : 1u);
    for (const RunRecord& r : kept) {
        EXPECT_EQ(r.kind, RunKind::standingStart);
        EXPECT_TRUE(r.to100.has_value());
    }
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dash.phaseWord->text(), "Not connected");
}

INSTANTIATE_TEST_SUITE_P(Options, DashWalkTest,
                         ::testing::Values(Walk{"kmh", false, false}, Walk{"kmhRearm", true, false},
                                           Walk{"mph", false, true}, Walk{"mphRearm", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Reset above 100 km/h times a run from the next pass: the main readout says 0.0, the Dash
// that it is no result. Re-arm acts only while the Dash is open.
TEST_F(DashTest, AResetAtSpeedIsAFlyingStartAndNoResult) {
    dash.rearmBox->setChecked(true);  // but the Dash stays closed
    bool resetClicked = false;
    QString mainTime;
    drive([&] {
        if (!resetClicked && car.speedAt(clock.now()) >= 110 && carRuns() == 1) {
            resetClicked = true;
            form.resetButton->click();
        }
        if (resetClicked && mainTime.isEmpty() && form.timeReadout->text() != "0")
            mainTime = form.timeReadout->text();
        return past100(1, 5s);
    });
    EXPECT_EQ(mainTime, "0.0");
    EXPECT_EQ(form.preciseTimeLine->text(), "flying start \u2014 not timed");
    dash.show();
    // The connection has ended: the Dash shows no result as a time, and the second launch was
    // not re-armed, as the Dash was closed.
    EXPECT_EQ(dash.phaseWord->text(), "Not connected");
    EXPECT_TRUE(dash.timeReadout->text().isEmpty() || !dash.timeReadout->text().at(0).isDigit());
    EXPECT_EQ(RunsIndex(dir / "runs").load().size(), 2u);  // the first run, the flying one
}

TEST_F(DashTest, FlyingStartIsShownInPlaceOfATime) {
    form.dashButton->click();
    bool resetClicked = false;
    QString dashTime;
    drive([&] {
        if (!resetClicked && car.speedAt(clock.now()) >= 110) {
            resetClicked = true;
            form.resetButton->click();
        }
        if (resetClicked && shownState() == "result") {
            dashTime = dash.timeReadout->text();
            return true;
        }
        return false;
    });
    EXPECT_EQ(form.timeReadout->text(), "0.0");
    EXPECT_EQ(dashTime, "flying start \u2014 not timed");
}

TEST_F(DashTest, OptionsAreRememberedAndTheKeyboardWorksEveryControl) {
    form.dashButton->click();
    dash.unitSelector->setCurrentText("mph");
    dash.rearmBox->setChecked(true);
    EXPECT_TRUE(form.dashState().rearm());
    EXPECT_TRUE(form.dashState().mph());

    QApplication::setActiveWindow(&dash);
    dash.unitSelector->setFocus();
    const QWidget* order[] = {dash.rearmBox, dash.fullScreenButton, dash.closeButton,
                              dash.unitSelector};
    for (const QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
    }
    // Space ticks the focused box; F11 and the button toggle full screen; Escape leaves full
    // screen first, then closes.
    dash.rearmBox->setFocus();
    QTest::keyClick(dash.rearmBox, Qt::Key_Space);
    EXPECT_FALSE(dash.rearmBox->isChecked());
    QTest::keyClick(dash.rearmBox, Qt::Key_Space);
    EXPECT_TRUE(dash.rearmBox->isChecked());
    QTest::keyClick(&dash, Qt::Key_F11);
    EXPECT_TRUE(dash.isFullScreen());
    QTest::keyClick(dash.rearmBox, Qt::Key_Escape);
    EXPECT_FALSE(dash.isFullScreen());
    EXPECT_TRUE(dash.isVisible());
    dash.fullScreenButton->click();
    EXPECT_TRUE(dash.isFullScreen());
    dash.close();  // left full screen
    // Closed, the Dash re-arms nothing.
    EXPECT_FALSE(form.dashState().rearm());

    // A Dash made later (the next start) reads the options back and shows full screen as it
    // was left; Escape then leaves full screen, and a second Escape closes it.
    DashWindow again(form.dashState(), clock, dir / "quarvel.ini");
    EXPECT_EQ(again.unitSelector->currentText(), "mph");
    EXPECT_TRUE(again.rearmBox->isChecked());
    again.show();
    EXPECT_TRUE(again.isFullScreen());
    QTest::keyClick(&again, Qt::Key_Escape);
    EXPECT_FALSE(again.isFullScreen());
    QTest::keyClick(&again, Qt::Key_Escape);
    EXPECT_FALSE(again.isVisible());
}

// The unit falls silent half way up (ignition off): the Dash says "Link lost" at once, its
// clock stops at the last reading's time and stays there as the clock goes on, and the last
// speed stays in gray.
TEST_F(DashTest, ALostLinkStopsTheClockAndSaysSo) {
    form.dashButton->click();
    car.scenario().silentFrom = Clock::TimePoint{} + 15s;
    QString lastGo;
    pump.step = [&] {
        fireDueTicker();
        if (dash.phaseWord->text() == "Go") lastGo = dash.timeReadout->text();
    };
    form.connectButton->click();  // returns once the link is lost
    pump.step = nullptr;

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(form.statusText->text(), "Link lost.");
    ASSERT_GT(lastGo.toDouble(), 1.0);  // it was mid-launch
    EXPECT_EQ(dash.phaseWord->text(), "Link lost");
    EXPECT_EQ(dash.bannerFrame->palette().color(QPalette::Window),
              DashWindow::colourOf(DashState::Phase::linkLost));
    const QString stopped = dash.timeReadout->text();
    EXPECT_GT(stopped.toDouble(), 1.0);
    EXPECT_LE(stopped.toDouble(), lastGo.toDouble());
    EXPECT_FALSE(dash.tickerDue().has_value());
    for (int i = 0; i < 5; ++i) {
        clock.advance(1s);
        dash.refresh();
        EXPECT_EQ(dash.timeReadout->text(), stopped);
        EXPECT_EQ(dash.phaseWord->text(), "Link lost");
    }
    EXPECT_EQ(dash.speedReadout->text(), form.speedReadout->text());
    EXPECT_GT(dash.speedReadout->text().toInt(), 0);
    const QColor speedColour = dash.speedReadout->palette().color(QPalette::WindowText);
    EXPECT_LT(qGray(speedColour.rgb()), 160)
        << speedColour.name().toStdString();  // gray, not white
}

// The Dash on the screen the test runs on: the offscreen platform's own, or the screens of the
// runs that CTest adds (tests/ui/CMakeLists.txt: 1280x1024 and 1920x1080 at scale 1 and 2,
// named in QUARVEL_TEST_SCREEN as "1280x1024@2").
class DashOnScreen : public DashTest {
protected:
    static QRect freeArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The screen is the one the run was set up for: its size in points is the pixels over the
    // scale.
    static void expectTheScreenAsConfigured() {
        const QByteArray wanted = qgetenv("QUARVEL_TEST_SCREEN");
        if (wanted.isEmpty()) return;
        int w = 0, h = 0, scale = 0;
        ASSERT_EQ(std::sscanf(wanted.constData(), "%dx%d@%d", &w, &h, &scale), 3);
        EXPECT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(w / scale, h / scale));
        EXPECT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), scale);
    }

    // Every text of the Dash is whole on its label, and every control lies within the window.
    static void expectEverythingShown(const DashWindow& shown, const std::string& where) {
        for (const QLabel* label : shown.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                      label->contentsRect().width())
                << where << ": " << label->objectName().toStdString() << " \""
                << label->text().toStdString() << "\" at " << label->font().pixelSize() << " px";
        }
        for (const QWidget* control : shown.findChildren<QWidget*>()) {
            if (!control->isVisible() || control->parentWidget() != &shown) continue;
            EXPECT_TRUE(
                shown.rect().contains(QRect(control->mapTo(&shown, QPoint(0, 0)), control->size())))
                << where << ": " << control->objectName().toStdString();
        }
    }
};

// The Dash opens within the screen's free area, frame and all, at any scale, and beside the
// main window (clear of its Connect button and of the whole window) where a side has room.
TEST_F(DashOnScreen, OpensWithinTheFreeAreaBesideTheMainWindow) {
    expectTheScreenAsConfigured();
    QCoreApplication::processEvents();
    form.dashButton->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dash.isVisible());
    const QRect free = freeArea();
    EXPECT_TRUE(free.contains(dash.frameGeometry()))
        << "free area " << free.width() << "x" << free.height() << ", Dash "
        << dash.frameGeometry().width() << "x" << dash.frameGeometry().height();
    expectEverythingShown(dash, "opened");

    // Room beside the main window: a side of it as large as the Dash's least size, frame and
    // all (the frame as the desktop drew the main window's).
    const QRect mainFrame = form.frameGeometry();
    const QSize least =
        dash.minimumSize().expandedTo(dash.minimumSizeHint()) + (mainFrame.size() - form.size());
    const bool room = free.right() - mainFrame.right() >= least.width() ||
                      mainFrame.left() - free.left() >= least.width() ||
                      free.bottom() - mainFrame.bottom() >= least.height() ||
                      mainFrame.top() - free.top() >= least.height();
    if (room) {
        const QRect connectButton(form.connectButton->mapToGlobal(QPoint(0, 0)),
                                  form.connectButton->size());
        EXPECT_FALSE(dash.frameGeometry().intersects(connectButton));
        EXPECT_FALSE(dash.frameGeometry().intersects(mainFrame))
            << "Dash " << dash.frameGeometry().x() << "," << dash.frameGeometry().y() << " "
            << dash.frameGeometry().width() << "x" << dash.frameGeometry().height()
            << ", main window " << mainFrame.x() << "," << mainFrame.y() << " " << mainFrame.width()
            << "x" << mainFrame.height();
    }
}

// With a three-digit speed, the longest lines and at any scale, every text is whole on its
// label, in a window as opened and full screen.
TEST_F(DashOnScreen, EveryTextFitsItsLabelWindowedAndFullScreen) {
    expectTheScreenAsConfigured();
    struct Case {
        const char* name;
        bool mph;
        std::function<void(DashState&)> feed;
    };
    // A finished run read at `kmh`, its facts settled; with a run before it.
    const auto finished = [](int kmh, RunKind kind) {
        return [=](DashState& state) {
            state.connected();
            state.reading(0, 1000, RunClock{});
            state.reading(140, 3000, RunClock{1200, 2900, RunKind::standingStart});
            state.reset();
            state.reading(0, 4000, RunClock{});
            state.reading(kmh, 16340, RunClock{4100, 16340, kind});
            RunFacts facts;
            facts.kind = kind;
            facts.to100 = PreciseTime{12.238, 0.213};
            facts.to60mph = PreciseTime{11.844, 0.208};
            state.settled(facts);
        };
    };
    const Case cases[] = {
        {"result in km/h", false, finished(187, RunKind::standingStart)},
        {"result in mph", true, finished(255, RunKind::standingStart)},
        {"stopped on the way", false, finished(123, RunKind::stoppedOnTheWay)},
        {"link lost", false,
         [](DashState& state) {
             state.connected();
             state.reading(188, 1000, RunClock{});
             state.linkLost("No answer from the adapter: the cable was pulled out");
         }},
    };
    for (const Case& c : cases) {
        for (const bool fullScreen : {false, true}) {
            const std::string where = std::string(c.name) + (fullScreen ? ", full screen" : "");
            SCOPED_TRACE(where);
            VirtualClock ownClock;
            DashState state;
            c.feed(state);
            DashWindow shown(state, ownClock, {});
            shown.unitSelector->setCurrentText(c.mph ? "mph" : "km/h");
            if (fullScreen) {
                shown.showFullScreen();
            } else {
                shown.showBeside(form);
            }
            QCoreApplication::processEvents();
            ASSERT_TRUE(shown.isVisible());
            if (fullScreen) {
                EXPECT_EQ(shown.geometry(), shown.screen()->geometry());
            } else {
                EXPECT_TRUE(freeArea().contains(shown.frameGeometry()));
            }
            EXPECT_EQ(shown.speedReadout->text().size(), 3);
            if (c.mph) {
                EXPECT_FALSE(shown.sixtyLine->text().isEmpty());
            }
            expectEverythingShown(shown, where);
            shown.close();
        }
    }
}

// Under Wine without its own fonts the desktop's default font comes out as a serif face: with
// the program's font made the application's before the windows are made (as main does), the
// Dash and the Runs window draw their controls in the main window's face and size all the
// same.
TEST_F(DashTest, EveryWindowDrawsItsControlsInTheMainWindowsFont) {
    struct Restore {
        QFont font = QApplication::font();
        ~Restore() { QApplication::setFont(font); }
    } restore;
    QApplication::setFont(QFont("DejaVu Serif", 9));  // the desktop's default, as Wine gave it
    const QFontInfo main(form.connectButton->font());
    const QPushButton before;  // a control in the desktop's default font
    ASSERT_NE(QFontInfo(before.font()).family(), main.family());

    useWindowFont();
    DashState state;
    DashWindow newDash(state, clock, {});
    RunsWindow runs(RunsWindow::Services{
        .runsDirectory = dir / "runs", .settingsFile = {}, .askSavePath = {}, .openFolder = {}});
    for (const QWidget* control : std::initializer_list<const QWidget*>{
             newDash.unitSelector, newDash.rearmBox, newDash.fullScreenButton, newDash.closeButton,
             runs.unitSelector, runs.exportCsvButton, runs.deleteButton, runs.folderButton}) {
        const QFontInfo shown(control->font());
        EXPECT_EQ(shown.family(), main.family()) << control->objectName().toStdString();
        EXPECT_EQ(shown.pixelSize(), main.pixelSize()) << control->objectName().toStdString();
    }
}

TEST_F(DashTest, ClosesWithTheMainWindowAndItsTextsGrowWithIt) {
    form.dashButton->click();
    dash.resize(640, 400);
    const int small = dash.timeReadout->font().pixelSize();
    dash.resize(1280, 800);
    EXPECT_GE(dash.timeReadout->font().pixelSize(), small * 3 / 2);
    EXPECT_GE(dash.preciseTimeLine->font().pixelSize(), 30);  // read from the seat full screen
    form.close();
    EXPECT_FALSE(dash.isVisible());
}

}  // namespace
}  // namespace quarvel::ui
