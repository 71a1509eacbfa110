// The timing of the tester's transmissions through adapters of every latency: requests paced
// by the clock, P3 after the unit's last byte, and the answer windows.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kline/kline_timing.h"
#include "kline/obd_request.h"
#include "link/link_errors.h"
#include "link_fixture.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;

struct Adapter {
    const char* name;
    std::chrono::microseconds rxLatency;
    std::chrono::microseconds txLatency;
};

const Adapter kAdapters[] = {
    {"Latency0ms", 0ms, 0ms},
    {"Latency1ms", 1ms, 1ms},
    {"Latency16ms", 16ms, 1ms},
};

EcuScenario through(const Adapter& adapter, EcuScenario s = EcuScenario::iso9141()) {
    s.rxLatency = adapter.rxLatency;
    s.txLatency = adapter.txLatency;
    return s;
}

class PacedRequest : public testing::TestWithParam<Adapter> {};

TEST_P(PacedRequest, BytesGoOutP4ApartByTheClockWhateverTheEchoesLatency) {
    LinkFixture f(through(GetParam()));
    f.open();
    f.link.InitKLine();
    ASSERT_EQ(f.link.protocol(), 1);
    const std::size_t before = f.writes().size();

    PidValues values{};
    EXPECT_EQ(RequestPid(f.link, 0x0D, values), 1) << "the answer was read whole after the echoes";

    const std::vector<TesterAction> sent = f.writes();
    ASSERT_EQ(sent.size(), before + 6);
    for (std::size_t i = before + 1; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        // Written one byte time plus P4 after the byte before: a 7 ms gap on the line.
        EXPECT_EQ(sent[i].at - sent[i - 1].at, timing::kByteTime + timing::kP4);
    }
    EXPECT_TRUE(f.car.timingsOutside().empty());
}

TEST_P(PacedRequest, FirstRequestWaitsP3AfterTheUnitsLastByte) {
    LinkFixture f(through(GetParam()));
    f.open();
    f.link.InitKLine();
    // The unit's inverted address 0xCC is its last byte; the initialisation ends 50 ms later.
    Clock::TimePoint lastUnitByte{};
    for (const ReceivedByte& b : f.car.receivedBytes())
        if (b.source == ReceivedByte::Source::unit) lastUnitByte = b.arrival;

    PidValues values{};
    RequestPid(f.link, 0x00, values);

    const std::vector<TesterAction> sent = f.writes();
    const TesterAction& firstRequestByte = sent.at(1);  // after the acknowledgement
    EXPECT_GE(firstRequestByte.at - lastUnitByte, timing::kP3Min + timing::kP3Margin);
}

INSTANTIATE_TEST_SUITE_P(Adapters, PacedRequest, testing::ValuesIn(kAdapters),
                         [](const auto& info) { return std::string(info.param.name); });

// The answers at the far end of their ISO windows, through the slowest adapter: each is
// still taken.
struct LateAnswer {
    const char* name;
    EcuScenario scenario;
    int protocol;
};

EcuScenario slowSync() {
    EcuScenario s = EcuScenario::iso9141();
    s.w1 = 299ms;
    s.w2 = 20ms;
    s.w3 = 20ms;
    return s;
}

EcuScenario lateStartCommAnswer() {
    EcuScenario s = EcuScenario::kwp2000FastInit();
    s.p2 = 49'900us;
    return s;
}

class AnswerAtTheEndOfItsWindow : public testing::TestWithParam<LateAnswer> {};

TEST_P(AnswerAtTheEndOfItsWindow, IsTakenThroughTheSlowestAdapter) {
    LinkFixture f(through(kAdapters[2], GetParam().scenario));
    f.open();
    f.link.InitKLine();
    EXPECT_EQ(f.link.protocol(), GetParam().protocol);
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_TRUE(f.car.timingsOutside().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerAtTheEndOfItsWindow,
                         testing::Values(LateAnswer{"SyncByteAtW1Max", slowSync(), 1},
                                         LateAnswer{"StartCommunicationAnswerAtP2Max",
                                                    lateStartCommAnswer(), 0x83}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cable that has echoed and then misses a unit's answers says no more than "No Signal": the
// second line is kept for a cable whose echo was never right. (The unit wakes but answers no
// request: it is woken again once, and gives up after that wake-up brought no answer either.)
TEST(EchoHint, NotGivenOnceTheCableHasEchoed) {
    EcuScenario s = EcuScenario::iso9141();
    s.answerHook = [](const EcuScenario::Bytes&, const EcuScenario::Bytes&) {
        return EcuScenario::Bytes{};
    };
    LinkFixture f(s);
    f.open();
    f.link.InitKLine();
    ASSERT_EQ(f.link.protocol(), 1);
    PidValues values{};
    try {
        for (int i = 0; i < 1000; ++i) EXPECT_EQ(RequestPid(f.link, 0x0D, values), 0);
        FAIL() << "the unit did not answer";
    } catch (const LinkError& e) {
        EXPECT_STREQ(e.what(), "No Signal");
    }
}

}  // namespace
}  // namespace quarvel::test
