/*
 * Checks, without an adapter, how reply text from an ELM327 becomes usable values: a line is
 * sorted by kind, parsed into a frame of unit and data bytes, and a mode 01 value is taken out of
 * such a frame. Two tables drive the parameterised tests, one row to a test, so a new adapter line
 * needs only a new row. The CRC, mode 01 and protocol number tests use fixed inputs instead and
 * share no state.
 */
#include "elm327/elm327_answer.h"

#include <gtest/gtest.h>

#include "obd/obd_facts.h"

namespace quarvel::elm327 {
namespace {

struct LineCase {
    const char* line;
    LineKind kind;
    const char* explanationStart;  // for fatal lines
};

class ClassifyLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ClassifyLineTest, SortsTheAdaptersMessages) {
    const LineCase& c = GetParam();
    const LineMeaning meaning = classifyLine(c.line);
    EXPECT_EQ(meaning.kind, c.kind) << c.line;
    if (c.kind == LineKind::fatal) {
        // rfind with position 0 can match only at the very start, so this is a prefix test; the
        // advice after the quoted adapter line may be reworded freely.
        EXPECT_EQ(meaning.explanation.rfind(c.explanationStart, 0), 0u) << meaning.explanation;
    }
}

// Neither end of a line decides alone: "BUS INIT: ...OK" is progress but "BUS INIT: ...ERROR" is
// fatal, and "7E803410D<RX ERROR" is lost although it starts like a good frame.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyLineTest,
    ::testing::Values(
        LineCase{"7E803410D32", LineKind::data, ""},
        LineCase{"7E8 03 41 0D 32", LineKind::data, ""},
        LineCase{"NO DATA", LineKind::lostPass, ""}, LineCase{"STOPPED", LineKind::lostPass, ""},
        LineCase{"?", LineKind::lostPass, ""}, LineCase{"<DATA ERROR", LineKind::lostPass, ""},
        LineCase{"7E803410D<RX ERROR", LineKind::lostPass, ""},
        LineCase{"BUS BUSY", LineKind::lostPass, ""}, LineCase{"#%&!junk", LineKind::lostPass, ""},
        LineCase{"SEARCHING...", LineKind::progress, ""},
        LineCase{"BUS INIT: ...OK", LineKind::progress, ""}, LineCase{"OK", LineKind::progress, ""},
        LineCase{"ELM327 v1.5", LineKind::progress, ""},
        LineCase{"UNABLE TO CONNECT", LineKind::fatal, "The ELM327 said UNABLE TO CONNECT: "},
        LineCase{"BUS INIT: ...ERROR", LineKind::fatal, "The ELM327 said BUS INIT: ...ERROR: "},
        LineCase{"CAN ERROR", LineKind::fatal, "The ELM327 said CAN ERROR: "},
        LineCase{"BUFFER FULL", LineKind::fatal, "The ELM327 said BUFFER FULL: "},
        LineCase{"ERR71", LineKind::fatal, "The ELM327 said ERR71: "},
        LineCase{"LV RESET", LineKind::fatal, "The ELM327 said LV RESET: "},
        LineCase{"BUS ERROR", LineKind::fatal, "The ELM327 said BUS ERROR: "},
        LineCase{"FB ERROR", LineKind::fatal, "The ELM327 said FB ERROR: "},
        LineCase{"ACT ALERT", LineKind::fatal, "The ELM327 said ACT ALERT: "}));

// One line and the result expected under a given protocol number. When sound is false, unit and
// data are fillers that are not compared.
struct FrameCase {
    const char* line;
    int protocol;
    bool sound;
    const char* unit;
    std::vector<std::uint8_t> data;
};

class ParseFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ParseFrameTest, ChecksHeaderLengthAndCheckByte) {
    const FrameCase& c = GetParam();
    const auto frame = parseFrame(c.line, c.protocol);
    // An assertion, not an expectation: a frame parsed against the table's word must not go on to
    // be compared with fillers.
    ASSERT_EQ(frame.has_value(), c.sound) << c.line;
    if (!frame) return;
    // On CAN the unit is the whole identifier, such as "7E8"; on the older buses it is only the
    // third header byte, "10".
    EXPECT_EQ(frame->unit, c.unit);
    EXPECT_EQ(frame->data, c.data);
}

