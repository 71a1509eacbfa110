#include "simcar/simulated_car.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdio>
#include <string>

#include "line_tester.h"
#include "platform/virtual_clock.h"

namespace quarvel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Source = ReceivedByte::Source;

constexpr Clock::Duration kByte{961538};  // 10 bits at 10400 baud, in nanoseconds

Bytes withChecksum(Bytes bytes) {
    bytes.push_back(checksumOf(bytes));
    return bytes;
}

Bytes isoRequest(std::uint8_t pid) {
    return withChecksum({0x68, 0x6A, 0xF1, 0x01, pid});
}
Bytes kwpRequest(std::uint8_t pid) {
    return withChecksum({0xC2, 0x33, 0xF1, 0x01, pid});
}

class SimulatedCarTest : public ::testing::Test {
protected:
    void start(EcuScenario scenario = {}) {
        car = std::make_unique<SimulatedCar>(clock, std::move(scenario));
        ASSERT_TRUE(car->open("Demo", 10400).opened);
        tester = std::make_unique<LineTester>(clock, *car);
    }

    // The whole 5-baud wake-up as the link does it: address, first look after 100 ms, the
    // three bytes, 30 ms, the inverted keybyte 2 and its echo, then the unit's answer; then
    // P3 min (and a margin) before any request.
    std::optional<std::uint8_t> wakeByFiveBaud() {
        tester->fiveBaud(0x33);
        car->clearInput();
        clock.advance(100ms);
        const auto bytes = tester->receiveCount(3, 300ms);
        if (bytes.size() != 3) return std::nullopt;
        clock.advance(30ms);
        car->writeByte(static_cast<std::uint8_t>(~bytes[2]));
        tester->receive(5ms);  // the echo
        const auto invertedAddress = tester->receive(200ms);
        clock.advance(60ms);
        return invertedAddress;
    }

    std::vector<ReceivedByte> unitBytes() { return bytesFrom(*car, Source::unit); }

    VirtualClock clock;
    std::unique_ptr<SimulatedCar> car;
    std::unique_ptr<LineTester> tester;
};

// --- 5-baud initialisation ---------------------------------------------------------------

TEST_F(SimulatedCarTest, CleanFiveBaudAddressWakesTheUnitWithIsoTiming) {
    start();
    const Clock::TimePoint stopEnd = tester->fiveBaud(0x33);
    EXPECT_EQ(stopEnd, Clock::TimePoint{} + 2650ms);
    car->clearInput();

    const auto answer = unitBytes();
    ASSERT_EQ(values(answer), (Bytes{0x55, 0x08, 0x08}));
    EXPECT_EQ(answer[0].arrival, stopEnd + 60ms + kByte);            // W1
    EXPECT_EQ(answer[1].arrival, answer[0].arrival + 15ms + kByte);  // W2
    EXPECT_EQ(answer[2].arrival, answer[1].arrival + 15ms + kByte);  // W3

    // Through the port: the sync byte is readable at its arrival, not a nanosecond before.
    clock.sleepUntil(answer[0].arrival - 1ns);
    EXPECT_EQ(car->inputAvailable(), 0);
    clock.advance(1ns);
    EXPECT_EQ(car->inputAvailable(), 1);
    EXPECT_EQ(tester->receiveCount(3), (Bytes{0x55, 0x08, 0x08}));
    EXPECT_EQ(clock.now(), answer[2].arrival);

    // Acknowledge 30 ms after keybyte 2: the unit answers 0xCC W4 after the echo.
    clock.advance(30ms);
    car->writeByte(0xF7);
    const Clock::TimePoint ackEnd = clock.now() + kByte;
    EXPECT_EQ(tester->receive(), 0xF7);
    EXPECT_FALSE(car->linkUp());
    EXPECT_EQ(tester->receive(), 0xCC);
    EXPECT_EQ(clock.now(), ackEnd + 30ms + kByte);
    EXPECT_TRUE(car->linkUp());
    EXPECT_EQ(car->linkUpTime(), clock.now());

    // The tester's line levels and bytes are on record with their moments.
    const auto& actions = car->testerActions();
    ASSERT_GE(actions.size(), 3u);
    EXPECT_EQ(actions[1].kind, TesterAction::Kind::lineLow);  // the start bit
    EXPECT_EQ(actions[1].at, Clock::TimePoint{} + 650ms);
    EXPECT_EQ(actions.back().kind, TesterAction::Kind::byte);
    EXPECT_EQ(actions.back().byte, 0xF7);
    EXPECT_EQ(car->bytesWritten(), 1);
}

