#include "estimate/run_timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "estimate/reading_age.h"
#include "estimate/threshold_crossing.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

// A car's speed over time from standstill: flat at 0 until `launch`, then piecewise constant
// acceleration (km/h per second) for the given lengths (seconds).
struct Launch {
    double launch = 1.0;
    std::vector<std::pair<double, double>> phases;  // (length s, km/h per s)

    double speedAt(double t) const {
        double v = 0.0;
        double at = launch;
        if (t <= at) return 0.0;
        for (const auto& [length, accel] : phases) {
            const double d = std::min(t - at, length);
            v += accel * d;
            at += length;
            if (t <= at) break;
        }
        return std::max(v, 0.0);
    }
    // The first moment at or above kmh, to a microsecond.
    double firstAt(double kmh) const {
        double t = launch;
        while (speedAt(t) < kmh) t += 1e-3;
        double low = t - 1e-3;
        while (t - low > 1e-7) {
            const double mid = (low + t) / 2;
            (speedAt(mid) >= kmh ? t : low) = mid;
        }
        return t;
    }
};

// How the unit and the link report it: a reading every `interval` s, the value taken
// `lag` s after the request went out, the answer in `answerAfter` s, truncated or rounded,
// some passes lost.
struct Polling {
    double interval = 0.04;
    double lag = 0.01;
    double answerAfter = 0.012;
    bool rounds = false;
    // A unit that refreshes its value every `refresh` s (0: takes it when asked), the first
    // time at `refreshPhase`: it reports the speed of its last refresh.
    double refresh = 0.0;
    double refreshPhase = 0.0;
    // Each refresh comes up to this much (s, less than half the refresh) early or late, the
    // same for a given refresh in every run: a unit whose task is not run on a steady clock.
    double refreshJitter = 0.0;
    std::function<bool(int kmh, int pass)> lost = [](int, int) { return false; };
    // The answer to this pass reaches the computer this much later (s) than the unit gave it
    // (a Bluetooth link held it up); the next request goes out once it is in.
    std::function<double(int pass)> heldUp = [](int) { return 0.0; };
};

Clock::TimePoint at(double seconds) {
    return Clock::TimePoint{} + std::chrono::duration_cast<Clock::Duration>(Seconds(seconds));
}

// A fixed number in [-1, 1] for each refresh k, scattered as a unit's task is late or early.
double jitter(double k) {
    std::uint64_t z =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(k)) + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// Feeds the readings of one standing start, polled from phase `phase` on, until the run has
// settled (or 60 s).
RunTiming timeRun(const Launch& car, const Polling& polling, double phase) {
    RunTiming timing;
    int pass = 0;
    for (double t = phase; t < 60.0 && !timing.settled(); t += polling.interval, ++pass) {
        double taken = t + polling.lag;
        if (polling.refresh > 0.0) {
            const auto tick = [&](double k) {
                return polling.refreshPhase + k * polling.refresh +
                       polling.refreshJitter * jitter(k);
            };
            double k = std::floor((taken - polling.refreshPhase) / polling.refresh) + 1;
            while (tick(k) > taken) --k;
            taken = tick(k);
        }
        const double v = car.speedAt(taken);
        const int kmh = static_cast<int>(std::floor(v + (polling.rounds ? 0.5 : 0.0)));
        if (polling.lost(kmh, pass)) continue;
        const double held = polling.heldUp(pass);
        timing.reading(SpeedReading{at(t), at(t + polling.answerAfter + held), kmh});
        t += held;
    }
    return timing;
}

const Launch kBrisk{
    1.0, {{0.3, 8.0}, {2.2, 18.0}, {0.3, -3.0}, {1.5, 14.0}, {3.0, 10.0}, {1.0, 6.0}, {2.0, 5.0}}};
const Launch kSoft{1.0, {{0.6, 4.0}, {3.0, 10.0}, {0.4, -2.0}, {3.0, 8.0}, {4.0, 5.5}, {8.0, 3.5}}};
const Launch kSteady{1.0, {{20.0, 10.0}}};
// A hard pull whose speed stands for a quarter of a second at each of three gear changes
// (at 38, 62 and 80 km/h).
const Launch kShifting{1.0,
                       {{0.3, 15.0},
                        {1.2, 28.0},
                        {0.25, 0.0},
                        {1.2, 20.0},
                        {0.25, 0.0},
                        {1.2, 15.0},
                        {0.25, 0.0},
                        {4.0, 8.0}}};

