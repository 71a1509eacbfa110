// OBD-II mode 01 requests against the simulated car: the frames sent, the data taken, and
// the answers refused.

#include <gtest/gtest.h>

#include <ostream>

#include "kline/kline_timing.h"
#include "kline/obd_request.h"
#include "link/link_errors.h"
#include "link_fixture.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;
using Bytes = EcuScenario::Bytes;

// A car whose unit is awake and reports a fixed speed.
EcuScenario steadyCar(EcuScenario s, double kmh) {
    s.speed = [kmh](Clock::TimePoint) { return kmh; };
    return s;
}

struct Connected : LinkFixture {
    explicit Connected(EcuScenario s) : LinkFixture(std::move(s)) {
        open();
        link.InitKLine();
        bytesBefore = bytesWritten().size();
    }
    std::vector<int> requestBytes() const {
        auto all = bytesWritten();
        return {all.begin() + static_cast<long>(bytesBefore), all.end()};
    }
    std::size_t bytesBefore = 0;
};

TEST(PidDataLength, FollowsTheModeOneTable) {
    for (int pid : {0x00, 0x01, 0x20, 0x24, 0x2B, 0x34, 0x3B, 0x40})
        EXPECT_EQ(pidDataLength(pid), 4) << pid;
    for (int pid : {0x02, 0x03, 0x0C, 0x10, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                    0x1A, 0x1B, 0x1F, 0x21, 0x22, 0x23, 0x31, 0x32, 0x3C, 0x3F})
        EXPECT_EQ(pidDataLength(pid), 2) << pid;
    for (int pid : {0x04, 0x0D, 0x11, 0x1C, 0x2C, 0x30, 0x33})
        EXPECT_EQ(pidDataLength(pid), 1) << pid;
    // Beyond the second mask the program knows no length, and says so.
    for (int pid : {0x41, 0x5E, 0xFF, -1, 0x100}) EXPECT_EQ(pidDataLength(pid), 0) << pid;
}

TEST(RequestFrames, CarryTheChecksum) {
    EXPECT_EQ(iso9141Request(0x00),
              (std::array<std::uint8_t, 6>{0x68, 0x6A, 0xF1, 0x01, 0x00, 0xC4}));
    EXPECT_EQ(iso9141Request(0x0D),
              (std::array<std::uint8_t, 6>{0x68, 0x6A, 0xF1, 0x01, 0x0D, 0xD1}));
    EXPECT_EQ(kwp2000Request(0x0D),
              (std::array<std::uint8_t, 6>{0xC2, 0x33, 0xF1, 0x01, 0x0D, 0xF4}));
}

constexpr std::int32_t kAnyByte = 1000;  // a data byte whose value the case does not fix

struct RequestCase {
    const char* name;
    EcuScenario scenario;
    int pid;
    std::vector<int> frame;
    int result;
    PidValues values;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

const RequestCase kRequestCases[] = {
    {"Iso9141Speed",
     steadyCar(EcuScenario::iso9141(), 50.7),
     0x0D,
     {0x68, 0x6A, 0xF1, 0x01, 0x0D, 0xD1},
     1,
     {50, -7, -7, -7}},
    {"Iso9141SupportedPids",
     steadyCar(EcuScenario::iso9141(), 0),
     0x00,
     {0x68, 0x6A, 0xF1, 0x01, 0x00, 0xC4},
     4,
     {0xBE, 0x1F, 0xA8, 0x13}},
    {"Iso9141TwoBytePid",
     steadyCar(EcuScenario::iso9141(), 0),
     0x0C,
     {0x68, 0x6A, 0xF1, 0x01, 0x0C, 0xD0},
     2,
     {kAnyByte, kAnyByte, -7, -7}},
    {"Kwp2000FiveBaudSpeed",
     steadyCar(EcuScenario::kwp2000FiveBaud(), 123),
     0x0D,
     {0xC2, 0x33, 0xF1, 0x01, 0x0D, 0xF4},
     1,
     {123, -7, -7, -7}},
    {"Kwp2000FastInitSpeed",
     steadyCar(EcuScenario::kwp2000FastInit(), 88),
     0x0D,
     {0xC2, 0x33, 0xF1, 0x01, 0x0D, 0xF4},
     1,
     {88, -7, -7, -7}},
    {"Kwp2000LengthByteUnitSupportedPids",
     steadyCar(EcuScenario::kwp2000FastInit({0x80, 0xF1, 0x10, 0x03, 0xC1, 0xEA, 0x8F}), 0),
     0x00,
     {0xC2, 0x33, 0xF1, 0x01, 0x00, 0xE7},
     4,
     {0xBE, 0x1F, 0xA8, 0x13}},
};

class RequestPidForm : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestPidForm, SendsTheFrameAndStoresTheData) {
    const RequestCase& c = GetParam();
    Connected f(c.scenario);
    PidValues values{-7, -7, -7, -7};

