// The strict unit: it holds the tester to every ISO window and records what it saw; the
// tolerant one lets the same timings pass.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "line_tester.h"
#include "platform/virtual_clock.h"
#include "simcar/simulated_car.h"

namespace quarvel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
const Bytes kSpeedRequest = {0x68, 0x6A, 0xF1, 0x01, 0x0D, 0xD1};
const Bytes kStartCommunication = {0xC1, 0x33, 0xF1, 0x81, 0x66};

struct Tester {
    explicit Tester(EcuScenario s) : car(std::make_unique<SimulatedCar>(clock, std::move(s))) {
        car->open("Demo", 10400);
        line = std::make_unique<LineTester>(clock, *car);
    }

    // The 5-baud wake-up with the acknowledgement the given time after keybyte 2 ended.
    bool wake(Clock::Duration w4) {
        line->fiveBaud(0x33);
        car->clearInput();
        const Bytes answer = line->receiveCount(3, 400ms);
        if (answer.size() != 3) return false;
        clock.advance(w4);
        car->writeByte(static_cast<std::uint8_t>(~answer[2]));
        line->receive(5ms);  // echo
        return line->receive(200ms) == 0xCC;
    }

    // A speed request the given time after the unit's last byte, its bytes p4 apart.
    bool answered(Clock::Duration p3, Clock::Duration p4) {
        clock.advance(p3);
        line->send(kSpeedRequest, p4);
        return !line->receiveAll().empty();
    }

    bool outside(const char* what) {
        for (const TesterTiming& t : car->timingsOutside())
            if (std::strcmp(t.what, what) == 0) return true;
        return false;
    }

    VirtualClock clock;
    std::unique_ptr<SimulatedCar> car;
    std::unique_ptr<LineTester> line;
};

struct RequestCase {
    const char* name;
    bool strict;
    Clock::Duration w4, p3, p4;
    bool woken, answered;
    const char* outside;  // the timing the strict unit found outside its window, if any
};

const RequestCase kRequestCases[] = {
    {"W4At25ms", true, 25ms, 60ms, 7ms, true, true, nullptr},
    {"W4At50ms", true, 50ms, 60ms, 7ms, true, true, nullptr},
    {"W4At24ms", true, 24ms, 60ms, 7ms, false, false, "W4"},
    {"W4At51ms", true, 51ms, 60ms, 7ms, false, false, "W4"},
    {"P3At55ms", true, 27ms, 55ms, 7ms, true, true, nullptr},
    {"P3At54ms", true, 27ms, 54ms, 7ms, true, false, "P3"},
    {"P4At5ms", true, 27ms, 60ms, 5ms, true, true, nullptr},
    {"P4At20ms", true, 27ms, 60ms, 20ms, true, true, nullptr},
    {"P4At4ms", true, 27ms, 60ms, 4ms, true, false, "P4"},
    {"P4At1ms", true, 27ms, 60ms, 1ms, true, false, "P4"},
    // A tolerant unit takes what the strict one refuses.
    {"TolerantW4At22ms", false, 22ms, 60ms, 7ms, true, true, nullptr},
    {"TolerantP3At10ms", false, 27ms, 10ms, 7ms, true, true, nullptr},
    {"TolerantP4At1ms", false, 27ms, 60ms, 1ms, true, true, nullptr},
};

class StrictRequests : public testing::TestWithParam<RequestCase> {};

TEST_P(StrictRequests, AnswerOnlyInsideTheWindows) {
    const RequestCase& c = GetParam();
    EcuScenario s = EcuScenario::iso9141();
    s.strict = c.strict;
    Tester t(s);

    ASSERT_EQ(t.wake(c.w4), c.woken);
    if (c.woken) {
        EXPECT_EQ(t.answered(c.p3, c.p4), c.answered);
    }

    if (c.outside) {
        EXPECT_TRUE(t.outside(c.outside));
    } else {
        EXPECT_TRUE(t.car->timingsOutside().empty());
    }
    if (!c.strict) {
        EXPECT_TRUE(t.car->testerTimings().empty()) << "only a strict unit records";
    }
}

