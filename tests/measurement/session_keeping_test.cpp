// A connection outlives what keeps its user busy: a failed-save box left open, and polling
// that stood still for longer than the unit keeps its session.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "timed_connection.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;

int countLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Readings shown in [from, until).
int readingsBetween(const PassCountingWindow& window, Clock::TimePoint from,
                    Clock::TimePoint until) {
    return static_cast<int>(std::count_if(
        window.speeds.begin(), window.speeds.end(),
        [&](const auto& reading) { return reading.first >= from && reading.first < until; }));
}

// A user who reads every box for 30 s: a modal box holds the program that long; a box that
// does not block stays open that long while the program goes on.
class SlowReader final : public MessageBoxes {
public:
    VirtualClock* clock = nullptr;  // the connection's
    std::vector<std::string> modal;
    std::vector<std::string> notices;
    std::vector<Clock::TimePoint> noticeOpened;

    void showMessage(const std::string&, const std::string& text) override {
        modal.push_back(text);
        clock->advance(30s);
    }
    void showNotice(const std::string&, const std::string& text) override {
        notices.push_back(text);
        noticeOpened.push_back(clock->now());
    }
};

TEST(FailedSaveBox, LeftOpenFor30sTheConnectionPollsOnAndTimesTheNextRun) {
    SlowReader reader;
    RigParts parts;
    parts.boxes = &reader;
    parts.faultyDisk = true;  // full: every save fails
    TimedConnection c(EcuScenario::iso9141(), parts);
    reader.clock = &c.rig.clock;
    c.rig.files.failAt = FaultyFileOperations::Step::write;
    c.rig.files.error = ENOSPC;
    c.window.autoSave = true;
    c.window.passesWanted = 1'000'000;
    c.window.onTime = [&] {
        if (c.window.times.size() == 2) {
            c.window.disconnect = true;
            return;
        }
        // Reset while the car stands before its next run.
        c.rig.pump.at(*c.car.linkUpTime() + c.car.driveCycle().standBefore(1),
                      [&] { c.rig.state->reset(); });
    };

    c.run();

    ASSERT_EQ(c.window.times.size(), 2u) << "the next run was timed";
    EXPECT_TRUE(reader.modal.empty());
    ASSERT_EQ(reader.notices.size(), 2u) << "each failed save said so";
    EXPECT_NE(reader.notices[0].find("measured_values.txt"), std::string::npos);
    // While the first box was up the loop kept polling, several readings a second, and the
    // unit kept its session: it was woken once, at the start.
    const Clock::TimePoint opened = reader.noticeOpened[0];
    EXPECT_GT(readingsBetween(c.window, opened, opened + 30s), 100);
    EXPECT_EQ(countLines(c.rig.log.lines, "-slow-"), 1);
    EXPECT_TRUE(c.car.linkUp());
    for (const TesterTiming& t : c.car.timingsOutside()) ADD_FAILURE() << t.what;
}

struct StandStill {
    const char* name;
    Clock::Duration length;  // how long the loop stood still inside one request's pause
    bool wokenAgain;
};

class PollingStoodStill : public testing::TestWithParam<StandStill> {};

TEST_P(PollingStoodStill, ResumesAndWakesTheUnitAgainQuietlyWhenItsSessionEnded) {
    const StandStill& p = GetParam();
    // The car stands throughout: every reading is 0 km/h, and each one counts.
    EcuScenario car = EcuScenario::iso9141();
    car.drive.firstStand = 60s;
    TimedConnection c(car);
    c.window.passesWanted = 40;
    // Inside the pause of the 10th pass something holds the program (a modal dialog of the
    // desktop, the machine suspended) for the given time.
    bool held = false;
    Clock::TimePoint resumedAt{};
    std::function<void()> watch = [&] {
        if (c.window.passEnds.size() >= 10 && !held) {
            held = true;
            c.rig.clock.advance(p.length);
            resumedAt = c.rig.clock.now();
            return;
        }
        if (!held) c.rig.pump.after(10ms, watch);
    };
    c.rig.pump.after(4s, watch);

    c.run();

    ASSERT_TRUE(held);
    EXPECT_TRUE(c.rig.boxes.shown.empty()) << c.rig.boxes.shown.front().second;
    EXPECT_EQ(c.window.passEnds.size(), 40u);
    EXPECT_EQ(c.window.speeds.size(), 40u) << "every pass read the speed, also after";
    EXPECT_EQ(countLines(c.rig.log.lines, "-slow-"), p.wokenAgain ? 2 : 1);
    EXPECT_EQ(countLines(c.rig.log.lines, "CC"), p.wokenAgain ? 2 : 1);
    EXPECT_GT(readingsBetween(c.window, resumedAt, c.endedAt), 25);
    for (const TesterTiming& t : c.car.timingsOutside()) ADD_FAILURE() << t.what;
}

const StandStill kStandStills[] = {
    {"FourSecondsTheSessionHolds", 4s, false},
    {"EightSecondsPastP3Max", 8s, true},
    {"HalfAMinute", 30s, true},
};

INSTANTIATE_TEST_SUITE_P(Lengths, PollingStoodStill, testing::ValuesIn(kStandStills),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel::test