struct Model {
    const char* name;
    Launch car;
    Polling polling;
};

class RunTimingModels : public testing::TestWithParam<Model> {};

// Over many phases between the polling and the car, the precise times come close to the
// car's own, and their margins hold it.
TEST_P(RunTimingModels, PreciseTimesHoldTheCarsOwnWithinTheirMargin) {
    const Model& model = GetParam();
    const double to100 = model.car.firstAt(100.0) - model.car.firstAt(1.0);
    const double to60mph = model.car.firstAt(RunTiming::k60MphInKmh) - model.car.firstAt(1.0);
    int covered = 0;
    double worst = 0.0;
    constexpr int kRuns = 40;
    for (int i = 0; i < kRuns; ++i) {
        const RunTiming timing = timeRun(model.car, model.polling, 0.1 + i * 0.0237);
        ASSERT_TRUE(timing.settled());
        const RunFacts facts = timing.facts();
        ASSERT_EQ(facts.kind, RunKind::standingStart);
        ASSERT_TRUE(facts.to100 && facts.to60mph) << "phase " << i;
        const double error = facts.to100->seconds - to100;
        worst = std::max(worst, std::abs(error));
        if (std::abs(error) <= facts.to100->plusMinus) ++covered;
        EXPECT_LE(std::abs(facts.to60mph->seconds - to60mph), facts.to60mph->plusMinus + 1e-9)
            << "phase " << i;
        EXPECT_GE(facts.topKmh, 100);
    }
    EXPECT_GE(covered, kRuns * 95 / 100);
    // Far finer than a reading interval at each end.
    EXPECT_LT(worst, model.polling.interval * 1.5);
}

Polling kLine() {
    Polling p;
    p.interval = 0.2295;
    p.lag = 0.03;
    p.answerAfter = 0.031;
    return p;
}

Polling rounding() {
    Polling p;
    p.rounds = true;
    return p;
}

