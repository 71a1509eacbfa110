// The wake-up of the engine control unit, against the simulated car on the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kline/kline_timing.h"
#include "link/link_errors.h"
#include "link/link_waits.h"
#include "link_fixture.h"

namespace quarvel::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

struct InitCase {
    const char* name;
    EcuScenario scenario;
    int protocol;
    Lines log;
    std::optional<int> acknowledgement;  // the inverted keybyte 2 the tester sent, if any
    std::vector<std::pair<std::string, std::string>> boxes;
    int fastInits = 1;  // StartCommunication frames sent, without an acknowledgement
};

void PrintTo(const InitCase& c, std::ostream* os) {
    *os << c.name;
}

EcuScenario fiveBaud(EcuScenario::Bytes answer) {
    EcuScenario s;
    s.fiveBaudAnswer = std::move(answer);
    return s;
}

EcuScenario slowSync(std::chrono::microseconds w1) {
    EcuScenario s;
    s.w1 = w1;
    return s;
}

EcuScenario noiseThenFastInit() {
    EcuScenario s = EcuScenario::kwp2000FastInit();
    s.answersFiveBaud = true;
    s.fiveBaudAnswer = {0x00, 0x12, 0x34};
    return s;
}

// A unit (or noise) that stops after the first bytes of a 5-baud answer, before a unit that
// answers the fast initialisation.
EcuScenario partialThenFastInit(EcuScenario::Bytes fiveBaudBytes) {
    EcuScenario s = EcuScenario::kwp2000FastInit();
    s.answersFiveBaud = true;
    s.fiveBaudAnswer = std::move(fiveBaudBytes);
    return s;
}

EcuScenario fastInitOnly(EcuScenario::Bytes answer) {
    return EcuScenario::kwp2000FastInit(std::move(answer));
}

// Line noise spoils the keybytes of the first wake-up only.
EcuScenario firstWakeUpSpoilt(EcuScenario s) {
    s.wakeUpsSpoilt = 1;
    return s;
}

// A quick unit that holds the tester strictly to W4: the acknowledgement must start 25..50 ms
// after keybyte 2.
EcuScenario quickStrictUnit() {
    EcuScenario s;
    s.w1 = 20ms;
    s.w2 = 5ms;
    s.w3 = 0ms;
    s.w4AcceptMin = 25ms;
    s.w4AcceptMax = 50ms;
    return s;
}