TEST_F(SimulatedCarTest, UnitFollowsATesterWhoseBitsRunALittleLong) {
    start();
    const Clock::TimePoint stopEnd = tester->fiveBaud(0x33, 205ms);
    const auto answer = unitBytes();
    ASSERT_EQ(values(answer), (Bytes{0x55, 0x08, 0x08}));
    EXPECT_EQ(answer[0].arrival, stopEnd + 60ms + kByte);
}

struct BadAddressCase {
    std::string name;
    std::uint8_t address;
    std::vector<Clock::Duration> bits;
    bool stopHigh = true;
};

class FiveBaudRejected : public SimulatedCarTest,
                         public ::testing::WithParamInterface<BadAddressCase> {};

TEST_P(FiveBaudRejected, UnitStaysAsleep) {
    start();
    const BadAddressCase& c = GetParam();
    tester->fiveBaudTimed(c.address, c.bits, 650ms, c.stopHigh);
    car->clearInput();
    tester->receiveAll(1s);
    EXPECT_TRUE(unitBytes().empty());
    EXPECT_FALSE(car->linkUp());
}

std::vector<Clock::Duration> bitsOf(Clock::Duration d) {
    return std::vector<Clock::Duration>(10, d);
}
std::vector<Clock::Duration> withBit(int index, Clock::Duration d) {
    auto bits = bitsOf(200ms);
    bits[static_cast<std::size_t>(index)] = d;
    return bits;
}

INSTANTIATE_TEST_SUITE_P(Patterns, FiveBaudRejected,
                         ::testing::Values(BadAddressCase{"OtherAddress", 0x34, bitsOf(200ms)},
                                           BadAddressCase{"MsbFirst", 0xCC, bitsOf(200ms)},
                                           BadAddressCase{"BitsTooShort", 0x33, bitsOf(180ms)},
                                           BadAddressCase{"BitsTooLong", 0x33, bitsOf(225ms)},
                                           BadAddressCase{"StartBitShort", 0x33, withBit(0, 150ms)},
                                           BadAddressCase{"OneBitLate", 0x33, withBit(2, 240ms)},
                                           BadAddressCase{"NoStopBit", 0x33, bitsOf(200ms), false}),
                         [](const auto& info) { return info.param.name; });

struct AckCase {
    std::string name;
    std::uint8_t ack;
    Clock::Duration after;  // after keybyte 2 arrived
};

class AcknowledgementRejected : public SimulatedCarTest,
                                public ::testing::WithParamInterface<AckCase> {};

TEST_P(AcknowledgementRejected, NoInvertedAddressAndNoLink) {
    start();
    tester->fiveBaud(0x33);
    ASSERT_EQ(tester->receiveCount(3).size(), 3u);
    clock.sleepUntil(unitBytes()[2].arrival + GetParam().after);
    car->writeByte(GetParam().ack);
    tester->receiveAll(500ms);
    EXPECT_EQ(values(unitBytes()), (Bytes{0x55, 0x08, 0x08}));
    EXPECT_FALSE(car->linkUp());
}