    const int n = RequestPid(f.link, c.pid, values);

    EXPECT_EQ(f.requestBytes(), c.frame);
    EXPECT_EQ(n, c.result);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (c.values[i] == kAnyByte) {
            EXPECT_GE(values[i], 0);
            EXPECT_LE(values[i], 255);
        } else {
            EXPECT_EQ(values[i], c.values[i]) << "values[" << i << "]";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, RequestPidForm, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers a unit might give instead of the sound one; none of them is a reading.
struct BadAnswerCase {
    const char* name;
    EcuScenario scenario;
    Bytes answer;  // what the unit sends to a speed request
};

void PrintTo(const BadAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

Bytes withChecksum(Bytes b) {
    b.push_back(obd::checksum(b));
    return b;
}

const BadAnswerCase kBadAnswers[] = {
    {"IsoWrongFirstHeaderByte", EcuScenario::iso9141(),
     withChecksum({0x49, 0x6B, 0x10, 0x41, 0x0D, 0xFF})},
    {"IsoWrongSecondHeaderByte", EcuScenario::iso9141(),
     withChecksum({0x48, 0x6A, 0x10, 0x41, 0x0D, 0xFF})},
    {"IsoWrongMode", EcuScenario::iso9141(), withChecksum({0x48, 0x6B, 0x10, 0x7F, 0x0D, 0xFF})},
    {"IsoWrongPid", EcuScenario::iso9141(), withChecksum({0x48, 0x6B, 0x10, 0x41, 0x0C, 0xFF})},
    {"IsoBadChecksum", EcuScenario::iso9141(), {0x48, 0x6B, 0x10, 0x41, 0x0D, 0xFF, 0x00}},
    {"KwpWrongTarget", EcuScenario::kwp2000FiveBaud(),
     withChecksum({0x83, 0xF0, 0x10, 0x41, 0x0D, 0xFF})},
    {"KwpWrongMode", EcuScenario::kwp2000FiveBaud(),
     withChecksum({0x83, 0xF1, 0x10, 0x7F, 0x0D, 0xFF})},
    {"KwpWrongPid", EcuScenario::kwp2000FiveBaud(),
     withChecksum({0x83, 0xF1, 0x10, 0x41, 0x0C, 0xFF})},
    {"KwpLongerThanAsked", EcuScenario::kwp2000FiveBaud(),
     withChecksum({0x84, 0xF1, 0x10, 0x41, 0x0D, 0xFF, 0xFF})},
    {"KwpNotAFormatByte", EcuScenario::kwp2000FiveBaud(),
     withChecksum({0x03, 0xF1, 0x10, 0x41, 0x0D, 0xFF})},
    {"KwpBadChecksum", EcuScenario::kwp2000FiveBaud(), {0x83, 0xF1, 0x10, 0x41, 0x0D, 0xFF, 0x00}},
};

class RequestPidCheck : public ::testing::TestWithParam<BadAnswerCase> {};

TEST_P(RequestPidCheck, AnUnsoundAnswerIsNoReading) {
    const BadAnswerCase& c = GetParam();
    EcuScenario s = c.scenario;
    const Bytes bad = c.answer;
    s.answerHook = [bad](const Bytes& request, const Bytes& answer) {
        return request.size() > 4 && request[4] == 0x0D ? bad : answer;
    };
    Connected f(s);
    PidValues values{-7, -7, -7, -7};

    EXPECT_EQ(RequestPid(f.link, 0x0D, values), 0);
    EXPECT_EQ(values, (PidValues{-7, -7, -7, -7}));

    // The link is still in step: the next request reads the unit's sound answer.
    EXPECT_EQ(RequestPid(f.link, 0x00, values), 4);
    EXPECT_EQ(values, (PidValues{0xBE, 0x1F, 0xA8, 0x13}));
}

INSTANTIATE_TEST_SUITE_P(Answers, RequestPidCheck, ::testing::ValuesIn(kBadAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RequestPid, TakesTheFirstOfTwoAnswersAndDropsTheSecond) {
    EcuScenario s = steadyCar(EcuScenario::iso9141(), 42);
    s.secondUnitAddress = 0x18;
    Connected f(s);
    PidValues values{};
    for (int i = 0; i < 3; ++i) {
        values = {};
        EXPECT_EQ(RequestPid(f.link, 0x0D, values), 1);
        EXPECT_EQ(values[0], 42);
    }
}

TEST(RequestPid, EndsWithThePauseThatSetsThePace) {
    Connected f(steadyCar(EcuScenario::iso9141(), 10));
    PidValues values{};
    const auto start = f.clock.now();
    RequestPid(f.link, 0x0D, values);
    const auto took = f.clock.now() - start;
    // Six bytes P4 apart, P2, seven answer bytes 2 ms apart, then 140 ms; the first request
    // after the wake-up waits a little more, for P3 after the unit's inverted address.
    const auto request = 5 * (timing::kByteTime + timing::kP4) + timing::kByteTime;
    const auto answer = 7 * timing::kByteTime + 6 * 2ms;
    EXPECT_GE(took, request + 30ms + answer + 140ms);
    EXPECT_LT(took, request + 30ms + answer + 140ms + timing::kP3Min + timing::kP3Margin);
}

TEST(RequestPid, WithoutProtocolSendsNothingAndAQuietLineEndsIt) {
    LinkFixture f(EcuScenario::silentUnit());
    f.open();
    f.link.setProtocol(0);
    PidValues values{};
    try {
        RequestPid(f.link, 0x0D, values);
        FAIL();
    } catch (const LinkError& e) {
        EXPECT_STREQ(e.what(), "No Signal");
    }
    EXPECT_TRUE(f.bytesWritten().empty());
}

TEST(RequestPid, DisconnectInThePauseFinishesTheRequest) {
    Connected f(steadyCar(EcuScenario::iso9141(), 77));
    FakeWindow window;
    // Well inside the pause that follows the answer (about 50 ms from now).
    f.pump.at(f.clock.now() + 120ms, [&] { window.clickDisconnect(f.port, f.log); });
    PidValues values{};

    EXPECT_EQ(RequestPid(f.link, 0x0D, values), 1);
    EXPECT_EQ(values[0], 77);
    EXPECT_FALSE(f.port.IsOpen());
    // The next read finds the port closed by the user: a quiet end, not "No Signal".
    EXPECT_THROW(RequestPid(f.link, 0x0D, values), ConnectionClosed);
    EXPECT_TRUE(f.boxes.shown.empty());
}

TEST(RequestPid, UnitFallingSilentMidRunEndsWithNoSignalAfterAFailedWakeUp) {
    // Ignition off five seconds in: the cable still echoes, the unit says nothing more. Each
    // request costs a reading; when the unit's session would have ended it is woken again, and
    // only that failed wake-up ends the link.
    EcuScenario s = steadyCar(EcuScenario::iso9141(), 30);
    s.silentFrom = Clock::TimePoint{} + 5s;
    Connected f(s);
    PidValues values{};
    int readings = 0;
    int lostAfterSilence = 0;
    try {
        while (f.clock.now() < Clock::TimePoint{} + 60s) {
            const bool silent = f.clock.now() > *s.silentFrom;
            const int n = RequestPid(f.link, 0x0D, values);
            readings += n;
            if (silent && n == 0) ++lostAfterSilence;
        }
        FAIL() << "the silent unit went unnoticed";
    } catch (const LinkError& e) {
        EXPECT_STREQ(e.what(), "No Signal");
    }
    EXPECT_GT(readings, 0);
    EXPECT_GT(lostAfterSilence, 10);  // the requests went on through the silence
    EXPECT_EQ(std::count(f.log.lines.begin(), f.log.lines.end(), "-woken again-"), 1);
    // The session's limit, three wake-ups of about 3.5 s each and the idle between.
    EXPECT_GT(f.clock.now(), *s.silentFrom + timing::kSessionExpiry);
    EXPECT_LT(f.clock.now(), *s.silentFrom + timing::kSessionExpiry + 13s);
}

}  // namespace
}  // namespace quarvel::test
