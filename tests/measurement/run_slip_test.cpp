#include "estimate/run_slip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {
namespace {

using Seconds = std::chrono::duration<double>;

Clock::TimePoint at(double seconds) {
    return Clock::TimePoint{} + std::chrono::duration_cast<Clock::Duration>(Seconds(seconds));
}

// A car's true speed (km/h) over time: `initial` until `launch`, then phases of constant
// acceleration (length s, km/h per s), never below 0; after the last phase it holds still.
struct Car {
    double initial = 0.0;
    double launch = 1.0;
    std::vector<std::pair<double, double>> phases;

    double speedAt(double t) const {
        double v = initial;
        double from = launch;
        if (t <= from) return v;
        for (const auto& [length, accel] : phases) {
            v = std::max(0.0, v + accel * std::min(t - from, length));
            from += length;
            if (t <= from) break;
        }
        return v;
    }
    double end() const {
        double t = launch;
        for (const auto& phase : phases) t += phase.first;
        return t;
    }
};

// What the car truly did, worked out on a fine grid from its speed.
class Truth {
public:
    static constexpr double kStep = 1e-4;

    explicit Truth(const Car& car) : m_car(car) {}

    double speed(double t) const { return m_car.speedAt(t); }

    std::optional<double> firstReaching(double kmh, double from = 0.0) const {
        for (double t = from; t < m_car.end() + 1; t += kStep)
            if (speed(t) >= kmh) return t;
        return std::nullopt;
    }
    // Seconds from `from` until the car has covered `metres` more.
    std::optional<double> covering(double metres, double from) const {
        double d = 0.0;
        for (double t = from; t < m_car.end() + 1; t += kStep) {
            d += speed(t + kStep / 2) / 3.6 * kStep;
            if (d >= metres) return t + kStep - from;
        }
        return std::nullopt;
    }
    double distance(double from, double to) const {
        double d = 0.0;
        for (double t = from; t < to; t += kStep) d += speed(t + kStep / 2) / 3.6 * kStep;
        return d;
    }
    // The last moment at or above kmh before `before`, and the moment after it the speed fell
    // below 1 km/h.
    std::optional<std::pair<double, double>> braking(double kmh) const {
        const double stop = m_car.end() + 0.5;
        double last = -1.0;
        for (double t = m_car.launch; t < stop; t += kStep)
            if (speed(t) >= kmh) last = t;
        if (last < 0) return std::nullopt;
        for (double t = last; t < stop; t += kStep)
            if (speed(t) < 1.0) return std::pair{last, t};
        return std::nullopt;
    }

private:
    Car m_car;
};

// The unit's readings of the car: one every `interval` s, the value taken `lag` s after the
// request went out and read `scale` times its truth, the answer in `answer` s; truncated or
// rounded. Polled until the car has stood for a while.
std::vector<SpeedReading> readingsOf(const Car& car, double interval, bool rounds,
                                     double scale = 1.0, double lag = 0.01, double answer = 0.02,
                                     double phase = 0.013) {
    std::vector<SpeedReading> readings;
    int zerosAfter = 0;
    for (double t = phase; t < car.end() + 5; t += interval) {
        const double v = car.speedAt(t + lag) * scale;
        const int kmh = static_cast<int>(std::floor(v + (rounds ? 0.5 : 0.0)));
        readings.push_back(SpeedReading{at(t), at(t + answer), kmh});
        if (t > car.launch && kmh == 0 && ++zerosAfter >= 2) break;
    }
    return readings;
}

// A run of a fast car: 0-200 km/h and more, then braking to a stop.
const Car kFast{
    0.0,
    1.0,
    {{3.0, 33.0}, {0.3, -4.0}, {4.0, 16.0}, {0.3, -3.0}, {6.0, 9.0}, {0.5, 0.0}, {6.5, -34.0}}};
// Up to 100, a lift to 95 between 80 and 120, on to 130 and a stop.
const Car kLift{0.0, 1.0, {{5.0, 20.0}, {0.5, -10.0}, {3.0, 12.0}, {1.0, 0.0}, {6.0, -25.0}}};
// 0-150 and a stop: never 200.
const Car kNever200{0.0, 1.0, {{5.0, 20.0}, {8.0, 6.25}, {6.5, -25.0}}};
// 0-120, 4 s at 120 and a stop within about 330 m: no 1/4 mile.
const Car kShort{0.0, 1.0, {{6.0, 20.0}, {4.0, 0.0}, {5.5, -22.0}}};
// A stop on the way at 30 km/h, then 0-135 and a stop.
const Car kStopAndGo{0.0, 1.0, {{2.0, 15.0}, {1.0, -30.0}, {0.5, 0.0}, {9.0, 15.0}, {6.0, -25.0}}};
// A Reset at 60 km/h: a flying start, on to 130 and a stop.
const Car kFlying{60.0, 0.5, {{7.0, 10.0}, {7.0, -20.0}}};

struct Profile {
    const char* name;
    Car car;
    SlipSettings settings;
    double scale;  // the unit reads this times the truth
    double interval;
    bool rounds;
    std::vector<SlipMeasure> absent;
    // Reached only as the unit reads it (a top of exactly the upper speed): the ± reaches
    // over the time the car may have taken to it under the other meaning, however long.
    std::vector<SlipMeasure> onlyAsRead = {};
};

std::optional<double> truthOf(SlipMeasure m, const Truth& truth, const SlipSettings& s) {
    const auto start = truth.firstReaching(1.0);
    if (!start) return std::nullopt;
    const double rollout = s.rollout ? *truth.covering(kRolloutMetres, *start) : 0.0;
    auto sprint = [&](double kmh, bool rollsOut) -> std::optional<double> {
        const auto end = truth.firstReaching(kmh);
        if (!end) return std::nullopt;
        return *end - *start - (rollsOut ? rollout : 0.0);
    };
    auto rolling = [&](double low, double high) -> std::optional<double> {
        const auto a = truth.firstReaching(low);
        const auto b = truth.firstReaching(high);
        if (!a || !b) return std::nullopt;
        return *b - *a;
    };
    auto distance = [&](double metres) -> std::optional<double> {
        const auto t = truth.covering(metres + (s.rollout ? kRolloutMetres : 0.0), *start);
        if (!t) return std::nullopt;
        return *t - rollout;
    };
    switch (m) {
        case SlipMeasure::to60mph:
            return sprint(96.56064, s.rollout);
        case SlipMeasure::to100kmh:
            return sprint(100, false);
        case SlipMeasure::to200kmh:
            return sprint(200, false);
        case SlipMeasure::from80to120kmh:
            return rolling(80, 120);
        case SlipMeasure::from100to200kmh:
            return rolling(100, 200);
        case SlipMeasure::feet60:
            return distance(18.288);
        case SlipMeasure::metres100:
            return distance(100);
        case SlipMeasure::eighthMile:
            return distance(201.168);
        case SlipMeasure::quarterMile:
            return distance(402.336);
        case SlipMeasure::braking100to0: {
            const auto b = truth.braking(100.0);
            if (!b) return std::nullopt;
            return b->second - b->first;
        }
    }
    return std::nullopt;
}

// Every measure of every profile against the truth: present where the car did it, within its
// ± of the true value, and empty where it did not.
TEST(RunSlip, EachCarProfileAgainstItsTruth) {
    const Profile profiles[] = {
        {"fast car on CAN", kFast, {}, 1.0, 0.05, false, {}},
        {"fast car on the K-line, rounding unit", kFast, {}, 1.0, 0.25, true, {}},
        {"fast car with the rollout", kFast, {0.0, true}, 1.0, 0.05, false, {}},
        {"unit reading 4 % low, corrected", kFast, {4.0, false}, 1.0 / 1.04, 0.05, false, {}},
        {"a lift between 80 and 120",
         kLift,
         {},
         1.0,
         0.05,
         false,
         {SlipMeasure::from80to120kmh, SlipMeasure::to200kmh, SlipMeasure::from100to200kmh,
          SlipMeasure::quarterMile}},
        {"never 200",
         kNever200,
         {},
         1.0,
         0.1,
         false,
         {SlipMeasure::to200kmh, SlipMeasure::from100to200kmh}},
        // Its top is exactly 120 km/h: 80-120 km/h is reached, if only as the unit reads it.
        {"a stop before the 1/4 mile",
         kShort,
         {},
         1.0,
         0.05,
         false,
         {SlipMeasure::to200kmh, SlipMeasure::from100to200kmh, SlipMeasure::quarterMile},
         {SlipMeasure::from80to120kmh}},
        {"a flying start",
         kFlying,
         {},
         1.0,
         0.05,
         false,
         {SlipMeasure::to60mph, SlipMeasure::to100kmh, SlipMeasure::to200kmh,
          SlipMeasure::from100to200kmh, SlipMeasure::feet60, SlipMeasure::metres100,
          SlipMeasure::eighthMile, SlipMeasure::quarterMile}},
    };
    for (const Profile& p : profiles) {
        SCOPED_TRACE(p.name);
        const auto readings = readingsOf(p.car, p.interval, p.rounds, p.scale);
        const Slip slip = computeSlip(readings, p.settings);
        const Truth truth(p.car);
        for (std::size_t i = 0; i < kSlipMeasures; ++i) {
            const auto m = static_cast<SlipMeasure>(i);
            SCOPED_TRACE(slipMeasureName(m));
            const bool absent = std::find(p.absent.begin(), p.absent.end(), m) != p.absent.end();
            if (absent) {
                EXPECT_FALSE(slip[m].time);
                continue;
            }
            const std::optional<double> expected = truthOf(m, truth, p.settings);
            ASSERT_TRUE(expected);
            ASSERT_TRUE(slip[m].time);
            EXPECT_NEAR(slip[m].time->seconds, *expected, slip[m].time->plusMinus);
            EXPECT_GT(slip[m].time->plusMinus, 0.0);
            const bool onlyAsRead =
                std::find(p.onlyAsRead.begin(), p.onlyAsRead.end(), m) != p.onlyAsRead.end();
            if (!onlyAsRead) {
                EXPECT_LT(slip[m].time->plusMinus, p.interval * 2);
            }
        }
        // The speed at each distance's line against the car's own there: within its ± and
        // within 1.5 km/h (the reading before the line lies several km/h below it early on).
        const auto start = truth.firstReaching(1.0);
        for (const SlipMeasure m : {SlipMeasure::feet60, SlipMeasure::metres100,
                                    SlipMeasure::eighthMile, SlipMeasure::quarterMile}) {
            const SlipLine& line = slip[m];
            if (!line.time) continue;
            SCOPED_TRACE(slipMeasureName(m));
            const auto reached = truth.covering(
                slipMeasureRow(m).metres + (p.settings.rollout ? kRolloutMetres : 0.0), *start);
            ASSERT_TRUE(reached && line.speedKmh && line.speedPlusMinus);
            EXPECT_NEAR(*line.speedKmh, truth.speed(*start + *reached), *line.speedPlusMinus);
            EXPECT_NEAR(*line.speedKmh, truth.speed(*start + *reached), 1.5);
            EXPECT_GT(*line.speedPlusMinus, 0.0);
        }
        // The braking distance against the car's own integral.
        if (const auto b = truth.braking(100.0)) {
            const auto& line = slip[SlipMeasure::braking100to0];
            ASSERT_TRUE(line.distanceM && line.distancePlusMinus);
            EXPECT_NEAR(*line.distanceM, truth.distance(b->first, b->second),
                        *line.distancePlusMinus);
        }
    }
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// A fresh unit read every 10 ms, its value taken between the request and the answer 4 ms
// later. Each distance's ± allows for a km/h of doubt in every reading, which adds up over
// the run to tens of milliseconds; the time itself stays within a few milliseconds of the
// truth at 60 ft, with and without the rollout, so that a foot of rollout left out or taken
// twice (about 16 ms at 60 ft) or a line drawn short (18.0 m: 15 ms) shows.
TEST(RunSlip, DistancesOfADenseRunToTheMillisecond) {
    for (const bool rollout : {false, true}) {
        SCOPED_TRACE(rollout ? "rollout" : "no rollout");
        const SlipSettings settings{0.0, rollout};
        std::vector<SpeedReading> readings;
        for (double t = 0.013; t < kFast.end() + 1; t += 0.01) {
            const int kmh = static_cast<int>(std::floor(kFast.speedAt(t + 0.002)));
            readings.push_back(SpeedReading{at(t), at(t + 0.004), kmh});
        }
        const Slip slip = computeSlip(readings, settings);
        const Truth truth(kFast);
        for (const SlipMeasure m : {SlipMeasure::feet60, SlipMeasure::metres100,
                                    SlipMeasure::eighthMile, SlipMeasure::quarterMile}) {
            SCOPED_TRACE(slipMeasureName(m));
            const auto expected = truthOf(m, truth, settings);
            ASSERT_TRUE(expected && slip[m].time);
            EXPECT_NEAR(slip[m].time->seconds, *expected, slip[m].time->plusMinus);
            if (m == SlipMeasure::feet60) {
                EXPECT_NEAR(slip[m].time->seconds, *expected, 0.005);
            }
        }
    }
}

}  // namespace
}  // namespace quarvel
