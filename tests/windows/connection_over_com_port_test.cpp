// A whole connection over a real COM port with the program's own link: the 5-baud wake-up, the
// supported-PID request and speed polling, on the machine's clock.
//
// The unit sits on the other side of the port. Under Wine, scripts/wine_test.sh maps a COM
// port to a pseudo-terminal whose Linux side plays the unit (tests/wine/pty_unit_linux.cpp)
// and names the port in QUARVEL_UNIT_COM_PORT. A pseudo-terminal carries no line levels; the
// unit takes the purge of the receive queue after the 5-baud address (which the tester does
// anyway) as the end of the address. QUARVEL_UNIT_BAUD gives the rate to open at, when the
// port cannot run at the K-line's 10400 baud.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "connection_rig.h"
#include "kline/obd_request.h"
#include "platform/system_clock.h"
#include "transport/win_serial_port.h"

namespace quarvel {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

class ConnectionOverComPortTest : public testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv("QUARVEL_UNIT_COM_PORT");
        if (!port) GTEST_SKIP() << "needs a unit on a COM port (scripts/wine_test.sh)";
        m_portName = port;
        if (const char* baud = std::getenv("QUARVEL_UNIT_BAUD")) m_baud = baud;
    }

    std::string m_portName;
    std::string m_baud = "10400";
};

TEST_F(ConnectionOverComPortTest, TheKLineRateIsSetExactlyOrRefusedWithTheRateTheDriverSet) {
    WinSerialPort port;
    const OpenResult result = port.open(m_portName, 10400);
    RecordProperty("open_at_10400", result.opened ? "opened" : result.reason);
    if (!result.opened) {
        // Refused, not run at a wrong rate: the driver's rate is named.
        EXPECT_THAT(result.reason, HasSubstr("cannot"));
        EXPECT_THAT(result.reason, HasSubstr("10400 baud"));
        std::printf("%s at 10400 baud: %s\n", m_portName.c_str(), result.reason.c_str());
    }
}

TEST_F(ConnectionOverComPortTest, TheRateChangesOnTheOpenPortOrIsRefusedAsAtOpen) {
    // What the driver makes of 10400 baud when the port is opened at it...
    bool opensAt10400 = false;
    {
        WinSerialPort probe;
        opensAt10400 = probe.open(m_portName, 10400).opened;
    }
    WinSerialPort port;
    const OpenResult result = port.open(m_portName, std::stoi(m_baud));
    ASSERT_TRUE(result.opened) << result.reason;
    // ... it makes of it on the open port too: kept, or refused with the port left open.
    EXPECT_EQ(port.setBaudRate(10400), opensAt10400);
    EXPECT_TRUE(port.isOpen());
    // 38400 baud, the ELM327's own rate, is in every driver's table.
    EXPECT_TRUE(port.setBaudRate(38400));
    EXPECT_FALSE(port.setBaudRate(0));

    // The port still carries bytes: the cable echoes one (not the unit's wake-up byte F7).
    port.writeByte(0x33);
    std::vector<std::uint8_t> heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::find(heard.begin(), heard.end(), 0x33) == heard.end() &&
           std::chrono::steady_clock::now() < deadline) {
        port.waitForInput(deadline);
        while (port.inputAvailable() > 0) heard.push_back(port.readByte());
    }
    EXPECT_THAT(heard, Contains(0x33));
    EXPECT_FALSE(port.lineLost());
}

TEST_F(ConnectionOverComPortTest, CarriesAWholeConnectionWithTheUnit) {
    SystemClock clock;
    test::ConnectionRig rig({.clock = &clock});
    rig.plugNew<WinSerialPort>();
    RSCOMdec& com = rig.port;
    KLineLink& link = rig.link;

    ASSERT_NE(com.OPENCOM(m_portName + ":" + m_baud + ",N,8,1"), 0) << com.LastOpenError();
    try {
        link.InitKLine();
    } catch (const std::exception& error) {
        std::string heard;
        for (const std::string& line : rig.log.lines) heard += line + " | ";
        FAIL() << "the wake-up ended with \"" << error.what() << "\", line lost " << com.LineLost()
               << ", the unit's bytes: " << heard;
    }
    EXPECT_EQ(link.protocol(), 1) << "the unit answered the 5-baud address as ISO 9141-2";

    PidValues values{};
    ASSERT_EQ(RequestPid(link, 0x00, values), 4);
    EXPECT_THAT(std::vector<int>(values.begin(), values.begin() + 4),
                ElementsAre(0xBE, 0x1F, 0xA8, 0x13));

    // The unit reports 0, 10, 20, ... km/h, one step per request.
    std::vector<int> speeds;
    for (int pass = 0; pass < 5; ++pass) {
        ASSERT_EQ(RequestPid(link, 0x0D, values), 1) << "pass " << pass;
        speeds.push_back(values[0]);
    }
    EXPECT_THAT(speeds, ElementsAre(0, 10, 20, 30, 40));
    EXPECT_FALSE(com.LineLost());
    EXPECT_TRUE(rig.boxes.shown.empty())
        << rig.boxes.shown.front().first << ": " << rig.boxes.shown.front().second;
    com.CLOSECOM();
    EXPECT_FALSE(com.IsOpen());
}

}  // namespace
}  // namespace quarvel
