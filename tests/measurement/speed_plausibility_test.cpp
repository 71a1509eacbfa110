// Readings a car cannot give, refused as line noise that passed the answer's checks.

#include "measurement/speed_plausibility.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace quarvel {
namespace {

using namespace std::chrono_literals;

struct Reading {
    int kmh;
    Clock::Duration at;
    bool accepted;
};

struct PlausibilityCase {
    const char* name;
    std::vector<Reading> readings;
};

void PrintTo(const PlausibilityCase& c, std::ostream* os) {
    *os << c.name;
}

const PlausibilityCase kCases[] = {
    {"FirstReadingOfAConnectionIsTaken", {{120, 0ms, true}}},
    {"HardAccelerationIsTaken", {{0, 0ms, true}, {12, 195ms, true}, {24, 390ms, true}}},
    {"HardBrakingIsTaken", {{100, 0ms, true}, {84, 195ms, true}, {68, 390ms, true}}},
    {"NoiseJumpMidRunIsRefused", {{40, 0ms, true}, {104, 195ms, false}, {42, 390ms, true}}},
    {"NoiseDropIsRefused", {{90, 0ms, true}, {26, 195ms, false}, {92, 390ms, true}}},
    {"ARefusedReadingIsNotTheNextReference",
     {{40, 0ms, true}, {104, 195ms, false}, {105, 390ms, false}}},
    {"AfterALongGapALargeChangeIsTaken", {{0, 0ms, true}, {100, 2s, true}}},
    {"WrongFirstReadingHealsWithTime", {{200, 0ms, true}, {0, 195ms, false}, {0, 3s, true}}},
};

class PlausibilityTest : public ::testing::TestWithParam<PlausibilityCase> {};

TEST_P(PlausibilityTest, TakesWhatACarCanDoAndRefusesTheRest) {
    SpeedPlausibility check;
    for (const Reading& r : GetParam().readings) {
        EXPECT_EQ(check.accept(r.kmh, Clock::TimePoint{} + r.at), r.accepted)
            << r.kmh << " km/h at " << std::chrono::duration<double>(r.at).count() << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, PlausibilityTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
