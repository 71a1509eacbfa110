#include "transport/port_settings.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quarvel {
namespace {

struct GoodSettings {
    const char* text;
    const char* name;
    int baudRate;
};

void PrintTo(const GoodSettings& g, std::ostream* os) {
    *os << '"' << g.text << '"';
}

class ParsePortSettingsGood : public testing::TestWithParam<GoodSettings> {};

TEST_P(ParsePortSettingsGood, SplitsNameAndRate) {
    const auto parsed = parsePortSettings(GetParam().text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, GetParam().name);
    EXPECT_EQ(parsed->baudRate, GetParam().baudRate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParsePortSettingsGood,
    testing::Values(GoodSettings{"ttyUSB0:10400,N,8,1", "ttyUSB0", 10400},
                    GoodSettings{"/dev/ttyS0:9600,N,8,1", "/dev/ttyS0", 9600},
                    // Names with colons: everything before the last colon is the name.
                    GoodSettings{
                        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4:1.0-port0:10400,N,8,1",
                        "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.4:1.0-port0", 10400},
                    // An empty name is well-formed here; opening refuses it.
                    GoodSettings{":10400,N,8,1", "", 10400}));

class ParsePortSettingsBad : public testing::TestWithParam<const char*> {};

TEST_P(ParsePortSettingsBad, IsRefused) {
    EXPECT_FALSE(parsePortSettings(GetParam()).has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Table, ParsePortSettingsBad,
                         testing::Values("",                           //
                                         "ttyUSB0",                    // no colon
                                         "ttyUSB0:",                   // nothing after it
                                         "x:10400",                    // no framing
                                         "x:abc,N,8,1",                // rate not a number
                                         "x:,N,8,1",                   // no rate
                                         "x:-5,N,8,1",                 // negative rate
                                         "x:0,N,8,1",                  // zero rate
                                         "x:+10400,N,8,1",             // sign
                                         "x:10400 ,N,8,1",             // blank after rate
                                         "x:104OO,N,8,1",              // letters in rate
                                         "x:99999999999,N,8,1",        // beyond int
                                         "x:10400,E,8,1",              // parity
                                         "x:10400,n,8,1",              // lower-case parity
                                         "x:10400,N,7,1",              // 7 data bits
                                         "x:10400,N,8,2",              // 2 stop bits
                                         "x:10400,N,8,1,",             // trailing comma
                                         "x:10400,N,8,1:10400,N,8"));  // framing cut short

}  // namespace
}  // namespace quarvel
