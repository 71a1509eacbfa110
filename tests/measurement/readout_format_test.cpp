/*
 * Checks how times and margins become display text and how tick counts are subtracted and marked.
 * Rows of inputs and expected results feed parameterised fixtures, so a bad row fails as a test of
 * its own without hiding its neighbours. The expected strings are exact, including the caller's
 * decimal separator and the non-ASCII signs. The tests share no state and can run in any order.
 */
#include "run/readout_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "run/tick_count.h"

namespace quarvel {
namespace {

// The two ends of the range catch 32-bit overflow: the magnitude of kMin does not fit in an
// int32_t, so a formatter that simply negates a negative value would break on it.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct FormatCase {
    // Thousandths of a second in the ElapsedSecondsTest table, hundredths in the HundredthsTest
    // table.
    std::int32_t value;
    const char* separator;
    const char* expected;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.value << " with '" << c.separator << "'";
}

class ElapsedSecondsTest : public testing::TestWithParam<FormatCase> {};

TEST_P(ElapsedSecondsTest, RoundsToTenthsHalvesUp) {
    EXPECT_EQ(formatElapsedSeconds(GetParam().value, GetParam().separator), GetParam().expected);
}

// Halves go towards plus infinity, not away from zero: 8750 is 87.5 tenths and gives 8.8, while
// -8750 is -87.5 tenths and gives -8.7.
INSTANTIATE_TEST_SUITE_P(
    Table, ElapsedSecondsTest,
    testing::Values(FormatCase{0, ".", "0.0"}, FormatCase{49, ".", "0.0"},
                    FormatCase{50, ".", "0.1"}, FormatCase{8749, ".", "8.7"},
                    FormatCase{8750, ".", "8.8"}, FormatCase{8751, ".", "8.8"},
                    FormatCase{9950, ".", "10.0"}, FormatCase{30000, ".", "30.0"},
                    FormatCase{123456, ".", "123.5"}, FormatCase{8750, ",", "8,8"},
                    FormatCase{1234567, ",", "1234,6"},  // no thousands separator
                    FormatCase{-1, ".", "0.0"},          // never "-0.0"
                    FormatCase{-50, ".", "0.0"},         // -0.05 rounds up to 0.0
                    FormatCase{-51, ".", "-0.1"}, FormatCase{-8750, ".", "-8.7"},
                    FormatCase{-8751, ".", "-8.8"}, FormatCase{kMax, ".", "2147483.6"},
                    FormatCase{kMin, ".", "-2147483.6"}));

class HundredthsTest : public testing::TestWithParam<FormatCase> {};

TEST_P(HundredthsTest, PutsTheSeparatorBeforeTheLastTwoDigits) {
    EXPECT_EQ(formatHundredths(GetParam().value, GetParam().separator), GetParam().expected);
}

// Nothing is rounded here. The sign has to come from the whole value: -5 / 100 is 0 in integer
// division, which would lose the minus of -0.05.
INSTANTIATE_TEST_SUITE_P(
    Table, HundredthsTest,
    testing::Values(FormatCase{0, ".", "0.00"}, FormatCase{5, ".", "0.05"},
                    FormatCase{23, ".", "0.23"}, FormatCase{100, ".", "1.00"},
                    FormatCase{873, ".", "8.73"}, FormatCase{873, ",", "8,73"},
                    FormatCase{12345, ".", "123.45"}, FormatCase{3000, ".", "30.00"},
                    FormatCase{-5, ".", "-0.05"}, FormatCase{-100, ",", "-1,00"},
                    FormatCase{-873, ".", "-8.73"}, FormatCase{kMax, ".", "21474836.47"},
                    FormatCase{kMin, ".", "-21474836.48"}));

struct PreciseCase {
    // Also becomes the suffix of the test name, so it must be unique and hold just letters, digits
    // or underscores.
    const char* name;
    RunFacts facts;
    const char* separator;
    const char* expected;
};

void PrintTo(const PreciseCase& c, std::ostream* os) {
    *os << c.name;
}

RunFacts factsOf(RunKind kind, std::optional<PreciseTime> to100 = std::nullopt) {
    RunFacts facts;
    facts.kind = kind;
    facts.to100 = to100;
    // None of the expected texts shows this speed.
    facts.topKmh = 120;
    return facts;
}

RunFacts standing(double seconds, double plusMinus) {
    return factsOf(RunKind::standingStart, PreciseTime{seconds, plusMinus});
}

class PreciseLineTest : public testing::TestWithParam<PreciseCase> {};

// The time goes to the nearest hundredth but the margin goes up, so the text does not claim more
// precision than was measured: 8.7351 ± 0.0201 reads 8.74 ± 0.03. A margin of zero still shows
// 0.01. The UnknownKind row carries a time and yet expects an empty line, so the kind decides
// before the time does.
TEST_P(PreciseLineTest, ShowsHundredthsWithTheMarginRoundedUp) {
    EXPECT_EQ(preciseLine(GetParam().facts, GetParam().separator), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreciseLineTest,
    testing::Values(
        PreciseCase{"Standing", standing(8.7351, 0.0201), ".", "precise 0-100: 8.74 s \u00B1 0.03"},
        PreciseCase{"DecimalComma", standing(8.7349, 0.03), ",",
                    "precise 0-100: 8,73 s \u00B1 0,03"},
        PreciseCase{"MarginAtLeastAHundredth", standing(9.0, 0.0), ".",
                    "precise 0-100: 9.00 s \u00B1 0.01"},
        // 0.07 * 100 is a hair over 7 in binary: still seven hundredths.
        PreciseCase{"WholeSecondsCarry", standing(9.996, 0.07), ".",
                    "precise 0-100: 10.00 s \u00B1 0.07"},
        PreciseCase{"NoPreciseTime", factsOf(RunKind::standingStart), ".", "no precise time"},
        PreciseCase{"FlyingStart", factsOf(RunKind::flyingStart), ".",
                    "flying start \u2014 not timed"},
        PreciseCase{"StoppedOnTheWay", factsOf(RunKind::stoppedOnTheWay), ".",
                    "stopped on the way \u2014 not timed"},
        PreciseCase{"UnknownKind", factsOf(RunKind::unknown, PreciseTime{8.7, 0.1}), ".", ""}),
    [](const testing::TestParamInfo<PreciseCase>& info) { return std::string(info.param.name); });

// An empty last argument drops the unit; leaving the argument out puts " s" after the time.
TEST(PreciseTimeTextTest, LeavesTheUnitToAColumnHeader) {
    EXPECT_EQ(preciseTimeText(PreciseTime{8.704, 0.015}, ".", ""), "8.70 \u00B1 0.02");
    EXPECT_EQ(preciseTimeText(PreciseTime{8.704, 0.015}, ","), "8,70 s \u00B1 0,02");
}

struct TickCase {
    std::uint32_t later;
    std::uint32_t earlier;
    std::int32_t expected;
};

class TickDifferenceTest : public testing::TestWithParam<TickCase> {};

// The unsigned subtraction wraps, so 5 - 0xFFFFFFF0 gives 21. The sign is right only while the two
// ticks lie less than 2^31 ms apart, about 24.8 days.
TEST_P(TickDifferenceTest, IsTheDifferenceModulo2To32ReadAsSigned) {
    EXPECT_EQ(tickDifference(GetParam().later, GetParam().earlier), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TickDifferenceTest,
                         testing::Values(TickCase{8750, 1000, 7750}, TickCase{1000, 8750, -7750},
                                         TickCase{0x80000010u, 0x7FFFFFF0u, 0x20},  // across 2^31
                                         TickCase{5u, 0xFFFFFFF0u, 21},  // across the wrap to 0
                                         TickCase{0x7FFFFFFFu, 0u, kMax},
                                         TickCase{0x80000000u, 0u, kMin}));  // 2^31 ms: negative

// Zero is moved to the tick just before it, modulo 2^32, so a mark is at most 1 ms off and ticks 0
// and 0xFFFFFFFF share one mark.
TEST(MarkTickTest, KeepsEveryTickButZeroWhichMeansNotSet) {
    EXPECT_EQ(markTick(0), 0xFFFFFFFFu);
    EXPECT_EQ(markTick(1), 1u);
    EXPECT_EQ(markTick(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(markTick(123456), 123456u);
}

}  // namespace
}  // namespace quarvel