const InitCase kInitCases[] = {
    {"Iso9141Keybytes0808",
     EcuScenario::iso9141(0x08),
     1,
     {"-slow-", "55", "8", "8", "-end slow-", "CC"},
     0xF7,
     {}},
    {"Iso9141Keybytes9494",
     EcuScenario::iso9141(0x94),
     1,
     {"-slow-", "55", "94", "94", "-end slow-", "CC"},
     0x6B,
     {}},
    {"Kwp2000FiveBaudE98F",
     EcuScenario::kwp2000FiveBaud(0xE9),
     128,
     {"-slow-", "55", "E9", "8F", "-end slow-", "CC"},
     0x70,
     {}},
    {"Kwp2000FiveBaudEA8F",
     EcuScenario::kwp2000FiveBaud(0xEA),
     128,
     {"-slow-", "55", "EA", "8F", "-end slow-", "CC"},
     0x70,
     {}},
    {"QuickUnitStrictW4",
     quickStrictUnit(),
     1,
     {"-slow-", "55", "8", "8", "-end slow-", "CC"},
     0xF7,
     {}},
    {"SyncAfter250ms",
     slowSync(250ms),
     1,
     {"-slow-", "55", "8", "8", "-end slow-", "CC"},
     0xF7,
     {}},
    {"FastInitFormatByte83",
     fastInitOnly({0x83, 0xF1, 0x10, 0xC1, 0xE9, 0x8F}),
     0x83,
     {"-fast-", "83", "F1", "10", "C1", "E9", "8F", "-end fast-"},
     std::nullopt,
     {}},
    {"FastInitLengthByteForm",
     fastInitOnly({0x80, 0xF1, 0x10, 0x03, 0xC1, 0xEA, 0x8F}),
     0x80,
     {"-fast-", "80", "F1", "10", "3", "C1", "EA", "8F", "-end fast-"},
     std::nullopt,
     {}},
    // Keybytes that no OBD unit sends: tried twice, and told once.
    {"FastInitUnknownKeybyte",
     fastInitOnly({0x83, 0xF1, 0x10, 0xC1, 0x6B, 0x8F}),
     0,
     {"-fast-", "83", "F1", "10", "C1", "6B", "8F", "-end fast-", "-again-",
      "-fast-", "83", "F1", "10", "C1", "6B", "8F", "-end fast-", "-again-",
      "-fast-", "83", "F1", "10", "C1", "6B", "8F", "-end fast-"},
     std::nullopt,
     {{"Error", "Unknown Keybyte"}},
     3},
    {"FastInitNotKwpKeybytes",
     fastInitOnly({0x83, 0xF1, 0x10, 0xC1, 0x08, 0x08}),
     0,
     {"-fast-", "83", "F1", "10", "C1", "8", "8", "-end fast-", "-again-",
      "-fast-", "83", "F1", "10", "C1", "8", "8", "-end fast-", "-again-",
      "-fast-", "83", "F1", "10", "C1", "8", "8", "-end fast-"},
     std::nullopt,
     {},
     3},
    // Keybytes spoilt by line noise: the second wake-up brings the unit's own.
    {"SpoiltFiveBaudKeybytesTriedAgain",
     firstWakeUpSpoilt(EcuScenario::iso9141(0x08)),
     1,
     {"-slow-", "55", "9", "8", "-end slow-", "-again-", "-slow-", "55", "8", "8", "-end slow-",
      "CC"},
     0xF7,
     {}},
    // The acknowledgement spoilt on its way to the unit: no inverted address comes, and the
    // wake-up is tried again rather than the connection ended.
    {"SpoiltAcknowledgementTriedAgain",
     [] {
         EcuScenario s = EcuScenario::iso9141(0x08);
         s.acknowledgementsSpoilt = 1;
         return s;
     }(),
     1,
     {"-slow-", "55", "8", "8", "-end slow-", "-again-", "-slow-", "55", "8", "8", "-end slow-",
      "CC"},
     0xF7,
     {}},
    {"SpoiltFastInitKeybytesTriedAgain",
     firstWakeUpSpoilt(fastInitOnly({0x83, 0xF1, 0x10, 0xC1, 0xE9, 0x8F})),
     0x83,
     {"-fast-", "83", "F1", "10", "C1", "E8", "8F", "-end fast-", "-again-", "-fast-", "83", "F1",
      "10", "C1", "E9", "8F", "-end fast-"},
     std::nullopt,
     {},
     2},
    {"NoiseInsteadOfSyncThenFastInit",
     noiseThenFastInit(),
     0x83,
     {"-slow-", "0", "12", "34", "-end slow-", "-fast-", "83", "F1", "10", "C1", "E9", "8F",
      "-end fast-"},
     std::nullopt,
     {}},
    {"SyncByteAloneThenFastInit",
     partialThenFastInit({0x55}),
     0x83,
     {"-slow-", "55", "-end slow-", "-fast-", "83", "F1", "10", "C1", "E9", "8F", "-end fast-"},
     std::nullopt,
     {}},
    {"SyncAndKeybyte1ThenFastInit",
     partialThenFastInit({0x55, 0x08}),
     0x83,
     {"-slow-", "55", "8", "-end slow-", "-fast-", "83", "F1", "10", "C1", "E9", "8F",
      "-end fast-"},
     std::nullopt,
     {}},
    {"SyncByteAloneAndNoFastInit",
     fiveBaud({0x55}),
     0,
     {"-slow-", "55", "-end slow-", "-again-", "-slow-", "55", "-end slow-", "-again-", "-slow-",
      "55", "-end slow-"},
     std::nullopt,
     {},
     3},
    {"NoAnswerAtAll", EcuScenario::silentUnit(), 0, {"-again-", "-again-"}, std::nullopt, {}, 3},
};

