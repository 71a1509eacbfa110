#include "simcar/simulated_elm327.h"

#include <gtest/gtest.h>

#include "platform/virtual_clock.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

// Sends a line to the adapter and reads what comes back within `wait`.
std::string say(SimulatedElm327& adapter, VirtualClock& clock, const std::string& line,
                Clock::Duration wait = 3s) {
    for (const char c : line) adapter.writeByte(static_cast<std::uint8_t>(c));
    std::string reply;
    const Clock::TimePoint end = clock.now() + wait;
    while (clock.now() < end) {
        adapter.waitForInput(end);
        while (adapter.inputAvailable() > 0) {
            const char c = static_cast<char>(adapter.readByte());
            reply += c;
            if (c == '>') return reply;
        }
    }
    return reply;
}

TEST(SimulatedElm327Test, AByteBeforeThePromptStopsTheRequest) {
    VirtualClock clock;
    SimulatedElm327 adapter(clock);
    ASSERT_TRUE(adapter.open("Demo", 38400).opened);
    say(adapter, clock, "ATE0\r");
    say(adapter, clock, "0100\r");  // the search; the car is found
    for (const char c : std::string("010D\r")) adapter.writeByte(static_cast<std::uint8_t>(c));
    clock.advance(2ms);  // the request is on the bus: the answer is not out yet
    const std::string reply = say(adapter, clock, "X");
    EXPECT_EQ(reply, "STOPPED\r\r>");
    EXPECT_EQ(adapter.bytesBeforePrompt(), 1);
}

TEST(SimulatedElm327Test, AnEmptyLineRepeatsTheLastCommand) {
    VirtualClock clock;
    SimulatedElm327 adapter(clock);
    ASSERT_TRUE(adapter.open("Demo", 38400).opened);
    say(adapter, clock, "ATE0\r");
    EXPECT_EQ(say(adapter, clock, "ATI\r"), "ELM327 v1.5\r\r>");
    EXPECT_EQ(say(adapter, clock, "\r"), "ELM327 v1.5\r\r>");
}

TEST(SimulatedElm327Test, AtAnotherRateNothingComesBack) {
    VirtualClock clock;
    Elm327Profile profile;
    profile.rate = 115200;
    SimulatedElm327 adapter(clock, profile);
    ASSERT_TRUE(adapter.open("Demo", 38400).opened);
    EXPECT_EQ(say(adapter, clock, "ATI\r", 500ms), "");
    ASSERT_TRUE(adapter.setBaudRate(115200));
    EXPECT_EQ(say(adapter, clock, "ATI\r"), "ATI\rELM327 v1.5\r\r>");
}

TEST(SimulatedElm327Test, AnswersWithHeadersAndTheCountReturnsEarly) {
    VirtualClock clock;
    Elm327Profile profile;
    profile.car = Elm327Profile::Car::canTwo;
    SimulatedElm327 adapter(clock, profile);
    ASSERT_TRUE(adapter.open("Demo", 38400).opened);
    for (const char* setting : {"ATE0\r", "ATS0\r", "ATH1\r"}) say(adapter, clock, setting);
    EXPECT_EQ(say(adapter, clock, "0100\r"),
              "SEARCHING...\r7E8064100BE1FA81300\r7E90641009818000100\r\r>");
    const Clock::TimePoint sent = clock.now();
    // A genuine chip shows the whole frame with headers on, the unit's padding included.
    EXPECT_EQ(say(adapter, clock, "010D1\r"), "7E803410D0000000000\r\r>");
    const Clock::Duration counted = clock.now() - sent;
    const Clock::TimePoint sent2 = clock.now();
    EXPECT_EQ(say(adapter, clock, "010D\r"), "7E803410D0000000000\r7E903410D0000000000\r\r>");
    // Without the count the adapter waits for more answers before its prompt.
    EXPECT_GT(clock.now() - sent2, counted + 20ms);
    EXPECT_LT(counted, 20ms);
}

TEST(SimulatedElm327Test, TheKLineCarAnswersWithItsChecksum) {
    VirtualClock clock;
    Elm327Profile profile;
    profile.car = Elm327Profile::Car::kline;
    SimulatedElm327 adapter(clock, profile);
    ASSERT_TRUE(adapter.open("Demo", 38400).opened);
    for (const char* setting : {"ATE0\r", "ATS0\r", "ATH1\r"}) say(adapter, clock, setting);
    say(adapter, clock, "0100\r", 10s);
    EXPECT_EQ(say(adapter, clock, "ATDPN\r"), "A3\r\r>");
    EXPECT_EQ(say(adapter, clock, "010D1\r"), "486B10410D0011\r\r>");
}

TEST(SimulatedElm327Test, OldFirmwareRefusesTheCountDigit) {
    VirtualClock clock;
    Elm327Profile profile;
    profile.countDigit = Elm327Profile::CountDigit::refused;
    SimulatedElm327 adapter(clock, profile);
    ASSERT_TRUE(adapter.open("Demo", 38400).opened);
    for (const char* setting : {"ATE0\r", "ATS0\r", "ATH1\r"}) say(adapter, clock, setting);
    say(adapter, clock, "0100\r");
    EXPECT_EQ(say(adapter, clock, "010D1\r"), "?\r\r>");
    EXPECT_EQ(say(adapter, clock, "010D\r"), "7E803410D0000000000\r\r>");
}

TEST(SimulatedElm327Test, AResetCanDropTheRate) {
    VirtualClock clock;
    Elm327Profile profile;
    profile.rate = 115200;
    profile.resetDropsRate = true;
    SimulatedElm327 adapter(clock, profile);
    ASSERT_TRUE(adapter.open("Demo", 115200).opened);
    // The banner goes out at the adapter's own rate: garbage at 115200, and no prompt.
    const std::string garbled = say(adapter, clock, "ATZ\r", 2s);
    EXPECT_EQ(garbled.find('>'), std::string::npos);
    EXPECT_FALSE(garbled.empty());
    ASSERT_TRUE(adapter.setBaudRate(Elm327Profile::kOwnRate));
    EXPECT_EQ(say(adapter, clock, "ATI\r"), "ATI\rELM327 v1.5\r\r>");
}

TEST(SimulatedElm327Test, TheFirstLineOfAFreshLinkIsLost) {
    VirtualClock clock;
    Elm327Profile profile;
    profile.firstLineLost = true;
    profile.hasRate = false;
    SimulatedElm327 adapter(clock, profile);
    ASSERT_TRUE(adapter.open("Demo", 38400).opened);
    EXPECT_EQ(say(adapter, clock, "ATZ\r", 6s), "");
    EXPECT_EQ(say(adapter, clock, "ATE0\r"), "ATE0\rOK\r\r>");
}

}  // namespace
}  // namespace quarvel
