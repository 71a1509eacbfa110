// Lines that real ELM327 adapters send, each with what the link must make of it. Every line
// says where it comes from: the ELM327 datasheet (ELM327DSH/DSJ, Elm Electronics), or a log
// that a user of an open OBD client posted. Lines that are made from such a line say how.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elm327/elm327_answer.h"
#include "obd/obd_facts.h"

namespace quarvel::elm327 {
namespace {

enum class Outcome {
    frame,     // a sound frame from `unit` carrying `data` (mode, PID, data bytes)
    lostPass,  // no reading: this request is lost, the connection goes on
    progress,  // the adapter is busy or agrees: neither a reading nor a fault
    fatal,     // the connection ends with a box that starts with `words`
    // A fault of the one request: at Connect it ends the connection as `fatal` does, once
    // polling it costs one reading.
    error,
};

struct AdapterLine {
    const char* line;
    int protocol;  // the ELM327 protocol number the link found (ATDPN)
    Outcome outcome;
    const char* unit = "";
    std::vector<std::uint8_t> data = {};
    const char* words = "";
};

void PrintTo(const AdapterLine& c, std::ostream* os) {
    *os << '"' << c.line << "\" on protocol " << c.protocol;
}

class AdapterLineTest : public ::testing::TestWithParam<AdapterLine> {};

TEST_P(AdapterLineTest, MeansWhatTheAdapterMeant) {
    const AdapterLine& c = GetParam();
    const LineMeaning meaning = classifyLine(c.line);
    const auto frame = parseFrame(c.line, c.protocol);
    switch (c.outcome) {
        case Outcome::frame:
            EXPECT_EQ(meaning.kind, LineKind::data);
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(frame->unit, c.unit);
            EXPECT_EQ(frame->data, c.data);
            break;
        case Outcome::lostPass:
            // Either a message that costs the request, or hex that is no sound frame.
            EXPECT_TRUE(meaning.kind == LineKind::lostPass ||
                        (meaning.kind == LineKind::data && !frame.has_value()))
                << static_cast<int>(meaning.kind);
            EXPECT_FALSE(frame.has_value());
            break;
        case Outcome::progress:
            EXPECT_EQ(meaning.kind, LineKind::progress);
            EXPECT_FALSE(frame.has_value());
            break;
        case Outcome::fatal:
        case Outcome::error:
            EXPECT_EQ(meaning.kind, LineKind::fatal);
            EXPECT_EQ(meaning.costsOneReading, c.outcome == Outcome::error);
            EXPECT_EQ(meaning.explanation.rfind(c.words, 0), 0u) << meaning.explanation;
            EXPECT_FALSE(frame.has_value());
            break;
    }
}

using O = Outcome;
const std::vector<std::uint8_t> kMaskDatasheet = {0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13};

INSTANTIATE_TEST_SUITE_P(
    RealLines, AdapterLineTest,
    ::testing::Values(
        // --- CAN, 11-bit ---
        // Datasheet, "Setting the Headers" (ELM327DSH p. 39): a genuine chip with headers on
        // shows the whole frame, the unit's padding included.
        AdapterLine{"7E8 06 41 00 BE 3F B8 13 00", 6, O::frame, "7E8", kMaskDatasheet},
        AdapterLine{"7E8 03 41 05 46 00 00 00 00", 6, O::frame, "7E8", {0x41, 0x05, 0x46}},
        // The same two lines as sent with ATS0, and in lower case: hex digits in either case.
        AdapterLine{"7E8064100BE3FB81300", 6, O::frame, "7E8", kMaskDatasheet},
        AdapterLine{"7e80341054600000000", 6, O::frame, "7E8", {0x41, 0x05, 0x46}},
        // python-OBD issue #173 (an "ELM327 v1.5" clone over rfcomm, ATH1): no padding, a
        // trailing space, then STOPPED after it.
        AdapterLine{
            "7E8 06 41 00 BE 3F A8 13 ", 6, O::frame, "7E8", {0x41, 0x00, 0xBE, 0x3F, 0xA8, 0x13}},
        AdapterLine{"STOPPED", 6, O::lostPass},
        // python-OBD tests/test_protocol_can.py, single frames: the shortest and longest
        // valid frames, a frame longer than CAN carries, a zero length, half a byte.
        AdapterLine{"7E8 01 41", 6, O::frame, "7E8", {0x41}},
        AdapterLine{"7E8 07 41 00 00 01 02 03 04",
                    6,
                    O::frame,
                    "7E8",
                    {0x41, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}},
        AdapterLine{"7E8 08 41 00 00 01 02 03 04 05", 6, O::lostPass},
        AdapterLine{"7E8 00", 6, O::lostPass},
        AdapterLine{"7E8 08 41 00 00 01 02 03 04 0", 6, O::lostPass},
        // Padding past the 8 bytes of a CAN frame is no frame (the datasheet's first line
        // with one byte too many).
        AdapterLine{"7E8 06 41 00 BE 3F B8 13 00 00", 6, O::lostPass},
        // A PCI length byte that claims more than the frame brings.
        AdapterLine{"7E8 06 41 00 BE 3F", 6, O::lostPass},
        // ELMduino issue #141 (a clone that pads even with headers off, echo on): without
        // the header no unit can be told, so it is never a reading.
        AdapterLine{"41 0C 0B B1 00 00 00 ", 6, O::lostPass},
        // --- CAN, 29-bit ---
        // The datasheet's 0100 answer above with the engine's 29-bit identifier of ISO
        // 15765-4 (18 DA F1 10) in place of 7E8, padded with 55 as many units pad.
        AdapterLine{"18 DA F1 10 06 41 00 BE 3F B8 13 55", 7, O::frame, "18DAF110", kMaskDatasheet},
        AdapterLine{"18DAF11003410D32555555 55", 7, O::frame, "18DAF110", {0x41, 0x0D, 0x32}},
        // The same frames on the other 29-bit protocols: 9 (250 kbit/s) and C (user CAN,
        // 29-bit); read as 11-bit (protocols 8 and B) they would be no frame at all.
        AdapterLine{"18 DA F1 10 06 41 00 BE 3F B8 13 55", 9, O::frame, "18DAF110", kMaskDatasheet},
        AdapterLine{"18DAF11003410D32555555 55", 9, O::frame, "18DAF110", {0x41, 0x0D, 0x32}},
        AdapterLine{"18 DA F1 10 06 41 00 BE 3F B8 13 55", 0xC, O::frame, "18DAF110",
                    kMaskDatasheet},
        AdapterLine{"18DAF11003410D32555555 55", 0xC, O::frame, "18DAF110", {0x41, 0x0D, 0x32}},
        AdapterLine{"18DAF11003410D32555555 55", 8, O::lostPass},
        AdapterLine{"18DAF11003410D32555555 55", 0xB, O::lostPass},
        // An 11-bit frame on a 29-bit protocol is no frame either.
        AdapterLine{"7E8 03 41 0D 32 00 00 00 00", 9, O::lostPass},
        // --- ISO 9141-2, ISO 14230-4, SAE J1850 ---
        // python-OBD tests/test_protocol.py: a 0100 answer with an ISO check byte (the sum of
        // the bytes before it: AA). Sound on ISO 9141-2, not on J1850 (its CRC would be 45).
        AdapterLine{"48 6B 10 41 00 BE 1F B8 11 AA",
                    3,
                    O::frame,
                    "10",
                    {0x41, 0x00, 0xBE, 0x1F, 0xB8, 0x11}},
        AdapterLine{"48 6B 10 41 00 BE 1F B8 11 AA", 2, O::lostPass},
        // The same answer with the SAE J1850 CRC (CRC-8, polynomial 1D) in place of AA.
        AdapterLine{"48 6B 10 41 00 BE 1F B8 11 45",
                    1,
                    O::frame,
                    "10",
                    {0x41, 0x00, 0xBE, 0x1F, 0xB8, 0x11}},
        AdapterLine{"48 6B 10 41 00 BE 1F B8 11 45",
                    2,
                    O::frame,
                    "10",
                    {0x41, 0x00, 0xBE, 0x1F, 0xB8, 0x11}},
        // python-OBD tests/test_protocol_legacy.py: FF is no check byte of these bytes.
        AdapterLine{"48 6B 10 41 00 FF", 3, O::lostPass},
        // python-OBD issue #132 (ISO 14230-4, a Daihatsu): the format byte 86 / 84 says six /
        // four bytes follow the header, and the adapter shows no check byte.
        AdapterLine{"86F1104100BE3EB811", 5, O::frame, "10", {0x41, 0x00, 0xBE, 0x3E, 0xB8, 0x11}},
        AdapterLine{"84F11041030200", 5, O::frame, "10", {0x41, 0x03, 0x02, 0x00}},
        // ... and with a check byte it is checked (8D is the sum; 8E is not).
        AdapterLine{
            "86F1104100BE3EB8118D", 5, O::frame, "10", {0x41, 0x00, 0xBE, 0x3E, 0xB8, 0x11}},
        AdapterLine{"86F1104100BE3EB8118E", 5, O::lostPass},
        // One byte fewer than the format byte says: no frame.
        AdapterLine{"86F1104100BE3EB8", 5, O::lostPass},
        // python-OBD issue #180 (ISO 14230-4 fast, ELM327 v1.3a at 115200 baud): a sound
        // frame carrying a negative answer (7F), which is no mode 01 answer.
        AdapterLine{"83 F1 10 7F 01 11 15", 5, O::frame, "10", {0x7F, 0x01, 0x11}},
        // --- What the adapter says (datasheet, "Error Messages and Alerts", ELM327DSJ
        // pp. 87-88; SEARCHING... and the banners as in python-OBD issues #173 and #180) ---
        AdapterLine{"SEARCHING...", 6, O::progress}, AdapterLine{"BUS INIT: ...OK", 3, O::progress},
        AdapterLine{"BUS INIT: OK", 5, O::progress}, AdapterLine{"OK", 6, O::progress},
        AdapterLine{"ELM327 v1.5", 6, O::progress}, AdapterLine{"ELM327 v1.3a", 6, O::progress},
        AdapterLine{"NO DATA", 6, O::lostPass}, AdapterLine{"?", 6, O::lostPass},
        AdapterLine{"BUS BUSY", 6, O::lostPass}, AdapterLine{"DATA ERROR", 3, O::lostPass},
        AdapterLine{"48 6B 10 41 0D 32 44<DATA ERROR", 3, O::lostPass},
        AdapterLine{"7E8 03 41 0D<RX ERROR", 6, O::lostPass},
        AdapterLine{"14.7V", 6, O::lostPass},  // AT RV's answer (python-OBD #173): not a frame
        AdapterLine{
            "UNABLE TO CONNECT", 0, O::fatal, "", {}, "The ELM327 said UNABLE TO CONNECT: "},
        AdapterLine{
            "BUS INIT: ...ERROR", 3, O::fatal, "", {}, "The ELM327 said BUS INIT: ...ERROR: "},
        AdapterLine{"CAN ERROR", 6, O::error, "", {}, "The ELM327 said CAN ERROR: "},
        AdapterLine{"BUFFER FULL", 6, O::error, "", {}, "The ELM327 said BUFFER FULL: "},
        AdapterLine{"BUS ERROR", 6, O::error, "", {}, "The ELM327 said BUS ERROR: "},
        AdapterLine{"FB ERROR", 3, O::error, "", {}, "The ELM327 said FB ERROR: "},
        AdapterLine{"ERR94", 6, O::error, "", {}, "The ELM327 said ERR94: "},
        AdapterLine{"ERR71", 6, O::error, "", {}, "The ELM327 said ERR71: "},
        AdapterLine{"LV RESET", 6, O::fatal, "", {}, "The ELM327 said LV RESET: "},
        AdapterLine{"ACT ALERT", 6, O::fatal, "", {}, "The ELM327 said ACT ALERT: "},
        AdapterLine{"!ACT ALERT", 6, O::fatal, "", {}, "The ELM327 said ACT ALERT: "},
        AdapterLine{"LP ALERT", 6, O::fatal, "", {}, "The ELM327 said LP ALERT: "}));

// The lines that show the adapter restarted, its settings back to their defaults: LV RESET
// (ELM329 datasheet, "LV RESET": printed in place of the version after a brown-out reset),
// the versions adapters print at power-up (python-OBD issues #173 and #180; ELMduino's debug
// log on the Arduino forum; OBDLink's STN chips answer "STN1110 v4.2.1" to STI), and ERR94
// (datasheet: the CAN module needed a complete reset of the IC, settings back to defaults).
TEST(AdapterLineRestartTest, TellsARestartFromEverythingElse) {
    for (const char* line : {"LV RESET", "ELM327 v1.5", "ELM327 v1.3a", "ELM327 v2.1", "OBDII v1.5",
                             "STN1110 v4.2.1", "STN2120 v5.6.19", "ERR94"})
        EXPECT_TRUE(signalsRestart(line)) << line;
    for (const char* line : {"OK", "ERR93", "CAN ERROR", "NO DATA", "7E8 03 41 0D 32",
                             "SEARCHING...", "ELM327", "STN", "STOPPED", "?"})
        EXPECT_FALSE(signalsRestart(line)) << line;
}

// A reply that has begun and may take seconds, seen before its line has ended: the K-line
// wake-up's dots arrive one by one ("BUS INIT: ...OK", datasheet).
TEST(AdapterLineRestartTest, SeesASlowReplyBeginBeforeItsLineEnds) {
    for (const char* partial :
         {"BUS INIT: ", "BUS INIT: ..", "BUS INIT", "SEARCHING", "SEARCHING..."})
        EXPECT_TRUE(beginsSlowReply(partial)) << partial;
    for (const char* partial : {"BUS", "B", "NO DATA", "7E8 03", "OK", ""})
        EXPECT_FALSE(beginsSlowReply(partial)) << partial;
}

// A frame from the table is a reading only as a mode 01 answer of the PID asked for.
TEST(AdapterLineReadingTest, OnlyAMode01AnswerIsAReading) {
    const auto negative = parseFrame("83 F1 10 7F 01 11 15", 5);
    ASSERT_TRUE(negative.has_value());
    EXPECT_FALSE(mode01Data(*negative, 0x00, 4).has_value());
    const auto speed = parseFrame("7e80341054600000000", 6);
    ASSERT_TRUE(speed.has_value());
    EXPECT_EQ(mode01Data(*speed, 0x05, 1), std::vector<std::uint8_t>{0x46});
    EXPECT_FALSE(mode01Data(*speed, 0x0D, 1).has_value());
}

}  // namespace
}  // namespace quarvel::elm327