INSTANTIATE_TEST_SUITE_P(Cases, AcknowledgementRejected,
                         ::testing::Values(AckCase{"WrongByte", 0xF6, 30ms},
                                           AckCase{"TooEarly", 0xF7, 10ms},
                                           AckCase{"TooLate", 0xF7, 80ms}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SimulatedCarTest, ArbitraryFiveBaudAnswersComeAsConfigured) {
    EcuScenario s;
    s.fiveBaudAnswer = {0x55, 0x6B};  // stops short
    s.w1 = 250ms;
    start(s);
    const Clock::TimePoint stopEnd = tester->fiveBaud(0x33);
    const auto answer = unitBytes();
    ASSERT_EQ(values(answer), (Bytes{0x55, 0x6B}));
    EXPECT_EQ(answer[0].arrival, stopEnd + 250ms + kByte);
}

// --- Sessions by protocol -----------------------------------------------------------------

struct ProtocolCase {
    std::string name;
    EcuScenario scenario;
    std::uint8_t ack;
    bool kwp;
};

class WokenUnit : public SimulatedCarTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(WokenUnit, AnswersOnlyRequestsInItsOwnFrame) {
    EcuScenario s = GetParam().scenario;
    s.speed = [](Clock::TimePoint) { return 42.7; };
    start(s);
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    EXPECT_EQ(values(unitBytes()).at(2), static_cast<std::uint8_t>(~GetParam().ack));

    const bool kwp = GetParam().kwp;
    tester->send(kwp ? isoRequest(0x0D) : kwpRequest(0x0D));
    EXPECT_TRUE(tester->receiveAll(200ms).empty());

    tester->send(kwp ? kwpRequest(0x0D) : isoRequest(0x0D));
    const Bytes expected = kwp ? withChecksum({0x83, 0xF1, 0x10, 0x41, 0x0D, 42})
                               : withChecksum({0x48, 0x6B, 0x10, 0x41, 0x0D, 42});
    EXPECT_EQ(tester->receiveAll(), expected);
    EXPECT_EQ(car->requestsAnswered(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keybytes, WokenUnit,
    ::testing::Values(ProtocolCase{"Iso0808", EcuScenario::iso9141(0x08), 0xF7, false},
                      ProtocolCase{"Iso9494", EcuScenario::iso9141(0x94), 0x6B, false},
                      ProtocolCase{"KwpE98F", EcuScenario::kwp2000FiveBaud(0xE9), 0x70, true},
                      ProtocolCase{"KwpEA8F", EcuScenario::kwp2000FiveBaud(0xEA), 0x70, true}),
    [](const auto& info) { return info.param.name; });

// --- Fast initialisation ------------------------------------------------------------------

class FastInitAnswer : public SimulatedCarTest, public ::testing::WithParamInterface<Bytes> {};

TEST_P(FastInitAnswer, StartCommunicationIsAnsweredAfterP2) {
    start(EcuScenario::kwp2000FastInit(GetParam()));
    tester->wakeUpPattern();
    car->clearInput();
    tester->send({0xC1, 0x33, 0xF1, 0x81, 0x66});
    const Clock::TimePoint requestEnd = clock.now();
    EXPECT_EQ(tester->receiveAll(), withChecksum(GetParam()));
    const auto answer = unitBytes();
    EXPECT_EQ(answer.front().arrival, requestEnd + 30ms + kByte);
    EXPECT_EQ(answer[1].arrival, answer[0].arrival + 2ms + kByte);  // P1
    EXPECT_TRUE(car->linkUp());

    tester->send(kwpRequest(0x00));
    EXPECT_EQ(tester->receiveAll(),
              withChecksum({0x86, 0xF1, 0x10, 0x41, 0x00, 0xBE, 0x1F, 0xA8, 0x13}));
}

INSTANTIATE_TEST_SUITE_P(Forms, FastInitAnswer,
                         ::testing::Values(Bytes{0x83, 0xF1, 0x10, 0xC1, 0xE9, 0x8F},
                                           Bytes{0x80, 0xF1, 0x10, 0x03, 0xC1, 0xEA, 0x8F}));

struct FastInitCase {
    std::string name;
    EcuScenario scenario;
    Clock::Duration idle, low, high;
    Bytes request;
};

class FastInitRejected : public SimulatedCarTest,
                         public ::testing::WithParamInterface<FastInitCase> {};

TEST_P(FastInitRejected, NoAnswer) {
    const FastInitCase& c = GetParam();
    start(c.scenario);
    tester->wakeUpPattern(c.idle, c.low, c.high);
    car->clearInput();
    tester->send(c.request);
    EXPECT_TRUE(tester->receiveAll(300ms).empty());
    EXPECT_TRUE(unitBytes().empty());
    EXPECT_FALSE(car->linkUp());
}

const Bytes kStartComm{0xC1, 0x33, 0xF1, 0x81, 0x66};
const EcuScenario kFast = EcuScenario::kwp2000FastInit();

INSTANTIATE_TEST_SUITE_P(
    Cases, FastInitRejected,
    ::testing::Values(FastInitCase{"PulseShort", kFast, 400ms, 23ms, 25ms, kStartComm},
                      FastInitCase{"PulseLong", kFast, 400ms, 27ms, 25ms, kStartComm},
                      FastInitCase{"IdleTooShort", kFast, 200ms, 25ms, 25ms, kStartComm},
                      FastInitCase{"RequestTooEarly", kFast, 400ms, 25ms, 10ms, kStartComm},
                      FastInitCase{"BadChecksum", kFast, 400ms, 25ms, 25ms,
                                   Bytes{0xC1, 0x33, 0xF1, 0x81, 0x67}},
                      FastInitCase{"IsoUnit", EcuScenario{}, 400ms, 25ms, 25ms, kStartComm}),
    [](const auto& info) { return info.param.name; });

// --- Byte timing ---------------------------------------------------------------------------

TEST_F(SimulatedCarTest, EchoArrivesOneByteTimeAfterTheWriteAndQueuesBehindEarlierBytes) {
    start();
    const Clock::TimePoint t0 = clock.now();
    car->writeByte(0x12);
    car->writeByte(0x34);
    car->writeByte(0x56);
    clock.sleepUntil(t0 + 961us);
    EXPECT_EQ(car->inputAvailable(), 0);
    clock.sleepUntil(t0 + kByte);
    EXPECT_EQ(car->inputAvailable(), 1);
    clock.sleepUntil(t0 + 3 * kByte - 1ns);
    EXPECT_EQ(car->inputAvailable(), 2);
    clock.sleepUntil(t0 + 3 * kByte);
    EXPECT_EQ(tester->receiveAll(10ms), (Bytes{0x12, 0x34, 0x56}));
}

TEST_F(SimulatedCarTest, WaitForInputSleepsExactlyUntilTheNextByteOrTheDeadline) {
    start();
    const Clock::TimePoint t0 = clock.now();
    car->waitForInput(t0 + 5ms);  // nothing on its way
    EXPECT_EQ(clock.now(), t0 + 5ms);

    car->writeByte(0x01);
    car->waitForInput(clock.now() + 100us);  // deadline before the echo
    EXPECT_EQ(clock.now(), t0 + 5ms + 100us);
    car->waitForInput(clock.now() + 1s);
    EXPECT_EQ(clock.now(), t0 + 5ms + kByte);
    car->waitForInput(clock.now() + 1s);  // a byte is waiting: no wait at all
    EXPECT_EQ(clock.now(), t0 + 5ms + kByte);
}

TEST_F(SimulatedCarTest, CableWithoutEchoGivesNothingBack) {
    EcuScenario s;
    s.echo = false;
    start(s);
    car->setLineLow(true);
    clock.advance(50ms);
    car->setLineLow(false);
    car->writeByte(0x55);
    const Clock::TimePoint t0 = clock.now();
    car->waitForInput(t0 + 50ms);
    EXPECT_EQ(clock.now(), t0 + 50ms);
    EXPECT_EQ(car->inputAvailable(), 0);
}

TEST_F(SimulatedCarTest, BreakNoiseIsDroppedByClearButBytesInFlightStay) {
    start();
    car->setLineLow(true);
    car->writeByte(0x77);  // swallowed by the break
    clock.advance(200ms);
    EXPECT_GE(car->inputAvailable(), 1);
    for (const ReceivedByte& b : car->receivedBytes()) {
        EXPECT_EQ(b.source, Source::breakNoise);
        EXPECT_EQ(b.byte, 0x00);
    }
    car->setLineLow(false);
    car->clearInput();
    EXPECT_EQ(car->inputAvailable(), 0);

    car->writeByte(0x42);
    clock.advance(500us);
    car->clearInput();  // the echo is still on the wire
    EXPECT_EQ(tester->receive(5ms), 0x42);
}

TEST_F(SimulatedCarTest, LineNoiseFlipsBitsAtTheChosenRate) {
    EcuScenario s;
    s.bitErrorRate = 0.02;
    s.noiseSeed = 7;
    start(s);
    constexpr int kBytes = 5000;
    for (int i = 0; i < kBytes; ++i) car->writeByte(static_cast<std::uint8_t>(i));
    clock.advance(kBytes * kByte);
    int flipped = 0;
    for (int i = 0; i < kBytes; ++i) {
        ASSERT_GT(car->inputAvailable(), 0);
        flipped += static_cast<int>(
            std::bitset<8>(car->readByte() ^ static_cast<std::uint8_t>(i)).count());
    }
    // 40,000 bits at 2 %: 800 expected, standard deviation about 28.
    EXPECT_GT(flipped, 680);
    EXPECT_LT(flipped, 920);

    // The same seed gives the same noise.
    SimulatedCar again(clock, s);
    again.open("Demo", 10400);
    for (int i = 0; i < 100; ++i) again.writeByte(static_cast<std::uint8_t>(i));
    clock.advance(100 * kByte);
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(again.receivedBytes()[i].byte, car->receivedBytes()[i].byte);
    }
}

// --- Requests ------------------------------------------------------------------------------

TEST_F(SimulatedCarTest, RequestIsAnsweredAfterP2WithTheSpeedAtThatMoment) {
    EcuScenario s;
    // A saw tooth of 0.2 km/h per millisecond: the value shows when the answer was composed.
    s.speed = [](Clock::TimePoint t) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
        return static_cast<double>(ms.count() % 1000) / 5.0;
    };
    start(s);
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    tester->send(isoRequest(0x0D));
    const Clock::TimePoint requestEnd = clock.now();
    car->waitForInput(requestEnd + 1s);
    EXPECT_EQ(clock.now(), requestEnd + 30ms + kByte);

    const Bytes answer = tester->receiveAll();
    ASSERT_EQ(answer.size(), 7u);
    const double speed = s.speed(requestEnd + 30ms);
    ASSERT_NE(static_cast<int>(speed), static_cast<int>(s.speed(requestEnd)));
    EXPECT_EQ(answer, withChecksum({0x48, 0x6B, 0x10, 0x41, 0x0D,
                                    static_cast<std::uint8_t>(static_cast<int>(speed))}));
}

struct PidCase {
    std::uint8_t pid;
    std::size_t dataBytes;
};

class PidAnswer : public SimulatedCarTest, public ::testing::WithParamInterface<PidCase> {};

TEST_P(PidAnswer, HasTheRightLengthAndChecksum) {
    start();
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    tester->send(isoRequest(GetParam().pid));
    const Bytes answer = tester->receiveAll();
    ASSERT_EQ(answer.size(), 5 + GetParam().dataBytes + 1);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 5),
              (Bytes{0x48, 0x6B, 0x10, 0x41, GetParam().pid}));
    EXPECT_EQ(answer.back(), checksumOf(Bytes(answer.begin(), answer.end() - 1)));
    if (GetParam().pid == 0x00) {
        EXPECT_EQ(Bytes(answer.begin() + 5, answer.end() - 1), (Bytes{0xBE, 0x1F, 0xA8, 0x13}));
    }
}