INSTANTIATE_TEST_SUITE_P(Timings, StrictRequests, testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StrictUnit, RecordsEachTimingWithItsWindow) {
    Tester t(EcuScenario::iso9141());
    ASSERT_TRUE(t.wake(27ms));
    ASSERT_TRUE(t.answered(60ms, 7ms));

    int p4 = 0;
    for (const TesterTiming& timing : t.car->testerTimings()) {
        if (std::strcmp(timing.what, "P4") != 0) continue;
        ++p4;
        EXPECT_EQ(timing.seen, 7ms);
        EXPECT_EQ(timing.min, 5ms);
        EXPECT_EQ(timing.max, 20ms);
    }
    EXPECT_EQ(p4, 5) << "five gaps between six request bytes";
}

// A request byte that comes late: the conforming unit forgets the frame after P4 max, the
// Demo's unit (as tolerant as a typical car) waits up to 100 ms for it.
struct LateByteCase {
    const char* name;
    bool demo;
    Clock::Duration p4;
    bool answered;
};

const LateByteCase kLateByteCases[] = {
    {"ConformingUnitAt20ms", false, 20ms, true},
    {"ConformingUnitForgetsTheFrameAt21ms", false, 21ms, false},
    {"DemoUnitAt60ms", true, 60ms, true},
    {"DemoUnitAt100ms", true, 100ms, true},
    {"DemoUnitForgetsTheFrameAt101ms", true, 101ms, false},
};

class LateRequestByte : public testing::TestWithParam<LateByteCase> {};

TEST_P(LateRequestByte, IsTakenWithinTheUnitsFrameGapLimit) {
    const LateByteCase& c = GetParam();
    EcuScenario s = c.demo ? EcuScenario::demo() : EcuScenario::iso9141();
    if (!c.demo) s.strict = false;  // only the gap decides, not the P4 window
    Tester t(s);
    ASSERT_TRUE(t.wake(27ms));
    EXPECT_EQ(t.answered(60ms, c.p4), c.answered);
}

INSTANTIATE_TEST_SUITE_P(Gaps, LateRequestByte, testing::ValuesIn(kLateByteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DemoUnit, IsNotStrictAndRecordsNoTimings) {
    const EcuScenario demo = EcuScenario::demo();
    EXPECT_FALSE(demo.strict);
    Tester t(demo);
    ASSERT_TRUE(t.wake(55ms)) << "an acknowledgement 5 ms after W4 max is still taken";
    EXPECT_TRUE(t.answered(20ms, 1ms));
    EXPECT_TRUE(t.car->testerTimings().empty());
}

struct WakeUpCase {
    const char* name;
    bool strict;
    Clock::Duration idle, tiniL, twup;
    bool answered;
    const char* outside;
};

const WakeUpCase kWakeUpCases[] = {
    {"Pattern24_5And49_5ms", true, 400ms, 24'500us, 49'500us, true, nullptr},
    {"TiniL23_5ms", true, 400ms, 23'500us, 49'500us, false, "TiniL"},
    {"TiniL26_5ms", true, 400ms, 26'500us, 51ms, false, "TiniL"},
    {"Twup52ms", true, 400ms, 25ms, 52ms, false, "TWUP"},
    {"IdleOf300ms", true, 300ms, 24'500us, 49'500us, true, nullptr},
    {"IdleOf250ms", true, 250ms, 24'500us, 49'500us, false, "W5"},
    {"TolerantTwup52ms", false, 400ms, 25ms, 52ms, true, nullptr},
};

class StrictWakeUp : public testing::TestWithParam<WakeUpCase> {};

TEST_P(StrictWakeUp, StartCommunicationIsAnsweredOnlyAfterATimelyPattern) {
    const WakeUpCase& c = GetParam();
    EcuScenario s = EcuScenario::kwp2000FastInit();
    s.strict = c.strict;
    Tester t(s);

    t.line->wakeUpPattern(c.idle, c.tiniL, c.twup - c.tiniL);
    t.car->clearInput();  // the break noise of the pattern
    t.line->send(kStartCommunication);

    EXPECT_EQ(!t.line->receiveAll().empty(), c.answered);
    if (c.outside) {
        EXPECT_TRUE(t.outside(c.outside));
    } else {
        EXPECT_TRUE(t.car->timingsOutside().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, StrictWakeUp, testing::ValuesIn(kWakeUpCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel::test
