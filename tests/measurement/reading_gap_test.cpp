// The passes lost to line noise between two readings, and the lost pass at which the clock
// would have started or stopped had its answer come through.

#include "session/reading_gap.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarvel {
namespace {

constexpr int kLost = -1;
constexpr int kReset = -2;

struct Pass {
    int kmh;  // a reading, kLost for a pass without one, kReset for a Reset click
    std::uint32_t tick;
};

struct GapCase {
    const char* name;
    std::vector<Pass> passes;
    double threshold;
    int kmh;             // the reading that reached the threshold...
    std::uint32_t tick;  // ...at this pass
    double minKmhPerSecond;
    std::optional<std::uint32_t> expected;
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr std::uint32_t kNearWrap = 0xFFFFFF00u;

std::vector<Pass> eightLostAfter96() {
    std::vector<Pass> passes{{96, 0}};
    for (std::uint32_t i = 1; i <= 8; ++i) passes.push_back({kLost, 100 * i});
    return passes;
}

std::vector<Pass> eightLostAfter96ThenAResetAndOneMore() {
    std::vector<Pass> passes = eightLostAfter96();
    passes.push_back({kReset, 0});
    passes.push_back({kLost, 900});
    return passes;
}

std::vector<Pass> nineLostAfter96() {
    std::vector<Pass> passes = eightLostAfter96();
    passes.push_back({kLost, 900});
    return passes;
}

// Readings count as the middle of their whole km/h: 96 at 1000 and 106 at 1500 put 101.5 at
// 1250, 102 at 1500 puts 99.5 there.
const GapCase kCases[] = {
    {"NoLostPass", {{97, 1000}}, 100, 105, 1250, 0, std::nullopt},
    {"LostPassAlreadyAtTheFinish", {{96, 1000}, {kLost, 1250}}, 100, 106, 1500, 0, 1250u},
    {"LostPassNotYetAtTheFinish", {{96, 1000}, {kLost, 1250}}, 100, 102, 1500, 0, std::nullopt},
    {"FirstOfSeveralLostPassesThere",
     {{90, 1000}, {kLost, 1200}, {kLost, 1400}, {kLost, 1600}},
     100,
     106,
     1800,
     0,
     1600u},
    {"LastReadingAlreadyThere", {{100, 1000}, {kLost, 1250}}, 100, 110, 1500, 0, std::nullopt},
    {"ThisReadingNotThere", {{90, 1000}, {kLost, 1250}}, 100, 99, 1500, 0, std::nullopt},
    {"NoReadingBeforeTheGap", {{kLost, 1000}}, 100, 105, 1250, 0, std::nullopt},
    {"AResetForgetsTheLostPasses",
     {{96, 1000}, {kLost, 1250}, {kReset, 0}},
     100,
     106,
     1500,
     0,
     std::nullopt},
    {"AResetKeepsTheReadingBeforeIt",
     {{96, 1000}, {kLost, 1250}, {kReset, 0}, {kLost, 1400}},
     100,
     106,
     1500,
     0,
     1400u},
    {"LostAgainAfterAReading",
     {{96, 1000}, {kLost, 1250}, {98, 1500}, {kLost, 1750}},
     100,
     108,
     2000,
     0,
     1750u},
    {"EightLostPassesAreDrawnAcross", eightLostAfter96(), 100, 105, 900, 0, 400u},
    {"NineAreTooMany", nineLostAfter96(), 100, 105, 1000, 0, std::nullopt},
    {"PassesForgottenAtAResetStillMakeTheGapLong", eightLostAfter96ThenAResetAndOneMore(), 100, 105,
     1000, 0, std::nullopt},
    {"AcrossTheWrapOfTheTickCount",
     {{96, kNearWrap}, {kLost, kNearWrap + 250}},
     100,
     106,
     kNearWrap + 500,
     0,
     kNearWrap + 250},
    // Pulling away: 0 at 1000, 4 at 1600. Straight from the standstill reading the car would
    // have read 1.5 km/h at 1200; at 15 km/h per second it stood there, and only read 1.5 at
    // 1400.
    {"StartAlongTheLineToTheStandstill",
     {{0, 1000}, {kLost, 1200}, {kLost, 1400}},
     1,
     4,
     1600,
     0,
     1200u},
    {"StartAtTheLaunchSlopeWhenSteeper",
     {{0, 1000}, {kLost, 1200}, {kLost, 1400}},
     1,
     4,
     1600,
     15,
     1400u},
    {"StartAlongTheLineWhenThatIsSteeper",
     {{0, 1000}, {kLost, 1200}, {kLost, 1400}},
     1,
     30,
     1600,
     15,
     1200u},
    {"SlowFirstMovementStaysAtItsPass", {{0, 1000}, {kLost, 1250}}, 1, 2, 1500, 15, std::nullopt},
};

class ReadingGapTest : public testing::TestWithParam<GapCase> {};

TEST_P(ReadingGapTest, FindsThePassThatWouldHaveReachedTheThreshold) {
    const GapCase& c = GetParam();
    ReadingGap gap;
    for (const Pass& pass : c.passes) {
        if (pass.kmh == kLost) {
            gap.missed(pass.tick);
        } else if (pass.kmh == kReset) {
            gap.forgetLostPasses();
        } else {
            gap.reading(pass.kmh, pass.tick);
        }
    }
    EXPECT_EQ(gap.firstReaching(c.threshold, c.kmh, c.tick, c.minKmhPerSecond), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Gaps, ReadingGapTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