class InitKLineOutcome : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitKLineOutcome, SetsProtocolLogsTheBytesAndAcknowledges) {
    const InitCase& c = GetParam();
    LinkFixture f(c.scenario);
    f.open();

    f.link.InitKLine();

    EXPECT_EQ(f.link.protocol(), c.protocol);
    EXPECT_EQ(f.log.lines, c.log);
    EXPECT_EQ(f.boxes.shown, c.boxes);
    const std::vector<int> written = f.bytesWritten();
    if (c.acknowledgement) {
        ASSERT_FALSE(written.empty());
        // A unit woken at 5 baud gets no fast initialisation after it: every byte written is
        // an acknowledgement (one a 5-baud wake-up it answered).
        EXPECT_EQ(written, std::vector<int>(written.size(), *c.acknowledgement));
    } else {
        // No usable 5-baud answer: the fast initialisation's StartCommunication (once a try),
        // nothing else.
        std::vector<int> startCommunications;
        for (int i = 0; i < c.fastInits; ++i)
            startCommunications.insert(startCommunications.end(), {0xC1, 0x33, 0xF1, 0x81, 0x66});
        EXPECT_EQ(written, startCommunications);
    }
}

INSTANTIATE_TEST_SUITE_P(Units, InitKLineOutcome, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel::test

namespace quarvel::test {
namespace {

constexpr char kNoSignalNoEcho[] =
    "No Signal\nThe bytes sent did not come back from the cable. A K-line cable hears every "
    "byte it sends; without that echo there is usually no K-line interface on this port (a "
    "plain serial or USB-serial cable, or another device), or the cable gets no power from the "
    "car's diagnostic socket. An ELM327 adapter on this port needs \"ELM327\" chosen in "
    "the Adapter box under the chart.";

struct FailureCase {
    const char* name;
    EcuScenario scenario;
    const char* error;
    int tries;  // wake-ups before the message
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

EcuScenario withoutEcho(EcuScenario s) {
    s.echo = false;
    return s;
}

const FailureCase kFailureCases[] = {
    {"FiveBaudKeybytes0894", fiveBaud({0x55, 0x08, 0x94}), "Unknown Keybyte", 3},
    {"FiveBaudKeybytes9408", fiveBaud({0x55, 0x94, 0x08}), "Unknown Keybyte", 3},
    {"FiveBaudKeybytes6B8F", fiveBaud({0x55, 0x6B, 0x8F}), "Unknown Keybyte", 3},
    // Noise on every wake-up: the last one's keybytes are told.
    {"SpoiltThrice",
     [] {
         EcuScenario s = EcuScenario::iso9141();
         s.wakeUpsSpoilt = 3;
         return s;
     }(),
     "Unknown Keybyte", 3},
    // The unit's bytes taken for the echo, then its answer missing: the box says why, at once
    // (a cable fault, not the unit's).
    {"CableWithoutEchoFiveBaud", withoutEcho(EcuScenario::iso9141()), kNoSignalNoEcho, 1},
    {"CableWithoutEchoFastInit", withoutEcho(EcuScenario::kwp2000FastInit()), kNoSignalNoEcho, 1},
    // Nothing at all comes back.
    {"CableWithoutEchoSilentUnit", withoutEcho(EcuScenario::silentUnit()), kNoSignalNoEcho, 1},
};

class InitKLineFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InitKLineFailure, EndsTheConnectionWithTheMessage) {
    const FailureCase& c = GetParam();
    LinkFixture f(c.scenario);
    f.open();

    try {
        f.link.InitKLine();
        FAIL() << "InitKLine returned";
    } catch (const LinkError& e) {
        EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_TRUE(f.boxes.shown.empty()) << "the caller shows the message, once";
    EXPECT_EQ(std::count(f.log.lines.begin(), f.log.lines.end(), "-again-"), c.tries - 1);
}

INSTANTIATE_TEST_SUITE_P(Units, InitKLineFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line levels the tester drove, as (low?, duration) pairs between successive changes.
std::vector<std::pair<bool, Clock::Duration>> levels(const SimulatedCar& car) {
    std::vector<std::pair<bool, Clock::Duration>> out;
    const TesterAction* previous = nullptr;
    for (const TesterAction& a : car.testerActions()) {
        if (a.kind == TesterAction::Kind::byte) break;
        if (previous)
            out.emplace_back(previous->kind == TesterAction::Kind::lineLow, a.at - previous->at);
        previous = &a;
    }
    return out;
}

TEST(InitKLineTiming, SendsAddress33AtFiveBaudThenTheFastWakeUp) {
    LinkFixture f(EcuScenario::silentUnit());
    f.open();
    f.link.InitKLine();

    // Idle 650 ms, start bit, 0x33 LSB first (1 1 0 0 1 1 0 0), stop bit: each level for its
    // time to within a millisecond; the look for a sync byte until W1 max and the allowance
    // after the stop bit; then 400 ms idle, TiniL low (24.5 ms).
    const double stopBitAndLook =
        200 + std::chrono::duration<double, std::milli>(timing::kW1Max + timing::kAnswerAllowance)
                  .count();
    const std::vector<std::pair<bool, double>> expected = {
        {false, 650},
        {true, 200},
        {false, 200},
        {false, 200},
        {true, 200},
        {true, 200},
        {false, 200},
        {false, 200},
        {true, 200},
        {true, 200},
        {false, stopBitAndLook},
        {false, 400},
        {true, 24.5},
    };
    const auto seen = levels(f.car);
    ASSERT_GE(seen.size(), expected.size());
    // Consecutive equal levels are separate calls: compare call by call.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].first, expected[i].first);
        const double ms = std::chrono::duration<double, std::milli>(seen[i].second).count();
        EXPECT_GE(ms, expected[i].second);
        EXPECT_LT(ms, expected[i].second + 1);
    }
}

TEST(InitKLineDisconnect, ClickDuringTheAddressEndsTheAttemptQuietlyInThatWait) {
    LinkFixture f;
    FakeWindow window;
    f.open();
    const auto clickAt = f.clock.now() + 1500ms;  // in the middle of the address bits
    f.pump.at(clickAt, [&] { window.clickDisconnect(f.port, f.log); });

    EXPECT_THROW(f.link.InitKLine(), ConnectionClosed);

    // The click is handled within one event slice, and the attempt ends right there.
    EXPECT_LE(f.clock.now() - clickAt, LinkWaits::kRequestSlice)
        << "ended within the wait that handled the click";
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_EQ(f.log.lines, (Lines{"Aus"}));
    EXPECT_FALSE(f.port.IsOpen());
}

TEST(InitKLineDisconnect, ClickWhileWaitingForTheFastAnswerNeverRaisesNoSignal) {
    LinkFixture f(EcuScenario::silentUnit());
    FakeWindow window;
    f.open();
    // 650 + 2000 + 322 (look for the sync) + 400 + 49.5 (wake-up pattern) + 33
    // (StartCommunication): the look for its answer is under way.
    f.pump.at(f.clock.now() + 3490ms, [&] { window.clickDisconnect(f.port, f.log); });

    EXPECT_THROW(f.link.InitKLine(), ConnectionClosed);
    EXPECT_TRUE(f.boxes.shown.empty());
}

}  // namespace
}  // namespace quarvel::test