INSTANTIATE_TEST_SUITE_P(Pids, PidAnswer,
                         ::testing::Values(PidCase{0x00, 4}, PidCase{0x01, 4}, PidCase{0x20, 4},
                                           PidCase{0x0C, 2}, PidCase{0x1F, 2}, PidCase{0x0D, 1},
                                           PidCase{0x21, 2}),
                         [](const auto& info) {
                             char name[8];
                             std::snprintf(name, sizeof name, "Pid%02X", info.param.pid);
                             return std::string(name);
                         });

TEST_F(SimulatedCarTest, BadChecksumGetsNoAnswerButTheNextGoodRequestDoes) {
    start();
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    tester->send({0x68, 0x6A, 0xF1, 0x01, 0x0D, 0xD2});
    EXPECT_TRUE(tester->receiveAll(200ms).empty());
    tester->send(isoRequest(0x0D));
    EXPECT_EQ(tester->receiveAll().size(), 7u);
}

TEST_F(SimulatedCarTest, AnswerHookReplacesTheAnswer) {
    EcuScenario s;
    Bytes seenRequest, seenAnswer;
    s.answerHook = [&](const Bytes& request, const Bytes& answer) {
        seenRequest = request;
        seenAnswer = answer;
        return Bytes{0x48, 0x6B, 0x10, 0x41, 0x0C, 0x32, 0x00};
    };
    s.speed = [](Clock::TimePoint) { return 50.0; };
    start(s);
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    tester->send(isoRequest(0x0D));
    EXPECT_EQ(tester->receiveAll(), (Bytes{0x48, 0x6B, 0x10, 0x41, 0x0C, 0x32, 0x00}));
    EXPECT_EQ(seenRequest, isoRequest(0x0D));
    EXPECT_EQ(seenAnswer, withChecksum({0x48, 0x6B, 0x10, 0x41, 0x0D, 50}));
}

