// The link fuzzer's cable: a scripted unit answers in turns, on the simulated car's wire.
// A turn ends only when the tester looks for input with none of its own echoes left to read,
// so a reply never starts while the tester's request is still coming back to it.

#include "scripted_unit_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/virtual_clock.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kByte{961538};  // 10 bits at 10400 baud, in nanoseconds

// A unit that answers the first turn with 55 08, 30 ms after the tester's last action and
// 2 ms between its bytes, on a port opened at the K-line's rate.
class ScriptedUnitPortTest : public testing::Test {
protected:
    ScriptedUnitPort& open(bool echo, bool cablePulledAtEnd = false) {
        UnitScript script;
        script.echo = echo;
        script.cablePulledAtEnd = cablePulledAtEnd;
        script.replies.push_back({30ms, 2ms, {0x55, 0x08}});
        m_port = std::make_unique<ScriptedUnitPort>(clock, script);
        EXPECT_TRUE(m_port->open("fuzz", 10400).opened);
        start = clock.now();
        return *m_port;
    }

    // Waits for the next byte (at most a second) and reads it.
    std::uint8_t next() {
        m_port->waitForInput(start + 1s);
        return m_port->readByte();
    }

    VirtualClock clock;
    Clock::TimePoint start;

private:
    std::unique_ptr<ScriptedUnitPort> m_port;
};

TEST_F(ScriptedUnitPortTest, ReplyWaitsForTheEchoAndStartsItsDelayAfterTheLastByte) {
    ScriptedUnitPort& port = open(true);

    port.writeByte(0x33);
    port.writeByte(0x34);  // goes out once the first has gone
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_EQ(port.repliesTaken(), 0u) << "the tester's echoes are still in flight";

    EXPECT_EQ(next(), 0x33);
    EXPECT_EQ(clock.now(), start + kByte);
    EXPECT_EQ(port.repliesTaken(), 0u) << "one echo is still to come";
    EXPECT_EQ(next(), 0x34);
    EXPECT_EQ(clock.now(), start + 2 * kByte);

    // Nothing of the tester's own is left: this look ends the turn.
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_EQ(port.repliesTaken(), 1u);
    const Clock::TimePoint lastByteEnd = start + 2 * kByte;
    EXPECT_EQ(next(), 0x55);
    EXPECT_EQ(clock.now(), lastByteEnd + 30ms + kByte);
    EXPECT_EQ(next(), 0x08);
    EXPECT_EQ(clock.now(), lastByteEnd + 30ms + kByte + 2ms + kByte);
}

TEST_F(ScriptedUnitPortTest, CableThatDoesNotHearItselfAnswersAtTheFirstLook) {
    ScriptedUnitPort& port = open(false);

    port.writeByte(0x33);
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_EQ(port.repliesTaken(), 1u);
    EXPECT_EQ(next(), 0x55);
    EXPECT_EQ(clock.now(), start + kByte + 30ms + kByte);
}

TEST_F(ScriptedUnitPortTest, HeldLowLineReadsAsOneZeroAndSwallowsBytes) {
    ScriptedUnitPort& port = open(true);

    port.setLineLow(true);
    port.writeByte(0x33);  // the break holds the line: no echo comes
    clock.advance(25ms);
    EXPECT_EQ(port.inputAvailable(), 1);
    EXPECT_EQ(port.readByte(), 0x00);
    EXPECT_EQ(port.repliesTaken(), 1u) << "the break's 0x00 is not an echo";
    port.setLineLow(false);

    EXPECT_EQ(next(), 0x55);
    EXPECT_EQ(clock.now(), start + 30ms + kByte);
}

TEST_F(ScriptedUnitPortTest, CableIsPulledAtTheTurnAfterTheLastReply) {
    ScriptedUnitPort& port = open(true, true);

    port.writeByte(0x33);
    for (const std::uint8_t expected : {0x33, 0x55, 0x08}) {
        EXPECT_EQ(next(), expected);
    }
    EXPECT_FALSE(port.lineLost());
    port.writeByte(0x34);
    EXPECT_EQ(next(), 0x34);
    EXPECT_FALSE(port.lineLost()) << "the turn ends only at the next look";
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_TRUE(port.lineLost());

    // A new open starts the script afresh on a sound cable.
    ASSERT_TRUE(port.open("fuzz", 10400).opened);
    EXPECT_FALSE(port.lineLost());
    EXPECT_EQ(port.repliesTaken(), 0u);
}

}  // namespace
}  // namespace quarvel::test
