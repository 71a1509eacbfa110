// Readings a car cannot give, held back until the next reading shows whether they were real.

#include "measurement/speed_plausibility.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using Earlier = SpeedPlausibility::Earlier;

// What the filter says of one reading: taken at once or held, and what became of the reading
// held before it.
enum class Seen {
    taken,               // taken at once, nothing was held
    held,                // held back, nothing was held before
    confirmedThenTaken,  // the held one is taken after all, and this one too
    refusedThenTaken,    // the held one was no reading; this one is taken
    refusedThenHeld,     // the held one was no reading; this one is held in turn
};

struct Reading {
    int kmh;
    Clock::Duration at;
    Seen seen;
};

struct PlausibilityCase {
    const char* name;
    std::vector<Reading> readings;
};

void PrintTo(const PlausibilityCase& c, std::ostream* os) {
    *os << c.name;
}

// A connection's first two readings at `kmh` (the first waits for the second), then `then`.
std::vector<Reading> from(int kmh, std::vector<Reading> then) {
    std::vector<Reading> all = {{kmh, 0ms, Seen::held}, {kmh, 200ms, Seen::confirmedThenTaken}};
    all.insert(all.end(), then.begin(), then.end());
    return all;
}

const PlausibilityCase kCases[] = {
    {"FirstReadingOfAConnectionWaitsForTheNext", from(0, {})},
    {"WrongFirstReadingIsRefused",
     {{200, 0ms, Seen::held},
      {0, 200ms, Seen::refusedThenHeld},
      {0, 400ms, Seen::confirmedThenTaken}}},
    // The first movement waits for a second one; from then on hard acceleration is taken.
    {"HardAccelerationIsTaken", from(0, {{12, 400ms, Seen::held},
                                         {24, 600ms, Seen::confirmedThenTaken},
                                         {36, 800ms, Seen::taken}})},
    {"LoneMovingReadingWhileStandingIsRefused",
     from(0, {{4, 400ms, Seen::held}, {0, 600ms, Seen::refusedThenTaken}})},
    {"HardBrakingIsTaken", from(100, {{84, 400ms, Seen::taken}, {68, 600ms, Seen::taken}})},
    // 8 km/h of slack and 53 km/h a second: 34 km/h more half a second later is a car, 36 is
    // not.
    {"JustWithinTheLimit", from(40, {{74, 700ms, Seen::taken}})},
    {"JustBeyondTheLimit", from(40, {{76, 700ms, Seen::held}})},
    {"JustWithinTheLimitBraking", from(80, {{46, 700ms, Seen::taken}})},
    {"NoiseJumpMidRunIsRefused",
     from(40, {{104, 400ms, Seen::held}, {42, 600ms, Seen::refusedThenTaken}})},
    {"NoiseDropIsRefused", from(40, {{0, 400ms, Seen::held}, {44, 600ms, Seen::refusedThenTaken}})},
    {"SpikeWhileStandingIsRefused", from(0, {{65, 400ms, Seen::held},
                                             {0, 600ms, Seen::refusedThenTaken},
                                             {1, 800ms, Seen::held},
                                             {2, 1000ms, Seen::confirmedThenTaken}})},
    {"AJumpTheNextReadingConfirmsIsTaken",
     from(40, {{100, 400ms, Seen::held}, {103, 600ms, Seen::confirmedThenTaken}})},
    {"TwoJumpsInARowRefuseTheFirstOnly", from(40, {{104, 400ms, Seen::held},
                                                   {180, 600ms, Seen::refusedThenHeld},
                                                   {44, 800ms, Seen::refusedThenTaken}})},
    {"LoneZeroDuringTheLaunchIsRefused", from(0, {{1, 400ms, Seen::held},
                                                  {2, 600ms, Seen::confirmedThenTaken},
                                                  {3, 800ms, Seen::taken},
                                                  {0, 1000ms, Seen::held},
                                                  {5, 1200ms, Seen::refusedThenTaken}})},
    {"LoneZeroAtASteadyCreepIsRefused",
     from(3,
          {{3, 400ms, Seen::taken}, {0, 600ms, Seen::held}, {3, 800ms, Seen::refusedThenTaken}})},
    {"TwoZerosAreAStop",
     from(2,
          {{3, 400ms, Seen::taken}, {0, 600ms, Seen::held}, {0, 800ms, Seen::confirmedThenTaken}})},
    {"ZeroReachedWhileSlowingIsAStopAtOnce",
     from(12, {{8, 400ms, Seen::taken}, {4, 600ms, Seen::taken}, {0, 800ms, Seen::taken}})},
    {"ZeroFarBelowASlowingCarWaitsForAnother", from(90, {{86, 400ms, Seen::taken},
                                                         {0, 600ms, Seen::held},
                                                         {0, 800ms, Seen::confirmedThenTaken}})},
    {"AfterALongGapALargeChangeIsTaken", from(20, {{100, 2400ms, Seen::taken}})},
};

Seen seen(const SpeedPlausibility::Verdict& v) {
    switch (v.earlier) {
        case Earlier::none:
            return v.held ? Seen::held : Seen::taken;
        case Earlier::confirmed:
            return Seen::confirmedThenTaken;  // a reading that confirms is always taken
        case Earlier::refused:
            return v.held ? Seen::refusedThenHeld : Seen::refusedThenTaken;
    }
    return Seen::taken;
}

class PlausibilityTest : public ::testing::TestWithParam<PlausibilityCase> {};

TEST_P(PlausibilityTest, TakesWhatACarCanDoAndHoldsBackTheRest) {
    SpeedPlausibility check;
    for (const Reading& r : GetParam().readings) {
        const SpeedPlausibility::Verdict verdict = check.check(r.kmh, Clock::TimePoint{} + r.at);
        EXPECT_EQ(seen(verdict), r.seen)
            << r.kmh << " km/h at " << std::chrono::duration<double>(r.at).count() << " s";
        EXPECT_EQ(check.holding(), verdict.held);
        if (verdict.earlier == Earlier::confirmed) {
            EXPECT_FALSE(verdict.held);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, PlausibilityTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