TEST_F(SimulatedCarTest, SecondUnitAnswersAfterTheFirst) {
    EcuScenario s;
    s.secondUnitAddress = 0x18;
    s.speed = [](Clock::TimePoint) { return 12.0; };
    start(s);
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    tester->send(isoRequest(0x0D));
    const Bytes first = withChecksum({0x48, 0x6B, 0x10, 0x41, 0x0D, 12});
    Bytes both = first;
    const Bytes second = withChecksum({0x48, 0x6B, 0x18, 0x41, 0x0D, 12});
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(tester->receiveAll(), both);
    const auto secondBytes = bytesFrom(*car, Source::secondUnit);
    ASSERT_EQ(secondBytes.size(), 7u);
    EXPECT_EQ(secondBytes[0].arrival, unitBytes().back().arrival + 5ms + kByte);
}

TEST_F(SimulatedCarTest, UnitFallsAsleepAfterP3MaxWithoutARequest) {
    start();
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    clock.advance(4900ms);
    tester->send(isoRequest(0x0D));
    const Bytes answer = tester->receiveAll();
    EXPECT_EQ(answer.size(), 7u);
    clock.advance(5100ms);
    EXPECT_FALSE(car->linkUp());
    tester->send(isoRequest(0x0D));
    EXPECT_TRUE(tester->receiveAll(500ms).empty());
}

