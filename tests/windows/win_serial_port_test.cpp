// The Win32 serial port's refusals and names, on the system it runs on.

#include "transport/win_serial_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quarvel {
namespace {

using testing::HasSubstr;
using testing::Not;

TEST(WindowsDevicePathTest, PlainNamesGoThroughTheDeviceNamespace) {
    EXPECT_EQ(windowsDevicePath("COM1"), "\\\\.\\COM1");
    EXPECT_EQ(windowsDevicePath("COM12"), "\\\\.\\COM12");  // COM10 and above need it
    EXPECT_EQ(windowsDevicePath("\\\\.\\COM3"), "\\\\.\\COM3");
}

TEST(WindowsErrorTextTest, GivesTheSystemsWordsWithoutTheLineBreak) {
    const std::string text = windowsErrorText(2);  // ERROR_FILE_NOT_FOUND
    EXPECT_FALSE(text.empty());
    EXPECT_THAT(text, Not(HasSubstr("\n")));
    EXPECT_NE(text.back(), '.');
    EXPECT_EQ(windowsErrorText(0x3fffffff), "error 1073741823");  // no such message
}

struct Refusal {
    const char* name;
    int baudRate;
    const char* reasonHas;
};

class WinSerialPortRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(WinSerialPortRefuses, WithTheReasonAndStaysClosed) {
    WinSerialPort port;
    const OpenResult result = port.open(GetParam().name, GetParam().baudRate);
    EXPECT_FALSE(result.opened);
    EXPECT_THAT(result.reason, HasSubstr(GetParam().reasonHas));
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.lineLost());
}

INSTANTIATE_TEST_SUITE_P(
    Names, WinSerialPortRefuses,
    testing::Values(Refusal{"", 10400, "No port name"}, Refusal{"COM1", 0, "is not a baud rate"},
                    // No port of that number: the system's own reason follows the name.
                    Refusal{"COM237", 10400, "There is no port COM237 ("},
                    // A character device that is no communications device.
                    Refusal{"NUL", 10400, "NUL is not a serial port"}));

TEST(WinSerialPortTest, EveryOperationOnAClosedPortIsHarmless) {
    WinSerialPort port;
    port.setLineLow(true);
    EXPECT_FALSE(port.lineChangeRefused());
    port.writeByte(0x33);
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_EQ(port.readByte(), 0);
    port.clearInput();
    EXPECT_FALSE(port.setBaudRate(38400));
    const auto before = std::chrono::steady_clock::now();
    port.waitForInput(before + std::chrono::hours(1));  // returns at once
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_FALSE(port.lineLost());
    port.close();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace quarvel
