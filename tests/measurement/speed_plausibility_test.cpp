// Readings a car cannot give, held back until the next reading shows whether they were real.

#include "session/speed_plausibility.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quarvel {
namespace {

using namespace std::chrono_literals;

// What the filter says of one reading: for each reading held back before it that it settles,
// oldest first, "c" (confirmed: taken after all) or "r" (refused), then "T" when it is taken
// itself or "H" when it is held back in turn. "cT": the held reading and this one are taken.
using Seen = std::string;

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
    std::vector<Reading> all = {{kmh, 0ms, "H"}, {kmh, 200ms, "cT"}};
    all.insert(all.end(), then.begin(), then.end());
    return all;
}

const PlausibilityCase kCases[] = {
    {"FirstReadingOfAConnectionWaitsForTheNext", from(0, {})},
    {"WrongFirstReadingIsRefused", {{200, 0ms, "H"}, {0, 200ms, "rH"}, {0, 400ms, "cT"}}},
    // The first movement waits for a second one; from then on hard acceleration is taken.
    {"HardAccelerationIsTaken", from(0, {{12, 400ms, "H"}, {24, 600ms, "cT"}, {36, 800ms, "T"}})},
    {"HardBrakingIsTaken", from(100, {{84, 400ms, "T"}, {68, 600ms, "T"}})},
    // 8 km/h of slack and 53 km/h a second: 34 km/h more half a second later is a car, 36 is
    // not.
    {"JustWithinTheLimit", from(40, {{74, 700ms, "T"}})},
    {"JustBeyondTheLimit", from(40, {{76, 700ms, "H"}})},
    {"JustWithinTheLimitBraking", from(80, {{46, 700ms, "T"}})},
    {"NoiseJumpMidRunIsRefused", from(40, {{104, 400ms, "H"}, {42, 600ms, "rT"}})},
    {"NoiseDropIsRefused", from(40, {{0, 400ms, "H"}, {44, 600ms, "rT"}})},
    {"AJumpTheNextReadingConfirmsIsTaken", from(40, {{100, 400ms, "H"}, {103, 600ms, "cT"}})},
    {"TwoJumpsInARowRefuseTheFirstOnly",
     from(40, {{104, 400ms, "H"}, {180, 600ms, "rH"}, {44, 800ms, "rT"}})},
    {"SpikeWhileStandingIsRefused",
     from(0, {{65, 400ms, "H"}, {0, 600ms, "rT"}, {1, 800ms, "H"}, {2, 1000ms, "cT"}})},
    // A first movement and a 0 after it: the third reading tells which was false.
    {"LoneMovingReadingWhileStandingIsRefused",
     from(0, {{4, 400ms, "H"}, {0, 600ms, "H"}, {0, 800ms, "rcT"}})},
    {"LoneZeroRightAfterTheFirstMovementIsRefused",
     from(0, {{2, 400ms, "H"}, {0, 600ms, "H"}, {5, 800ms, "crT"}})},
    {"FalseMovementThenAnotherOne",
     from(0, {{4, 400ms, "H"}, {0, 600ms, "H"}, {40, 800ms, "rcH"}, {44, 1000ms, "cT"}})},
    {"LoneZeroDuringTheLaunchIsRefused", from(0, {{1, 400ms, "H"},
                                                  {2, 600ms, "cT"},
                                                  {3, 800ms, "T"},
                                                  {0, 1000ms, "H"},
                                                  {5, 1200ms, "rT"}})},
    {"LoneZeroAtASteadyCreepIsRefused",
     from(3, {{3, 400ms, "T"}, {0, 600ms, "H"}, {3, 800ms, "rT"}})},
    {"TwoZerosAreAStop", from(2, {{3, 400ms, "T"}, {0, 600ms, "H"}, {0, 800ms, "cT"}})},
    {"ZeroReachedWhileSlowingIsAStopAtOnce",
     from(12, {{8, 400ms, "T"}, {4, 600ms, "T"}, {0, 800ms, "T"}})},
    {"ZeroFarBelowASlowingCarWaitsForAnother",
     from(90, {{86, 400ms, "T"}, {0, 600ms, "H"}, {0, 800ms, "cT"}})},
    {"AfterALongGapALargeChangeIsTaken", from(20, {{100, 2400ms, "T"}})},
};

Seen seen(const SpeedPlausibility::Verdict& v) {
    Seen out;
    for (std::size_t i = 0; i < v.settled; ++i) out += v.taken[i] ? "c" : "r";
    return out + (v.held ? "H" : "T");
}

class PlausibilityTest : public ::testing::TestWithParam<PlausibilityCase> {};

TEST_P(PlausibilityTest, TakesWhatACarCanDoAndHoldsBackTheRest) {
    SpeedPlausibility check;
    for (const Reading& r : GetParam().readings) {
        const SpeedPlausibility::Verdict verdict = check.check(r.kmh, Clock::TimePoint{} + r.at);
        EXPECT_EQ(seen(verdict), r.seen)
            << r.kmh << " km/h at " << std::chrono::duration<double>(r.at).count() << " s";
        EXPECT_EQ(check.holding() > 0, verdict.held);
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, PlausibilityTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