// --- The unit going away ---------------------------------------------------------------------

TEST_F(SimulatedCarTest, IgnitionOffCutsTheAnswerInHandAndSilencesTheUnit) {
    // A request sent at 3 s ends after six bytes 7 ms apart; its answer starts P2 later. The
    // ignition goes off just after the answer's third byte has arrived.
    const Clock::TimePoint requestAt = Clock::TimePoint{} + 3s;
    const Clock::TimePoint answerStart = requestAt + 6 * kByte + 5 * 7ms + 30ms;
    EcuScenario s;
    s.silentFrom = answerStart + 3 * kByte + 2 * 2ms + 1us;
    s.silence = EcuScenario::Silence::ignitionOff;
    start(s);
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    ASSERT_LT(clock.now(), requestAt);
    clock.sleepUntil(requestAt);
    tester->send(isoRequest(0x0D));
    EXPECT_EQ(tester->receiveAll(), (Bytes{0x48, 0x6B, 0x10}));
    EXPECT_FALSE(car->linkUp());

    // Afterwards the cable still echoes, the unit says nothing, the line is not lost.
    car->writeByte(0x68);
    EXPECT_EQ(tester->receive(5ms), 0x68);
    tester->send(isoRequest(0x0D));
    EXPECT_TRUE(tester->receiveAll(500ms).empty());
    EXPECT_FALSE(car->lineLost());
}

TEST_F(SimulatedCarTest, PulledCableLosesTheLine) {
    EcuScenario s;
    s.silentFrom = Clock::TimePoint{} + 3s;
    s.silence = EcuScenario::Silence::cablePulled;
    start(s);
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    EXPECT_FALSE(car->lineLost());
    clock.sleepUntil(*s.silentFrom);
    EXPECT_TRUE(car->lineLost());
    car->writeByte(0x68);
    const Clock::TimePoint t0 = clock.now();
    car->waitForInput(t0 + 1s);  // nothing will come: no waiting
    EXPECT_EQ(clock.now(), t0);
    clock.advance(10ms);
    EXPECT_EQ(car->inputAvailable(), 0);
}

// --- The port's contract ---------------------------------------------------------------------

TEST_F(SimulatedCarTest, ClosedOrNeverOpenedPortIsHarmless) {
    EcuScenario s;
    s.silentFrom = Clock::TimePoint{};
    s.silence = EcuScenario::Silence::cablePulled;
    SimulatedCar never(clock, s);
    never.close();
    never.setLineLow(true);
    never.writeByte(0x33);
    never.clearInput();
    never.waitForInput(clock.now() + 1s);
    EXPECT_EQ(clock.now(), Clock::TimePoint{});
    EXPECT_EQ(never.inputAvailable(), 0);
    EXPECT_EQ(never.readByte(), 0);
    EXPECT_FALSE(never.lineLost());
    EXPECT_TRUE(never.testerActions().empty());

    start();
    car->writeByte(0x33);
    car->close();
    car->close();
    clock.advance(10ms);
    EXPECT_FALSE(car->isOpen());
    EXPECT_EQ(car->inputAvailable(), 0);
    car->waitForInput(clock.now() + 1s);
    EXPECT_EQ(clock.now(), Clock::TimePoint{} + 10ms);
}

TEST_F(SimulatedCarTest, ReopeningStartsAfresh) {
    start();
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
    car->writeByte(0x01);
    clock.advance(10ms);
    ASSERT_TRUE(car->open("Demo", 10400).opened);
    EXPECT_FALSE(car->linkUp());
    EXPECT_FALSE(car->linkUpTime().has_value());
    EXPECT_EQ(car->inputAvailable(), 0);
    EXPECT_EQ(car->bytesWritten(), 0);
    ASSERT_EQ(wakeByFiveBaud(), 0xCC);
}

}  // namespace
}  // namespace quarvel::test
