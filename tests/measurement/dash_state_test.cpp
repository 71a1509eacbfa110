#include "dash/dash_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "estimate/run_timing.h"

namespace quarvel {
namespace {

using Phase = DashState::Phase;
using namespace std::chrono_literals;

// A run as the measurement keeps it: RunState's clock set by the start and finish rules
// (first reading above 0, first of 100 km/h or more) and RunTiming fed every reading, at the
// tick counts given (milliseconds).
class DashStateTest : public ::testing::Test {
protected:
    DashStateTest() { dash.connected(); }

    // One pass that reads `kmh` at tick `tick`; true when the Dash asks for a re-arm.
    bool read(int kmh, std::uint32_t tick) {
        const Clock::TimePoint at = Clock::TimePoint{} + std::chrono::milliseconds{tick};
        timing.reading(SpeedReading{at - 20ms, at, kmh});
        if (kmh > 0 && run.StartTick == 0) run.StartTick = tick;
        if (kmh >= 100 && run.StartTick != 0 && run.StopTick == 0) run.StopTick = tick;
        return dash.reading(kmh, tick, RunClock{run.StartTick, run.StopTick, timing.kind()});
    }
    // What the Reset button does to the clock and the run's readings.
    void reset() {
        run.reset();
        timing.restart();
        dash.reset();
    }
    // A launch from standstill at `from`: 0 km/h, then 12 km/h a second up to 108 km/h,
    // readings every 250 ms. Returns the tick of the last reading.
    std::uint32_t launch(std::uint32_t from) {
        read(0, from);
        std::uint32_t t = from;
        for (int kmh = 3; kmh <= 108; kmh += 3) read(kmh, t += 250);
        return t;
    }

