// The link fuzzer's cable: a scripted unit answers in turns, on the simulated car's wire.
// A turn ends only when the tester looks for input with none of its own echoes left to read,
// so a reply never starts while the tester's request is still coming back to it.

#include "scripted_unit_port.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/virtual_clock.h"

namespace quarvel::test {
namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kByte{961538};  // 10 bits at 10400 baud, in nanoseconds

UnitScript oneReply(bool echo) {
    UnitScript script;
    script.echo = echo;
    script.replies.push_back({30ms, 2ms, {0x55, 0x08}});
    return script;
}

TEST(ScriptedUnitPortTest, ReplyWaitsForTheEchoAndStartsItsDelayAfterTheLastByte) {
    VirtualClock clock;
    ScriptedUnitPort port(clock, oneReply(true));
    ASSERT_TRUE(port.open("fuzz", 10400).opened);
    const Clock::TimePoint start = clock.now();

    port.writeByte(0x33);
    port.writeByte(0x34);  // goes out once the first has gone
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_EQ(port.repliesTaken(), 0u) << "the tester's echoes are still in flight";

    port.waitForInput(start + 1s);
    EXPECT_EQ(clock.now(), start + kByte);
    EXPECT_EQ(port.readByte(), 0x33);
    EXPECT_EQ(port.repliesTaken(), 0u) << "one echo is still to come";
    port.waitForInput(start + 1s);
    EXPECT_EQ(port.readByte(), 0x34);
    EXPECT_EQ(clock.now(), start + 2 * kByte);

    // Nothing of the tester's own is left: this look ends the turn.
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_EQ(port.repliesTaken(), 1u);
    const Clock::TimePoint lastByteEnd = start + 2 * kByte;
    port.waitForInput(start + 1s);
    EXPECT_EQ(clock.now(), lastByteEnd + 30ms + kByte);
    EXPECT_EQ(port.readByte(), 0x55);
    port.waitForInput(start + 1s);
    EXPECT_EQ(clock.now(), lastByteEnd + 30ms + kByte + 2ms + kByte);
    EXPECT_EQ(port.readByte(), 0x08);
}

TEST(ScriptedUnitPortTest, CableThatDoesNotHearItselfAnswersAtTheFirstLook) {
    VirtualClock clock;
    ScriptedUnitPort port(clock, oneReply(false));
    ASSERT_TRUE(port.open("fuzz", 10400).opened);
    const Clock::TimePoint start = clock.now();

    port.writeByte(0x33);
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_EQ(port.repliesTaken(), 1u);
    port.waitForInput(start + 1s);
    EXPECT_EQ(clock.now(), start + kByte + 30ms + kByte);
    EXPECT_EQ(port.readByte(), 0x55);
}

TEST(ScriptedUnitPortTest, HeldLowLineReadsAsOneZeroAndSwallowsBytes) {
    VirtualClock clock;
    ScriptedUnitPort port(clock, oneReply(true));
    ASSERT_TRUE(port.open("fuzz", 10400).opened);
    const Clock::TimePoint start = clock.now();

    port.setLineLow(true);
    port.writeByte(0x33);  // the break holds the line: no echo comes
    clock.advance(25ms);
    EXPECT_EQ(port.inputAvailable(), 1);
    EXPECT_EQ(port.readByte(), 0x00);
    EXPECT_EQ(port.repliesTaken(), 1u) << "the break's 0x00 is not an echo";
    port.setLineLow(false);

    port.waitForInput(start + 1s);
    EXPECT_EQ(clock.now(), start + 30ms + kByte);
    EXPECT_EQ(port.readByte(), 0x55);
}

TEST(ScriptedUnitPortTest, CableIsPulledAtTheTurnAfterTheLastReply) {
    VirtualClock clock;
    UnitScript script = oneReply(true);
    script.cablePulledAtEnd = true;
    ScriptedUnitPort port(clock, script);
    ASSERT_TRUE(port.open("fuzz", 10400).opened);
    const Clock::TimePoint start = clock.now();

    port.writeByte(0x33);
    for (const std::uint8_t expected : {0x33, 0x55, 0x08}) {
        port.waitForInput(start + 1s);
        EXPECT_EQ(port.readByte(), expected);
    }
    EXPECT_FALSE(port.lineLost());
    port.writeByte(0x34);
    port.waitForInput(start + 1s);
    EXPECT_EQ(port.readByte(), 0x34);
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
