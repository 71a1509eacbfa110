// The seven serial operations on top of the real port, against a pseudo-terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pseudo_terminal.h"
#include "transport/linux_serial_port.h"
#include "transport/rscomdec.h"

namespace quarvel {
namespace {

using std::chrono::steady_clock;
using test::PseudoTerminal;
using testing::HasSubstr;

constexpr std::chrono::milliseconds kCrossing{5000};

RSCOMdec::PortFactory realPorts() {
    return [](const std::string&) { return std::make_unique<LinuxSerialPort>(); };
}

class RscomdecRealPortTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_pty.error(), ""); }

    std::string settings() const { return m_pty.slavePath() + ":10400,N,8,1"; }

    PseudoTerminal m_pty;
    RSCOMdec m_com{realPorts()};
};

TEST_F(RscomdecRealPortTest, OpensTheDeviceAndCarriesBytesBothWays) {
    ASSERT_NE(m_com.OPENCOM(settings()), 0) << m_com.LastOpenError();
    EXPECT_TRUE(m_com.IsOpen());
    EXPECT_EQ(m_com.LastOpenError(), "");

    m_com.TXD(1);
    m_com.TXD(0);
    m_com.SENDBYTE(0x133);  // only the low 8 bits go out
    m_com.SENDBYTE(0xF1);
    EXPECT_EQ(m_pty.receiveFromPort(2, kCrossing), (std::vector<std::uint8_t>{0x33, 0xF1}));

    m_pty.sendToPort({0x55, 0x08});
    std::vector<int> got;
    const auto deadline = steady_clock::now() + kCrossing;
    while (got.size() < 2 && steady_clock::now() < deadline) {
        m_com.WaitForInput(deadline);
        while (m_com.INBUFFER() != 0) got.push_back(m_com.READBYTE());
    }
    EXPECT_EQ(got, (std::vector<int>{0x55, 0x08}));

    m_pty.sendToPort({0x94});
    m_com.WaitForInput(steady_clock::now() + kCrossing);
    ASSERT_NE(m_com.INBUFFER(), 0);
    m_com.CLEARBUFFER();
    EXPECT_EQ(m_com.INBUFFER(), 0);
    EXPECT_FALSE(m_com.LineLost());
}

// Settings strings that must not open anything; "{pty}" stands for the pseudo-terminal.
struct BadOpen {
    const char* label;
    const char* settings;
    const char* errorHas;
};

void PrintTo(const BadOpen& b, std::ostream* os) {
    *os << '"' << b.settings << '"';
}

class RscomdecRealPortRefuses : public RscomdecRealPortTest,
                                public testing::WithParamInterface<BadOpen> {};

TEST_P(RscomdecRealPortRefuses, ReturnsZeroWithAReason) {
    std::string text = GetParam().settings;
    if (const auto at = text.find("{pty}"); at != std::string::npos) {
        text.replace(at, 5, m_pty.slavePath());
    }
    EXPECT_EQ(m_com.OPENCOM(text), 0);
    EXPECT_FALSE(m_com.IsOpen());
    EXPECT_THAT(m_com.LastOpenError(), HasSubstr(GetParam().errorHas));
    // Nothing works on the refused port, and nothing breaks.
    m_com.TXD(1);
    m_com.SENDBYTE(0x33);
    m_com.CLEARBUFFER();
    EXPECT_EQ(m_com.INBUFFER(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RscomdecRealPortRefuses,
    testing::Values(BadOpen{"Parity", "{pty}:10400,E,8,1", "not understood"},
                    BadOpen{"NoSettings", "{pty}", "not understood"},
                    BadOpen{"RateNotANumber", "{pty}:abc,N,8,1", "not understood"},
                    BadOpen{"EmptyName", ":10400,N,8,1", "No port was named"},
                    BadOpen{"MissingDevice", "/nonexistent/ttyUSB9:10400,N,8,1",
                            "There is no device /nonexistent/ttyUSB9"},
                    BadOpen{"NotATerminal", "/dev/null:10400,N,8,1", "is not a serial port"}),
    [](const testing::TestParamInfo<BadOpen>& info) { return info.param.label; });

TEST_F(RscomdecRealPortTest, ClosingTwiceAndWorkingOnAClosedPortIsHarmless) {
    ASSERT_NE(m_com.OPENCOM(settings()), 0) << m_com.LastOpenError();
    m_com.CLOSECOM();
    m_com.CLOSECOM();
    EXPECT_FALSE(m_com.IsOpen());
    m_com.TXD(1);
    m_com.SENDBYTE(0x33);
    m_com.CLEARBUFFER();
    EXPECT_EQ(m_com.INBUFFER(), 0);
    EXPECT_EQ(m_com.READBYTE(), 0);
    EXPECT_FALSE(m_com.LineLost());
    // The device is free again.
    EXPECT_NE(m_com.OPENCOM(settings()), 0) << m_com.LastOpenError();
}

TEST(RscomdecRealPortNeverOpened, EveryOperationIsHarmless) {
    RSCOMdec com(realPorts());
    com.CLOSECOM();
    com.TXD(1);
    com.SENDBYTE(0x33);
    com.CLEARBUFFER();
    EXPECT_EQ(com.INBUFFER(), 0);
    EXPECT_EQ(com.READBYTE(), 0);
    EXPECT_FALSE(com.IsOpen());
    EXPECT_FALSE(com.LineLost());
    const auto start = steady_clock::now();
    com.WaitForInput(start + std::chrono::seconds(30));
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10));
    com.CLOSECOM();
}

TEST_F(RscomdecRealPortTest, PulledCableShowsAsALostLineUntilClosed) {
    ASSERT_NE(m_com.OPENCOM(settings()), 0) << m_com.LastOpenError();
    m_pty.closeMaster();
    const auto start = steady_clock::now();
    m_com.WaitForInput(start + std::chrono::seconds(30));
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(m_com.LineLost());
    EXPECT_TRUE(m_com.IsOpen());
    // The reason is kept for the message box, in words.
    EXPECT_EQ(m_com.LostReason(),
              "The port's line was lost: the device hung up (unplugged, or closed at its other "
              "end).");
    EXPECT_EQ(m_com.INBUFFER(), 0);
    m_com.SENDBYTE(0x33);
    m_com.CLEARBUFFER();
    m_com.CLOSECOM();
    EXPECT_FALSE(m_com.LineLost());
    EXPECT_EQ(m_com.LostReason(), "");
    m_com.CLOSECOM();
}

}  // namespace
}  // namespace quarvel