    RunState run;
    RunTiming timing;
    DashState dash;
};

// A launch kept short says how far it got in the driver's unit, until the next Reset; a lost
// link that cut it short says so beside "Link lost".
TEST_F(DashStateTest, ALaunchKeptShortSaysHowFarItGot) {
    struct Case {
        const char* name;
        bool mph;
        ShortRun run;
        bool linkLost;
        const char* text;
    };
    const Case cases[] = {
        {"to 62 mph", true, ShortRun{RunEnd::stoppedShort, 100, PreciseTime{5.412, 0.04}}, false,
         "stopped at 62 mph: 0-60 mph 5.41 s"},
        {"given up at 70", false, ShortRun{RunEnd::stoppedShort, 70, std::nullopt}, false,
         "stopped at 70 km/h"},
        {"link lost at 60", false, ShortRun{RunEnd::cutShort, 60, std::nullopt}, true,
         "cut short at 60 km/h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashState dash;
        dash.setMph(c.mph);
        dash.connected();
        dash.reading(0, 1000, RunClock{});
        dash.reading(30, 1250, RunClock{1250, 0, RunKind::standingStart});
        dash.endedShort(c.run);
        if (c.linkLost) dash.linkLost("No Signal");
        const DashState::View v = dash.view(1500);
        EXPECT_EQ(v.kind, c.text);
        if (c.linkLost) {
            EXPECT_EQ(v.word, "Link lost");
        }
        dash.reset();
        EXPECT_EQ(dash.view(1500).kind, "");
    }
}

TEST_F(DashStateTest, WalksFromStandStillThroughReadyAndGoToTheResult) {
    dash.setMph(true);
    EXPECT_EQ(dash.view(0).phase, Phase::standStill);  // nothing read yet
    read(0, 1000);
    DashState::View v = dash.view(1100);
    EXPECT_EQ(v.phase, Phase::ready);
    EXPECT_EQ(v.word, "Ready");
    EXPECT_EQ(v.speed, "0");
    EXPECT_EQ(v.unit, "mph");

    read(3, 1250);  // the clock starts here
    v = dash.view(1250 + 3399);
    EXPECT_EQ(v.phase, Phase::go);
    EXPECT_EQ(v.time, "3.3");  // a stopwatch: never ahead
    EXPECT_EQ(dash.view(1250 + 3400).time, "3.4");
    EXPECT_TRUE(v.sixty.empty());

    std::uint32_t t = 1250;
    for (int kmh = 6; kmh <= 96; kmh += 3) read(kmh, t += 250);
    EXPECT_TRUE(dash.view(t).sixty.empty());
    read(98, t += 250);                                // past 60 mph (96.56 km/h)
    EXPECT_EQ(dash.view(t).sixty, "0-60 mph: 8.0 s");  // 98 km/h read 8 s after the start
    EXPECT_EQ(dash.view(t).speed, "61");
    read(101, t += 250);  // the finish
    v = dash.view(t + 5000);
    EXPECT_EQ(v.phase, Phase::result);
    EXPECT_EQ(v.word, "Result");
    EXPECT_EQ(v.time, "8.3");  // 8.25 s, rounded as the main readout does
    EXPECT_EQ(v.kind, "standing start");
    EXPECT_TRUE(v.notTimed.empty());
    EXPECT_TRUE(v.precise.empty());  // not settled yet
    EXPECT_EQ(v.hint, "slow down and stop, then press Reset");

    RunFacts facts;
    facts.kind = RunKind::standingStart;
    facts.to100 = PreciseTime{8.876, 0.201};
    facts.to60mph = PreciseTime{8.234, 0.19};
    dash.settled(facts);
    v = dash.view(t + 5000);
    EXPECT_EQ(v.precise, "precise 0-100: 8.88 s \u00B1 0.21");
    EXPECT_EQ(v.sixty, "0-60 mph: 8.23 s \u00B1 0.19");

    dash.disconnected();
    EXPECT_EQ(dash.view(t).phase, Phase::offline);
    EXPECT_EQ(dash.view(t).speed, "");
}

TEST_F(DashStateTest, RunsThatAreNoStandingStartShowWhyInsteadOfATime) {
    // Moving at the first reading (a Reset at speed): the clock runs but nothing is timed.
    read(104, 1000);
    DashState::View v = dash.view(1000);
    EXPECT_EQ(v.phase, Phase::result);  // started and finished in one pass: "0.0" elsewhere
    EXPECT_EQ(v.notTimed, "flying start \u2014 not timed");
    EXPECT_TRUE(v.time.empty());

    reset();
    read(40, 2000);
    v = dash.view(2500);
    EXPECT_EQ(v.phase, Phase::standStill);
    EXPECT_EQ(v.word, "Not timed");
    EXPECT_NE(v.hint.find("flying start"), std::string::npos);
    EXPECT_TRUE(v.time.empty());
    EXPECT_EQ(v.last, "last run: flying start \u2014 not timed");

    // From standstill, but the car stood again before 100 km/h.
    reset();
    read(0, 3000);
    read(10, 3250);
    EXPECT_EQ(dash.view(3250).phase, Phase::go);
    read(0, 3500);
    v = dash.view(3600);
    EXPECT_EQ(v.phase, Phase::standStill);
    EXPECT_NE(v.hint.find("stopped on the way"), std::string::npos);
    std::uint32_t t = 3500;
    for (int kmh = 10; kmh <= 100; kmh += 10) read(kmh, t += 250);
    v = dash.view(t);
    EXPECT_EQ(v.phase, Phase::result);
    EXPECT_EQ(v.notTimed, "stopped on the way \u2014 not timed");
    EXPECT_TRUE(v.time.empty());
}

TEST_F(DashStateTest, ReArmsOnceTheCarHasStoodASecondAfterARun) {
    struct Case {
        const char* name;
        bool rearm;
        std::vector<std::pair<int, std::uint32_t>> after;  // readings after the finish
        int rearmedAt;  // index of the reading that asks for the re-arm; -1: none
    };
    const Case cases[] = {
        {"off", false, {{0, 0}, {0, 500}, {0, 1000}, {0, 3000}}, -1},
        {"a second", true, {{0, 0}, {0, 500}, {0, 999}, {0, 1000}, {0, 1250}}, 3},
        {"moved between", true, {{0, 0}, {2, 400}, {0, 600}, {0, 1500}, {0, 1600}}, 4},
        {"never stood", true, {{60, 0}, {30, 1000}, {5, 2000}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.reset();
        timing.restart();
        dash.connected();
        dash.setRearm(c.rearm);
        const std::uint32_t end = launch(1000) + 2000;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            const bool rearm = read(c.after[i].first, end + c.after[i].second);
            EXPECT_EQ(rearm, int(i) == c.rearmedAt) << i;
        }
    }
}

TEST_F(DashStateTest, AReArmedRunIsTimedLikeOneAfterAReset) {
    dash.setRearm(true);
    std::uint32_t t = launch(1000) + 3000;
    RunFacts first;
    first.kind = RunKind::standingStart;
    first.to100 = PreciseTime{8.7, 0.2};
    EXPECT_FALSE(read(0, t));
    EXPECT_EQ(dash.view(t).hint, "standing: the clock re-arms in a second");
    EXPECT_TRUE(read(0, t + 1000));
    reset();  // what the caller does
    // The first run's facts settle after the Reset: they go to the last run.
    dash.settled(first);
    read(0, t + 1250);
    DashState::View v = dash.view(t + 1250);
    EXPECT_EQ(v.phase, Phase::ready);
    EXPECT_EQ(v.last, "last run: 8.3 s");

    t = launch(t + 1500);
    v = dash.view(t);
    EXPECT_EQ(v.phase, Phase::result);
    EXPECT_EQ(v.kind, "standing start");
    EXPECT_FALSE(v.time.empty());
    // Another second standing re-arms again.
    EXPECT_FALSE(read(0, t + 2000));
    EXPECT_TRUE(read(0, t + 3000));
}

// The running clock tells when it next changes, so that a ticker shows every tenth: at that
// moment the time is one tenth on, a millisecond before it is not.
TEST_F(DashStateTest, TheRunningClockSaysWhenItsNextTenthIsDue) {
    read(0, 1000);
    read(3, 1250);  // the clock starts here
    for (std::uint32_t now = 1250; now < 1250 + 2000; now += 7) {
        const DashState::View v = dash.view(now);
        ASSERT_EQ(v.phase, Phase::go);
        ASSERT_GE(v.nextTenthInMs, 1);
        ASSERT_LE(v.nextTenthInMs, 100);
        const std::uint32_t due = now + static_cast<std::uint32_t>(v.nextTenthInMs);
        EXPECT_EQ(dash.view(due - 1).time, v.time) << now;
        EXPECT_EQ(std::lround(std::stod(dash.view(due).time) * 10),
                  std::lround(std::stod(v.time) * 10) + 1)
            << now;
    }
    EXPECT_EQ(dash.view(1250 + 3399).nextTenthInMs, 1);
    EXPECT_EQ(dash.view(1250 + 3400).nextTenthInMs, 100);
    // Nothing runs in the other phases.
    reset();
    read(0, 5000);
    EXPECT_EQ(dash.view(5000).nextTenthInMs, 0);
}

// What the banner says in each phase: a word for the state, what to do next; never "Stand
// still" or "Ready" while the car moves.
TEST_F(DashStateTest, TheBannerSaysWhatToDoInEachPhase) {
    struct Case {
        const char* name;
        std::function<void()> steps;
        Phase phase;
        const char* word;
        const char* hint;
    };
    const auto finishAt = [this](int kmhAfter, bool rearm) {
        return [=, this] {
            dash.setRearm(rearm);
            read(kmhAfter, launch(1000) + 250);
        };
    };
    const Case cases[] = {
        {"not connected", [this] { dash.disconnected(); }, Phase::offline, "Not connected",
         "Connect in the main window"},
        {"connecting", [this] { dash.connecting(); }, Phase::connecting, "Connecting\u2026",
         "waking the car's unit: a few seconds"},
        {"no speed yet", [] {}, Phase::standStill, "Stand still", "waiting for the speed"},
        {"standing", [this] { read(0, 1000); }, Phase::ready, "Ready",
         "the clock starts as the car moves"},
        {"launching",
         [this] {
             read(0, 1000);
             read(20, 1250);
         },
         Phase::go, "Go", ""},
        {"result at speed", finishAt(110, false), Phase::result, "Result",
         "slow down and stop, then press Reset"},
        {"result standing", finishAt(0, false), Phase::result, "Result",
         "press Reset for the next run"},
        {"result at speed, re-arm", finishAt(110, true), Phase::result, "Result",
         "slow down and stop: the clock re-arms after a second standing"},
        {"result standing, re-arm", finishAt(0, true), Phase::result, "Result",
         "standing: the clock re-arms in a second"},
        {"flying start", [this] { read(60, 1000); }, Phase::standStill, "Not timed",
         "flying start \u2014 not timed: slow down and stop, then press Reset"},
        {"stopped on the way",
         [this] {
             read(0, 1000);
             read(20, 1250);
             read(0, 1500);
         },
         Phase::standStill, "Not timed",
         "stopped on the way \u2014 not timed: press Reset for the next run"},
        {"cleared while moving",
         [this] {
             read(30, 1000);
             reset();
         },
         Phase::standStill, "Stop", "the car moves: stop, and the clock arms as it stands"},
        {"link lost", [this] { dash.linkLost("No Signal"); }, Phase::linkLost, "Link lost",
         "No Signal: connect again in the main window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.reset();
        timing.restart();
        dash = DashState{};
        dash.connected();
        c.steps();
        const DashState::View v = dash.view(30000);
        EXPECT_EQ(v.phase, c.phase);
        EXPECT_EQ(v.word, c.word);
        EXPECT_EQ(v.hint, c.hint);
    }
}

// A Reset while the car creeps: the last reading before it said 0 (the car had just stood),
// but a launch from here would be a flying start, as the run's readings begin at the Reset.
// Ready comes only with a reading of 0 taken after the Reset.
TEST_F(DashStateTest, AfterAResetOnlyAReadingOfZeroSaysReady) {
    read(0, 1000);
    EXPECT_EQ(dash.view(1000).phase, Phase::ready);
    reset();  // the car has begun to creep
    std::uint32_t t = 1000;
    for (int kmh : {1, 2, 2, 1}) {
        EXPECT_NE(dash.view(t + 100).phase, Phase::ready) << t;
        EXPECT_NE(dash.view(t + 100).word, "Ready") << t;
        read(kmh, t += 200);
    }
    const DashState::View v = dash.view(t);
    EXPECT_EQ(v.phase, Phase::standStill);
    EXPECT_NE(v.hint.find("flying start"), std::string::npos) << v.hint;
    EXPECT_EQ(timing.kind(), RunKind::flyingStart);  // as the run is kept

    // The car stands, and a Reset then arms the clock at the next reading of 0.
    read(0, t += 200);
    reset();
    EXPECT_EQ(dash.view(t).phase, Phase::standStill);
    read(0, t += 200);
    EXPECT_EQ(dash.view(t).phase, Phase::ready);
}

// A fault ends the connection mid-launch: the Dash says so, the clock stops at the last
// reading's time and the last speed stays, marked stale; the connection's end keeps that on
// show until the next Connect. The user's own Disconnect says "Not connected".
TEST_F(DashStateTest, ALostLinkStopsTheClockAndSaysSo) {
    read(0, 1000);
    std::uint32_t t = 1000;
    for (int kmh = 5; kmh <= 60; kmh += 5) read(kmh, t += 180);  // started at 1180
    dash.linkLost("No Signal\nThe unit stopped answering.");
    dash.disconnected();  // the connection then ends
    for (std::uint32_t now : {t, t + 1000, t + 60000}) {
        const DashState::View v = dash.view(now);
        EXPECT_EQ(v.phase, Phase::linkLost);
        EXPECT_EQ(v.word, "Link lost");
        EXPECT_EQ(v.hint, "No Signal: connect again in the main window");
        EXPECT_EQ(v.time, "1.9");  // 1980 ms from the start to the last reading
        EXPECT_EQ(v.nextTenthInMs, 0);
        EXPECT_EQ(v.speed, "60");
        EXPECT_TRUE(v.speedStale);
    }
    dash.connecting();
    EXPECT_EQ(dash.view(t).phase, Phase::connecting);
    EXPECT_EQ(dash.view(t).speed, "");
    dash.connected();
    read(0, t += 5000);
    read(30, t += 180);
    dash.disconnected();  // the user's Disconnect
    const DashState::View v = dash.view(t + 1000);
    EXPECT_EQ(v.word, "Not connected");
    EXPECT_TRUE(v.time.empty());
    EXPECT_TRUE(v.speed.empty());
    EXPECT_FALSE(v.speedStale);
}

TEST_F(DashStateTest, SpeedsInMphAreRoundedToWholeMiles) {
    dash.setMph(true);
    const std::pair<int, const char*> cases[] = {{0, "0"}, {1, "1"}, {100, "62"}, {130, "81"}};
    for (const auto& [kmh, mph] : cases) {
        read(kmh, 1000);
        EXPECT_EQ(dash.view(1000).speed, mph) << kmh;
    }
    dash.setMph(false);
    EXPECT_EQ(dash.view(1000).speed, "130");
}

}  // namespace
}  // namespace quarvel