Polling losingNearThresholds() {
    Polling p;
    p.lost = [](int kmh, int pass) {
        return ((kmh >= 1 && kmh <= 3) || (kmh >= 94 && kmh <= 103)) && pass % 2 == 0;
    };
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cars, RunTimingModels,
    testing::Values(Model{"brisk", kBrisk, {}}, Model{"soft", kSoft, {}},
                    Model{"steady", kSteady, {}}, Model{"brisk_kline", kBrisk, kLine()},
                    Model{"brisk_rounding", kBrisk, rounding()},
                    Model{"brisk_lost_passes", kBrisk, losingNearThresholds()}),
    [](const testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

// Lost passes around a threshold widen the margin; they do not move the time far.
TEST(RunTimingTest, LostPassesWidenTheMarginWithoutBiasingTheTime) {
    const RunFacts whole = timeRun(kSteady, Polling{}, 0.1).facts();
    const RunFacts gappy = timeRun(kSteady, losingNearThresholds(), 0.1).facts();
    ASSERT_TRUE(whole.to100 && gappy.to100);
    EXPECT_GT(gappy.to100->plusMinus, whole.to100->plusMinus);
    EXPECT_NEAR(gappy.to100->seconds, whole.to100->seconds, gappy.to100->plusMinus);
}

TEST(RunTimingTest, TellsAStandingFromAFlyingStartAndAStopOnTheWay) {
    struct Case {
        const char* name;
        std::vector<int> speeds;
        RunKind kind;
    };
    const Case cases[] = {
        {"standing", {0, 0, 3, 20, 60, 99, 101, 104}, RunKind::standingStart},
        {"flying: moving at the first reading (Reset at speed)",
         {13, 10, 5, 40, 101},
         RunKind::flyingStart},
        {"flying: the first reading is already 100", {104, 106}, RunKind::flyingStart},
        {"stopped on the way", {0, 5, 12, 0, 0, 30, 101}, RunKind::stoppedOnTheWay},
    };
    for (const Case& c : cases) {
        RunTiming timing;
        double t = 0.0;
        for (const int kmh : c.speeds) {
            timing.reading(SpeedReading{at(t), at(t + 0.01), kmh});
            t += 0.25;
        }
        const RunFacts facts = timing.facts();
        EXPECT_EQ(facts.kind, c.kind) << c.name;
        if (c.kind != RunKind::standingStart) {
            EXPECT_FALSE(facts.to100) << c.name;
        }
    }
}

// A unit that reads 3 % low, measured with its correction: the precise 0-100 km/h and 0-60 mph
// are the car's own (the start at 1 km/h as the unit reads it), the run settles past the
// corrected 100 km/h, and the top speed is corrected; a Reset keeps the correction.
TEST(RunTimingTest, TakesTheSpeedCorrectionOfTheRun) {
    constexpr double kFactor = 1.03;
    RunTiming timing;
    timing.setSpeedFactor(kFactor);
    timing.restart();
    for (double t = 0.1; t < 30.0 && !timing.settled(); t += 0.04) {
        const int kmh = static_cast<int>(std::floor(kSteady.speedAt(t + 0.01) / kFactor));
        timing.reading(SpeedReading{at(t), at(t + 0.012), kmh});
    }
    ASSERT_TRUE(timing.settled());
    const RunFacts facts = timing.facts();
    ASSERT_TRUE(facts.to100 && facts.to60mph);
    const double start = kSteady.firstAt(kFactor);
    EXPECT_NEAR(facts.to100->seconds, kSteady.firstAt(100.0) - start, facts.to100->plusMinus);
    EXPECT_NEAR(facts.to60mph->seconds, kSteady.firstAt(RunTiming::k60MphInKmh) - start,
                facts.to60mph->plusMinus);
    EXPECT_LT(facts.to100->plusMinus, 0.1);
    // The readings stop once the corrected 100 km/h is surely passed and the reach is in.
    EXPECT_EQ(facts.topKmh, static_cast<int>(std::lround(timing.readings().back().kmh * kFactor)));
    EXPECT_GE(facts.topKmh, 100);
}

TEST(RunTimingTest, ANewRunForgetsTheLastOne) {
    RunTiming timing = timeRun(kSteady, Polling{}, 0.1);
    ASSERT_TRUE(timing.finished());
    timing.restart();
    EXPECT_FALSE(timing.started());
    EXPECT_FALSE(timing.finished());
    EXPECT_EQ(timing.facts().kind, RunKind::unknown);
}

// A crossing needs a reading surely below and one surely above it; between two such readings
// it lies within their time spans.
TEST(ThresholdCrossingTest, NeedsAReadingOnEitherSide) {
    std::vector<SpeedReading> onlyAbove{{at(0.0), at(0.01), 50}, {at(0.2), at(0.21), 60}};
    EXPECT_FALSE(estimateCrossing(onlyAbove, 1.0, kTruncatedReading));
    std::vector<SpeedReading> onlyBelow{{at(0.0), at(0.01), 0}, {at(0.2), at(0.21), 0}};
    EXPECT_FALSE(estimateCrossing(onlyBelow, 1.0, kTruncatedReading));
    std::vector<SpeedReading> bracket{{at(0.0), at(0.01), 97}, {at(0.2), at(0.21), 103}};
    const auto c = estimateCrossing(bracket, 100.0, kTruncatedReading);
    ASSERT_TRUE(c);
    EXPECT_GE(c->earliest, at(0.0));
    EXPECT_LE(c->latest, at(0.21));
}

// Many readings on one straight line pin a crossing closer than the moment of a unit's value
// is sure: it is given at least kNarrowestHalfWidth either side, around the same middle.
TEST(ThresholdCrossingTest, IsNeverNarrowerThanTheUnitsValueIsSure) {
    // 10 km/h per second, 100 km/h at 1.0051 s, read every 2 ms: the readings alone pin the
    // crossing to about a millisecond.
    std::vector<SpeedReading> line;
    for (int ms = 0; ms <= 2000; ms += 2) {
        const double t = ms / 1000.0;
        line.push_back({at(t), at(t + 0.0002), static_cast<int>(std::floor(89.949 + 10.0 * t))});
    }
    const auto c = estimateCrossing(line, 100.0, kTruncatedReading);
    ASSERT_TRUE(c);
    EXPECT_GE(c->halfWidth(), 5ms - 1us);
    EXPECT_LE(c->earliest, at(1.0051));
    EXPECT_GE(c->latest, at(1.0051));
    EXPECT_NEAR(Seconds(c->estimate() - at(1.0051)).count(), 0.0, 0.002);
}

Polling refreshing(double period, Polling p = {}) {
    p.refresh = period;
    return p;
}

class RefreshingUnitModels : public testing::TestWithParam<Model> {};

// Units that refresh their value every so often, polled faster or slower than that: over
// phases of the polling and of the refresh, the margin holds the car's own time, and the
// error stays within a refresh and a reading interval.
TEST_P(RefreshingUnitModels, PreciseTimesHoldTheCarsOwnWithinTheirMargin) {
    const Model& model = GetParam();
    const double to100 = model.car.firstAt(100.0) - model.car.firstAt(1.0);
    int covered = 0;
    constexpr int kRuns = 20;
    for (int i = 0; i < kRuns; ++i) {
        Polling polling = model.polling;
        polling.refreshPhase = std::fmod(i * 0.0173, std::max(polling.refresh, 1e-3));
        const RunFacts facts = timeRun(model.car, polling, 0.1 + i * 0.0237).facts();
        ASSERT_TRUE(facts.to100) << "phase " << i;
        if (std::abs(facts.to100->seconds - to100) <= facts.to100->plusMinus) ++covered;
        EXPECT_LT(std::abs(facts.to100->seconds - to100), polling.refresh + polling.interval)
            << "phase " << i;
    }
    EXPECT_GE(covered, kRuns * 95 / 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cars, RefreshingUnitModels,
    testing::Values(Model{"brisk_refresh_100ms", kBrisk, refreshing(0.1)},
                    Model{"brisk_refresh_250ms", kBrisk, refreshing(0.25)},
                    Model{"brisk_kline_refresh_250ms", kBrisk, refreshing(0.25, kLine())},
                    Model{"brisk_rounding_refresh_100ms", kBrisk, refreshing(0.1, rounding())}),
    [](const testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

// What a run's readings show of the unit: nothing for one that takes the speed when asked
// (its readings stay as stamped), a refresh at least as long as the unit's where it holds
// its value, and never more than the longest refresh allowed for.
TEST(ReadingAgeTest, LearnsTheRefreshFromTheRun) {
    struct Case {
        const char* name;
        Launch car;
        Polling polling;
        double atLeast;  // s
        double atMost;
    };
    const Case cases[] = {
        {"fresh, polled every 40 ms", kBrisk, {}, 0.0, 0.0},
        {"fresh, soft launch", kSoft, {}, 0.0, 0.0},
        {"fresh, steady", kSteady, {}, 0.0, 0.0},
        {"fresh, on the K-line", kBrisk, kLine(), 0.0, 0.0},
        {"fresh, rounding", kBrisk, rounding(), 0.0, 0.0},
        {"fresh, gear changes in a hard pull", kShifting, {}, 0.0, 0.0},
        {"refresh 250 ms, gear changes in a hard pull", kShifting, refreshing(0.25), 0.25, 0.25},
        {"refresh 100 ms", kBrisk, refreshing(0.1), 0.1, 0.25},
        {"refresh 250 ms", kBrisk, refreshing(0.25), 0.25, 0.25},
        {"refresh 250 ms, soft launch", kSoft, refreshing(0.25), 0.25, 0.25},
    };
    for (const Case& c : cases) {
        for (const double phase : {0.1, 0.1237, 0.1711}) {
            Polling polling = c.polling;
            polling.refreshPhase = phase / 3;
            const std::vector<SpeedReading> run = timeRun(c.car, polling, phase).readings();
            const double period = Seconds(learnUnitRefresh(run).period).count();
            EXPECT_GE(period, c.atLeast - 1e-9) << c.name << ", phase " << phase;
            EXPECT_LE(period, c.atMost + 1e-9) << c.name << ", phase " << phase;
        }
    }
}

// The widening moves a reading's earliest moment back by the refresh, but never to before the
// last reading with another value, and leaves its latest moment and its speed alone.
TEST(ReadingAgeTest, WidensEachReadingBackToTheLastChangeAtMost) {
    const std::vector<SpeedReading> run{{at(0.00), at(0.01), 10}, {at(0.04), at(0.05), 11},
                                        {at(0.08), at(0.09), 11}, {at(0.12), at(0.13), 11},
                                        {at(0.16), at(0.17), 14}, {at(0.20), at(0.21), 14}};
    UnitRefresh refresh;
    refresh.period = 100ms;
    const std::vector<SpeedReading> taken = readingsAsTaken(run, refresh);
    ASSERT_EQ(taken.size(), run.size());
    const double expectedEarliest[] = {-0.10, 0.00, 0.00, 0.02, 0.12, 0.12};
    for (std::size_t i = 0; i < run.size(); ++i) {
        EXPECT_NEAR(Seconds(taken[i].earliest - at(0.0)).count(), expectedEarliest[i], 1e-9)
            << "reading " << i;
        EXPECT_EQ(taken[i].latest, run[i].latest);
        EXPECT_EQ(taken[i].kmh, run[i].kmh);
    }
    // No refresh learnt: the readings as stamped.
    const std::vector<SpeedReading> fresh = readingsAsTaken(run, UnitRefresh{});
    for (std::size_t i = 0; i < run.size(); ++i) EXPECT_EQ(fresh[i].earliest, run[i].earliest);
}

// Where the run pins the unit's refresh ticks, a reading's span runs from the last tick surely
// before its request to the last one that may be before its answer, each with its slack
// (2 ms, 1 ms a second from the middle, a step of the period a tick), and never wider than
// the widening by the refresh.
TEST(ReadingAgeTest, NarrowsEachReadingToTheTicksThatMayHaveGivenIt) {
    struct Case {
        const char* name;
        double request, answer;  // s
        double earliest, latest;
    };
    constexpr double kSlack = 0.002;
    const auto slack = [&](double t) { return kSlack + t * 0.001 + t * 10 * 0.00001; };
    const Case cases[] = {
        {"no tick between request and answer", 0.130, 0.145, 0.100 - slack(0.130),
         0.100 + slack(0.145)},
        {"a tick between them", 0.190, 0.205, 0.100 - slack(0.190), 0.200 + slack(0.205)},
        {"a tick just before the request", 0.201, 0.216, 0.100 - slack(0.201),
         0.200 + slack(0.216)},
        {"a tick just after the answer", 0.170, 0.199, 0.100 - slack(0.170), 0.199},
    };
    UnitRefresh refresh;
    refresh.period = 120ms;
    refresh.ticks.reference = at(0.0);
    refresh.ticks.grids = {{100.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        const std::vector<SpeedReading> run{{at(c.request), at(c.answer), 40}};
        const std::vector<SpeedReading> taken = readingsAsTaken(run, refresh);
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_NEAR(Seconds(taken[0].earliest - at(0.0)).count(), c.earliest, 1e-6) << c.name;
        EXPECT_NEAR(Seconds(taken[0].latest - at(0.0)).count(), c.latest, 1e-6) << c.name;
    }
    // A refresh shorter than the tick grid allows: the widening by it is narrower, and stays.
    refresh.period = 20ms;
    const std::vector<SpeedReading> run{{at(0.190), at(0.205), 40}};
    EXPECT_NEAR(Seconds(readingsAsTaken(run, refresh)[0].earliest - at(0.0)).count(), 0.170, 1e-6);
}

// A unit refreshing every 100 ms on a steady clock, read every 40 ms: its changes pin the
// ticks, and the margin shrinks from about 0.15 s to at most 0.12 s on average while it still
// holds the car's own time. One whose refreshes come up to 30 ms early or late shows the same
// signs of a refreshing unit, but its changes agree on no grid: its readings keep the whole
// widening by the refresh.
TEST(ReadingAgeTest, PinsTheTicksOfASteadyRefreshOnly) {
    // The Demo car's gears.
    const Launch demo{1.0,
                      {{0.3, 8.0},
                       {2.2, 18.0},
                       {0.3, -3.0},
                       {1.5, 14.0},
                       {1.2, 11.5},
                       {0.35, -3.0},
                       {1.5, 9.0},
                       {1.8, 7.5},
                       {1.0, 6.0},
                       {0.4, -3.0},
                       {2.5, 5.0}}};
    const double to100 = demo.firstAt(100.0) - demo.firstAt(1.0);
    constexpr int kRuns = 20;
    double margins = 0.0;
    int covered = 0;
    for (int i = 0; i < kRuns; ++i) {
        // Read about every 40 ms: the polling does not keep step with the unit's clock, so
        // the changes fall at every place between two requests over the run.
        Polling steady = refreshing(0.1);
        steady.interval = 0.0398;
        steady.refreshPhase = std::fmod(i * 0.0173, 0.1);
        const RunTiming timing = timeRun(demo, steady, 0.1 + i * 0.0237);
        const std::vector<SpeedReading> run = timing.readings();
        EXPECT_FALSE(learnUnitRefresh(run).ticks.grids.empty()) << "phase " << i;
        const RunFacts facts = timing.facts();
        ASSERT_TRUE(facts.to100) << "phase " << i;
        margins += facts.to100->plusMinus;
        if (std::abs(facts.to100->seconds - to100) <= facts.to100->plusMinus) ++covered;

        Polling unsteady = steady;
        unsteady.refreshJitter = 0.03;
        const std::vector<SpeedReading> jittery =
            timeRun(demo, unsteady, 0.1 + i * 0.0237).readings();
        UnitRefresh refresh = learnUnitRefresh(jittery);
        EXPECT_GT(refresh.period, 0ms) << "phase " << i;
        EXPECT_TRUE(refresh.ticks.grids.empty()) << "phase " << i;
        const std::vector<SpeedReading> taken = readingsAsTaken(jittery, refresh);
        refresh.ticks = {};
        const std::vector<SpeedReading> widened = readingsAsTaken(jittery, refresh);
        for (std::size_t r = 0; r < taken.size(); ++r) {
            EXPECT_EQ(taken[r].earliest, widened[r].earliest) << "phase " << i << ", " << r;
            EXPECT_EQ(taken[r].latest, widened[r].latest) << "phase " << i << ", " << r;
        }
    }
    EXPECT_LE(margins / kRuns, 0.12);
    EXPECT_GE(covered, kRuns * 95 / 100);
}

// Where the readings are few at the start, the estimate leans on what the run shows besides
// them: an answer held up on its way was taken when it was asked, and a unit that refreshes its
// value seldom shows the car's gain in its next values. Over phases of the polling, with the
// answer to the first request after the launch held up 0.35 s, or a unit refreshing every
// 250 ms: the margin holds the car's own time and the error stays within 130 ms (taking the
// middle of what the readings allow, a held answer over the start is off by up to 0.2 s).
TEST(RunTimingTest, FewReadingsAtTheStartLeanOnTheirRequestsAndTheCarsGain) {
    struct Case {
        const char* name;
        Polling polling;
    };
    const Case cases[] = {{"held up at the launch", {}}, {"refresh 250 ms", refreshing(0.25)}};
    const double to100 = kBrisk.firstAt(100.0) - kBrisk.firstAt(1.0);
    for (const Case& c : cases) {
        for (int i = 0; i < 20; ++i) {
            const double phase = 0.1 + i * 0.0237;
            Polling polling = c.polling;
            polling.refreshPhase = std::fmod(i * 0.0173, std::max(polling.refresh, 1e-3));
            if (polling.refresh == 0.0) {
                // The pass whose request goes out last before the car passes 1 km/h.
                const int heldPass =
                    static_cast<int>(std::floor((kBrisk.firstAt(1.0) - phase) / polling.interval));
                polling.heldUp = [heldPass](int pass) { return pass == heldPass ? 0.35 : 0.0; };
            }
            const RunFacts facts = timeRun(kBrisk, polling, phase).facts();
            ASSERT_TRUE(facts.to100) << c.name << ", phase " << i;
            const double error = facts.to100->seconds - to100;
            EXPECT_LE(std::abs(error), facts.to100->plusMinus) << c.name << ", phase " << i;
            EXPECT_LE(std::abs(error), 0.130) << c.name << ", phase " << i;
        }
    }
}

// A reading whose answer took far longer than the run's answers usually do is taken to be
// from within twice the usual answer time of its request; the others stay as taken.
TEST(ReadingAgeTest, TakesAHeldUpAnswerToBeFromNearItsRequest) {
    std::vector<SpeedReading> run;
    for (int i = 0; i < 12; ++i) {
        const double t = i * 0.04;
        run.push_back({at(t), at(t + (i == 5 ? 0.3 : 0.01)), i});
    }
    const std::vector<SpeedReading> likely = readingsAsLikely(run, UnitRefresh{});
    ASSERT_EQ(likely.size(), run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        EXPECT_EQ(likely[i].earliest, run[i].earliest) << "reading " << i;
        EXPECT_EQ(likely[i].kmh, run[i].kmh) << "reading " << i;
        const double latest = i == 5 ? 0.2 + 0.02 : Seconds(run[i].latest - at(0.0)).count();
        EXPECT_NEAR(Seconds(likely[i].latest - at(0.0)).count(), latest, 1e-9) << "reading " << i;
    }
    // Without a held answer, and where the refresh widens the readings: as readingsAsTaken.
    run[5].latest = run[5].earliest + 10ms;
    UnitRefresh refresh;
    refresh.period = 100ms;
    const std::vector<SpeedReading> taken = readingsAsTaken(run, refresh);
    const std::vector<SpeedReading> likelyWidened = readingsAsLikely(run, refresh);
    for (std::size_t i = 0; i < run.size(); ++i) {
        EXPECT_EQ(likelyWidened[i].earliest, taken[i].earliest) << "reading " << i;
        EXPECT_EQ(likelyWidened[i].latest, taken[i].latest) << "reading " << i;
    }
}

// The car's likely gain at a threshold comes from the first reading of each value near it,
// a factor of two either side; too little to go by gives none.
TEST(ThresholdCrossingTest, TakesTheLikelyGainFromTheReadingsNearTheThreshold) {
    struct Case {
        const char* name;
        std::vector<SpeedReading> readings;
        double threshold;
        std::optional<double> gain;  // km/h per second
    };
    // 0 until 1.0 s, then 12 km/h a second, read every 40 ms (each value repeats).
    std::vector<SpeedReading> launch;
    for (int i = 0; i < 60; ++i) {
        const double t = i * 0.04;
        const double v = std::max(0.0, 12.0 * (t - 1.0));
        launch.push_back({at(t), at(t + 0.01), static_cast<int>(std::floor(v))});
    }
    // A unit that refreshes every 250 ms, at 20 km/h a second: 1, then 6, then 11.
    const std::vector<SpeedReading> refreshing{{at(0.00), at(0.01), 0}, {at(0.20), at(0.21), 1},
                                               {at(0.24), at(0.25), 1}, {at(0.45), at(0.46), 6},
                                               {at(0.49), at(0.50), 6}, {at(0.70), at(0.71), 11}};
    const Case cases[] = {
        {"a launch read every 40 ms", launch, 1.0, 12.0},
        {"a unit refreshing every 250 ms", refreshing, 1.0, 20.0},
        {"only zeros and one value", {{at(0.0), at(0.01), 0}, {at(0.04), at(0.05), 1}}, 1.0, {}},
        {"two values 40 ms apart", {{at(0.0), at(0.01), 1}, {at(0.04), at(0.05), 2}}, 1.0, {}},
        {"values far from the threshold", launch, 40.0, {}},
    };
    for (const Case& c : cases) {
        const auto gains = likelyGains(c.readings, c.threshold);
        ASSERT_EQ(gains.has_value(), c.gain.has_value()) << c.name;
        if (!gains) continue;
        EXPECT_NEAR(gains->slowest, *c.gain / 2, *c.gain * 0.1) << c.name;
        EXPECT_NEAR(gains->fastest, *c.gain * 2, *c.gain * 0.4) << c.name;
    }
}

// The estimate is the middle of the likely part within the sure interval, and the margin
// reaches both ends of the sure interval from it.
TEST(ThresholdCrossingTest, EstimatesFromTheLikelyPartWithinTheSureInterval) {
    struct Case {
        const char* name;
        double likelyFrom, likelyTo;  // s; the sure interval is 0..0.4 s
        double estimate, halfWidth;
    };
    const Case cases[] = {
        {"nothing narrows it", 0.0, 0.4, 0.2, 0.2}, {"likely early", 0.0, 0.1, 0.05, 0.35},
        {"likely late", 0.3, 0.4, 0.35, 0.35},      {"likely reaches beyond", 0.3, 0.6, 0.35, 0.35},
        {"likely after it", 0.5, 0.6, 0.4, 0.4},    {"likely before it", -0.3, -0.1, 0.0, 0.4},
    };
    const Crossing sure = Crossing::between(at(0.0), at(0.4));
    for (const Case& c : cases) {
        const Crossing crossing =
            sure.likelyWithin(Crossing::between(at(c.likelyFrom), at(c.likelyTo)));
        EXPECT_EQ(crossing.earliest, sure.earliest) << c.name;
        EXPECT_EQ(crossing.latest, sure.latest) << c.name;
        EXPECT_NEAR(Seconds(crossing.estimate() - at(0.0)).count(), c.estimate, 1e-9) << c.name;
        EXPECT_NEAR(Seconds(crossing.halfWidth()).count(), c.halfWidth, 1e-9) << c.name;
    }
}

// A stall in the readings at a threshold (the loop held for 8 s by a modal dialog at 50 km/h,
// the next reading 110 km/h) leaves no straight line to draw: no precise time, never a narrow
// margin over the stale reading. A gap the polling has anyway stays a precise time.
TEST(RunTimingTest, AStallAtAThresholdGivesNoPreciseTime) {
    struct Case {
        const char* name;
        double stallAt;  // s; the steady car passes 1 km/h at 1.1 s and 100 km/h at 11 s
        double stall;    // s without a reading
        bool precise;
    };
    const Case cases[] = {
        {"8 s stall across 100 km/h", 6.0, 8.0, false},
        {"8 s stall across 1 km/h", 0.5, 8.0, false},
        {"2.5 s stall across 100 km/h", 9.5, 2.5, false},
        {"a 1 s gap across 100 km/h", 10.5, 1.0, true},
        {"8 s stall after the finish", 11.3, 8.0, true},
    };
    for (const Case& c : cases) {
        RunTiming timing;
        for (double t = 0.1; t < 30.0 && !timing.settled(); t += 0.04) {
            if (t >= c.stallAt && t < c.stallAt + c.stall) continue;
            const int kmh = static_cast<int>(kSteady.speedAt(t + 0.01));
            timing.reading(SpeedReading{at(t), at(t + 0.012), kmh});
        }
        const RunFacts facts = timing.facts();
        EXPECT_EQ(facts.kind, RunKind::standingStart) << c.name;
        EXPECT_EQ(facts.to100.has_value(), c.precise) << c.name;
        if (facts.to100) {
            const double truth = kSteady.firstAt(100.0) - kSteady.firstAt(1.0);
            EXPECT_LE(std::abs(facts.to100->seconds - truth), facts.to100->plusMinus) << c.name;
        }
    }
    // A reading stamped across the stall (the answer read only after it) is no fresher.
    std::vector<SpeedReading> late{{at(0.0), at(0.01), 50},
                                   {at(0.04), at(8.05), 55},
                                   {at(8.1), at(8.11), 110},
                                   {at(8.14), at(8.15), 110}};
    EXPECT_FALSE(estimateCrossing(late, 100.0, kTruncatedReading));
}

}  // namespace
}  // namespace quarvel