// The protocol decides how the same digits are read. Under 3, 48+6B+10+41+0D+32 is 0x143, so the
// check byte is 0x43 and 44 fails. Under 5, the low bits of 83 announce three data bytes and the
// sum 0x204 leaves 04.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseFrameTest,
    ::testing::Values(
        // CAN, 11-bit identifiers: the length byte must match what follows.
        FrameCase{"7E803410D32", 6, true, "7E8", {0x41, 0x0D, 0x32}},
        FrameCase{"7E9 03 41 0D 00", 6, true, "7E9", {0x41, 0x0D, 0x00}},
        FrameCase{"7E80641 00BE1FA813", 6, true, "7E8", {0x41, 0x00, 0xBE, 0x1F, 0xA8, 0x13}},
        FrameCase{"7E804410D32", 6, false, "", {}},  // says 4 bytes, brings 3
        FrameCase{"7E803410D3", 6, false, "", {}},   // half a byte
        FrameCase{"7E800", 6, false, "", {}},        // length 0
        FrameCase{"7E810410D32", 6, false, "", {}},  // a first frame, not a single frame
        FrameCase{"7E8", 6, false, "", {}},          // a header alone
        FrameCase{"7G803410D32", 6, false, "", {}},  // not hex
        // CAN, 29-bit identifiers.
        FrameCase{"18DAF11003410D32", 7, true, "18DAF110", {0x41, 0x0D, 0x32}},
        // ISO 9141-2 behind the adapter: the checksum is the sum of the bytes before it.
        FrameCase{"486B10410D3243", 3, true, "10", {0x41, 0x0D, 0x32}},
        FrameCase{"48 6B 10 41 0D 32 44", 3, false, "", {}},
        FrameCase{"486B10C3", 3, false, "", {}},  // no data
        // ISO 14230-4.
        FrameCase{"83F110410D3204", 5, true, "10", {0x41, 0x0D, 0x32}},
        FrameCase{"83F110410D32", 5, true, "10", {0x41, 0x0D, 0x32}},  // shown without the sum
        FrameCase{"83F110410D3205", 5, false, "", {}},
        FrameCase{"83F110410D320400", 5, false, "", {}},  // a byte more than announced
        // ISO 14230-4 with the length in a byte of its own after the addresses.
        FrameCase{"80F11003410D3204", 4, true, "10", {0x41, 0x0D, 0x32}},
        // SAE J1850 with its CRC.
        FrameCase{"486B10410D32", 2, false, "", {}}));

TEST(J1850CrcTest, FramesWithTheirCrcParse) {
    std::vector<std::uint8_t> bytes = {0x48, 0x6B, 0x10, 0x41, 0x0D, 0x32};
    // Computed by the function under test, so the parse below shows only that both agree; the
    // known check value pins the algorithm itself.
    const std::uint8_t crc = obd::j1850Crc(bytes);
    // The SAE J1850 check of the bytes "123456789" is 0x4B.
    EXPECT_EQ(obd::j1850Crc({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0x4B);
    char text[32];
    // %02X keeps a leading zero; without it a CRC below 0x10 would leave half a byte.
    std::snprintf(text, sizeof text, "486B10410D32%02X", crc);
    EXPECT_TRUE(parseFrame(text, 1).has_value());
    // Flipping the lowest bit still gives two hex digits, so only the CRC comparison can reject
    // this line.
    std::snprintf(text, sizeof text, "486B10410D32%02X", crc ^ 1);
    EXPECT_FALSE(parseFrame(text, 1).has_value());
}

TEST(Mode01DataTest, NeedsModePidAndLength) {
    // A speed answer: 0x41 is mode 01 plus 0x40, 0x0D the PID, and 0x32 the value, 50 km/h.
    const Frame speed{"7E8", {0x41, 0x0D, 0x32}};
    ASSERT_TRUE(mode01Data(speed, 0x0D, 1).has_value());
    EXPECT_EQ(*mode01Data(speed, 0x0D, 1), std::vector<std::uint8_t>{0x32});
    EXPECT_FALSE(mode01Data(speed, 0x0C, 1).has_value());
    // The last argument counts the bytes after mode and PID: two are asked for, one is there.
    EXPECT_FALSE(mode01Data(speed, 0x0D, 2).has_value());
    // A negative response of three bytes, the length of a good speed answer, so the length check
    // alone would let it through.
    EXPECT_FALSE(mode01Data(Frame{"7E8", {0x7F, 0x01, 0x12}}, 0x0D, 1).has_value());
    // The length must match exactly; a surplus byte is refused, not cut off.
    EXPECT_FALSE(mode01Data(Frame{"7E8", {0x41, 0x0D, 0x32, 0x00}}, 0x0D, 1).has_value());
}

TEST(DescribeProtocolNumberTest, ReadsAutomaticAndFixedNumbers) {
    EXPECT_EQ(parseDescribeProtocolNumber("A6"), 6);
    EXPECT_EQ(parseDescribeProtocolNumber("3"), 3);
    // The leading A marks an automatic choice and the rest is one hex digit: 12 here, not 0xAC.
    // Zero after the A and two plain digits give no value.
    EXPECT_EQ(parseDescribeProtocolNumber("AC"), 0xC);
    EXPECT_FALSE(parseDescribeProtocolNumber("A0").has_value());
    EXPECT_FALSE(parseDescribeProtocolNumber("?").has_value());
    EXPECT_FALSE(parseDescribeProtocolNumber("66").has_value());
}

}  // namespace
}  // namespace quarvel::elm327
