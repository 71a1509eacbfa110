// WaitMs and ReceiveByte on the virtual clock.

#include <gtest/gtest.h>

#include "kline/kline_timing.h"
#include "link/link_errors.h"
#include "link/link_waits.h"
#include "link_fixture.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;

TEST(WaitMs, ZeroHandlesTheEventsOnce) {
    // The virtual clock is expected to read zero at the end, so neither opening the link nor a
    // wait of 0 ms may take any time; the single pump is the wait's own.
    LinkFixture f;
    f.open();
    f.link.WaitMs(0);
    EXPECT_EQ(f.pump.pumpCount(), 1);
    EXPECT_EQ(f.clock.now().time_since_epoch(), Clock::Duration::zero());
}

TEST(WaitMs, WaitsTheTimeAndHandlesEventsThroughout) {
    LinkFixture f;
    f.open();
    std::vector<Clock::TimePoint> pumps;
    // Queues 201 events, one for each millisecond from 0 to 200. Each records the virtual time at
    // which it is handled, not the time it was due, so the records show when the wait let events
    // run.
    for (int ms = 0; ms <= 200; ms += 1)
        f.pump.at(f.clock.now() + std::chrono::milliseconds(ms),
                  [&] { pumps.push_back(f.clock.now()); });
    const auto start = f.clock.now();

    f.link.WaitMs(200);

    EXPECT_EQ(f.clock.now() - start, 200ms);
    // An event is handled within one event slice (20 ms) of its moment, and once more right
    // at the end.
    static_assert(LinkWaits::kRequestSlice == 20ms);
    ASSERT_FALSE(pumps.empty());
    EXPECT_EQ(pumps.back(), start + 200ms);
    // Events handled in the same pump share one time and differ by 0; only the step from one pump
    // to the next can come near the 20 ms limit.
    for (std::size_t i = 1; i < pumps.size(); ++i)
        EXPECT_LE(pumps[i] - pumps[i - 1], LinkWaits::kRequestSlice);
}

TEST(WaitMs, WithoutAFineClockEndsTheConnection) {
    LinkFixture f;
    f.open();
    // Switched off only after the open, so the error must come from the wait itself.
    f.clock.setHighResolution(false);
    try {
        f.link.WaitMs(25);
        FAIL();
    } catch (const LinkError& e) {
        EXPECT_STREQ(e.what(), "No high-resolution performance counter");
    }
}

TEST(WaitMs, PortClosedByTheUserAbandonsOrFinishesTheWait) {
    LinkFixture f;
    FakeWindow window;
    f.open();
    const auto start = f.clock.now();
    // The close falls 40 ms into a 140 ms wait, which by default throws at that moment.
    f.pump.at(start + 40ms, [&] { window.clickDisconnect(f.port, f.log); });
    EXPECT_THROW(f.link.WaitMs(140), ConnectionClosed);
    EXPECT_EQ(f.clock.now() - start, 40ms);

    // The port is already closed here, yet with finish the wait runs its full length: 40 ms + 140
    // ms = 180 ms.
    f.link.WaitMs(140, KLineLink::OnClose::finish);
    EXPECT_EQ(f.clock.now() - start, 180ms);
}

TEST(ReceiveByte, GivesUpOnAQuietLineAfterAboutOneSecond) {
    LinkFixture f(EcuScenario::silentUnit());
    f.open();
    const auto start = f.clock.now();
    try {
        f.link.receiveByte();
        FAIL();
    } catch (const LinkError& e) {
        EXPECT_STREQ(e.what(), "No Signal");
    }
    const auto waited = f.clock.now() - start;
    EXPECT_GE(waited, 500ms);
    EXPECT_LE(waited, 2s);
    EXPECT_TRUE(f.boxes.shown.empty());
}

TEST(ReceiveByte, TakesTheEchoNoEarlierThanOneByteTime) {
    LinkFixture f;
    f.open();
    const auto start = f.clock.now();
    f.port.SENDBYTE(0x68);
    EXPECT_EQ(f.link.receiveByte(), 0x68);
    // 10 bits at 10400 baud.
    EXPECT_GE(f.clock.now() - start, 961us);
    // One byte time is about 961.5 us, so this leaves less than 40 us for noticing the byte.
    EXPECT_LT(f.clock.now() - start, 1000us);
}

TEST(ReceiveByte, OnAPortTheUserClosedEndsQuietly) {
    LinkFixture f;
    f.open();
    f.port.CLOSECOM();
    EXPECT_THROW(f.link.receiveByte(), ConnectionClosed);
}

TEST(ReceiveByte, APulledCableEndsAtOnce) {
    EcuScenario s;
    s.silence = EcuScenario::Silence::cablePulled;
    LinkFixture f(s);
    // The silence begins at 10 ms and the clock is moved to 20 ms before timing starts, so the
    // limit of 1 ms covers the receive alone, without the long wait of a quiet line.
    f.car.scenario().silentFrom = f.clock.now() + 10ms;
    f.open();
    f.clock.advance(20ms);
    const auto start = f.clock.now();
    try {
        f.link.receiveByte();
        FAIL();
    } catch (const LinkError& e) {
        EXPECT_STREQ(e.what(), "No Signal");
    }
    EXPECT_LT(f.clock.now() - start, 1ms);
}

}  // namespace
}  // namespace quarvel::test
