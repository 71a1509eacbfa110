#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <thread>

#include "archive/readings_file.h"
#include "archive/runs_index.h"
#include "borrowed_port.h"
#include "link_rows.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "temporary_directory.h"
#include "ui/main_window.h"

// The main window as the program runs it: each connection on a thread of its own, the window
// only showing what the connection posts to it. The connection runs on the virtual clock, as
// fast as the machine allows; the window's thread is held busy or let go by the test.
namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;

Clock::TimePoint at(Clock::Duration sinceStart) {
    return Clock::TimePoint{} + sinceStart;
}

// The information sound, with whether it was ever played off the window's thread (the thread
// that made the recorder).
struct ThreadRecordingSound final : Sound {
    int played = 0;
    bool offWindowThread = false;
    std::thread::id windowThread = std::this_thread::get_id();
    void playAsterisk() override {
        ++played;
        if (std::this_thread::get_id() != windowThread) offWindowThread = true;
    }
};

// Holds the calling thread (the window's) without handling any of its events, as a modal box's
// own loop, a resize or a long reload would hold it, until `done` or a generous real-time
// limit that only a stalled connection reaches.
bool holdUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::yield();
    }
    return true;
}

// Handles the window's events until `done`, within a generous real-time limit.
bool serveUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

class ConnectionThreadTest : public ::testing::TestWithParam<const char*> {
protected:
    ConnectionThreadTest() : car(clock), adapter(clock) {
        // Behind the cable the car stands until 10 s, then gains 12 km/h per second up to
        // 110 km/h; behind the adapter it drives the Demo cycle.
        car.scenario().speed = [](Clock::TimePoint t) {
            const double s = std::chrono::duration<double>(t - at(10s)).count();
            return s <= 0 ? 0.0 : std::min(110.0, 12.0 * s);
        };
        form = std::make_unique<MainWindow>(MainWindowServices{
            .clock = clock,
            .sound = sound,
            .boxes = boxes,
            .links = test::linksOver(
                clock, [this](const std::string&) { return BorrowedPort::of(car); },
                [this](const std::string&) { return BorrowedPort::of(adapter); }),
            .listPorts = [](std::vector<std::string>&) {},
            .valuesFile = dir / "measured_values.txt",
            .runsDirectory = dir / "runs",
            .logsDirectory = dir / "logs",
        });
        form->portSelector->setCurrentIndex(form->portSelector->findText("Demo"));
        form->adapterSelector->setCurrentIndex(form->adapterSelector->findText(GetParam()));
        form->show();
    }

    VirtualClock clock;
    SimulatedCar car;
    SimulatedElm327 adapter;
    ThreadRecordingSound sound;
    test::RecordingMessageBoxes boxes;
    test::TemporaryDirectory dir;
    std::unique_ptr<MainWindow> form;
};

TEST_P(ConnectionThreadTest, TheLinkMeasuresOnWhileTheWindowsThreadIsBusy) {
    form->connectButton->click();  // returns at once: the connection runs on its own thread
    EXPECT_TRUE(form->connectionRunning());
    EXPECT_EQ(form->connectButton->text(), "Disconnect");

    // The window handles nothing, yet the connection wakes the unit and times the run.
    ASSERT_TRUE(holdUntil([&] { return clock.now() >= at(40s); }))
        << "the link stood still while the window's thread was busy";
    // What it measured is waiting for the window, and shows once the window is free.
    ASSERT_TRUE(serveUntil([&] { return form->timeReadout->text() != "0"; }));
    const double shown = form->timeReadout->text().toDouble();
    EXPECT_GE(shown, 7.0);
    EXPECT_LE(shown, 10.0);
    EXPECT_EQ(form->statusWord->text(), "GO");

    form->connectButton->click();                       // Disconnect
    EXPECT_EQ(form->connectButton->text(), "Connect");  // at once
    ASSERT_TRUE(serveUntil([&] { return !form->connectionRunning(); }));
    EXPECT_FALSE(car.isOpen());
    EXPECT_FALSE(adapter.isOpen());
    EXPECT_EQ(form->statusWord->text(), "STOP");
    EXPECT_GE(sound.played, 2);  // connected, finished
    EXPECT_FALSE(sound.offWindowThread) << "the window was called from the connection's thread";
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "measured_values.txt"));
    // Everything of the run is kept by the time the window learns that the connection ended:
    // its readings go to their file as the connection ends (behind the cable the car still
    // does 110 km/h), and its index line is brought up to date with its slip.
    const auto kept = RunsIndex(dir / "runs").load();
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "runs" / readingsFileName(kept.front().file)));
    EXPECT_TRUE(kept.front().slip.has_value());
    // The connection's log, written on the files' thread, holds the whole dialogue by then,
    // each line as the window shows it after its time; the run file names it.
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "logs"))
        logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    QStringList lines;
    const QRegularExpression timed(R"(^ *\d+\.\d{3}  (.*)$)");
    for (const QString& line :
         QString::fromStdString(test::readFileBytes(logs[0])).split("\r\n", Qt::SkipEmptyParts))
        lines.append(timed.match(line).captured(1));
    EXPECT_EQ(lines, form->protocolLog->toPlainText().split('\n'));
    EXPECT_EQ(lines.back(), "Aus");
    const std::string runFile = test::readFileBytes(dir / "runs" / kept.back().file);
    EXPECT_NE(runFile.find("\r\nlog;" + logs[0].filename().string() + "\r\n"), std::string::npos);
}

TEST_P(ConnectionThreadTest, ClosingDuringAConnectionEndsItAndThenCloses) {
    form->connectButton->click();
    ASSERT_TRUE(holdUntil([&] { return clock.now() >= at(15s); }));
    EXPECT_FALSE(form->close());  // refused for now: the connection ends first
    ASSERT_TRUE(serveUntil([&] { return !form->isVisible(); }));
    EXPECT_FALSE(form->connectionRunning());
    EXPECT_FALSE(car.isOpen());
    EXPECT_FALSE(adapter.isOpen());
    EXPECT_EQ(form->protocolLog->toPlainText().split('\n').count("Aus"), 1);
}

INSTANTIATE_TEST_SUITE_P(Links, ConnectionThreadTest, ::testing::Values("K-line cable", "ELM327"),
                         [](const auto& info) {
                             return std::string(info.param[0] == 'K' ? "kLine" : "elm327");
                         });

}  // namespace
}  // namespace quarvel::ui
