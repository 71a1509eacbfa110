#include "obd/kline_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "obd/obd_facts.h"

namespace quarvel::obd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes with their checksum after them.
Bytes summed(Bytes bytes) {
    bytes.push_back(checksum(bytes));
    return bytes;
}

Bytes withWrongSum(Bytes bytes) {
    bytes.push_back(static_cast<std::uint8_t>(checksum(bytes) + 1));
    return bytes;
}

// A frame from unit 10 to the tester with `count` data bytes 41 01 02 ..., its length told in
// a length byte after the addresses (lengthByteFrame) or in the format byte (formatByteFrame).
Bytes lengthByteFrame(std::uint8_t count) {
    Bytes bytes{0x80, 0xF1, 0x10, count};
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i == 0 ? 0x41 : i));
    return summed(bytes);
}

Bytes formatByteFrame(std::uint8_t count) {
    Bytes bytes{static_cast<std::uint8_t>(0x80 | count), 0xF1, 0x10};
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i == 0 ? 0x41 : i));
    return summed(bytes);
}

struct Expected {
    std::size_t headerLength;
    std::size_t dataLength;
    FrameCheck check;
};

struct FrameCase {
    const char* name;
    KLineFraming framing;
    Bytes bytes;
    std::optional<Expected> frame;  // none: no frame
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class KLineFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(KLineFrameTest, SplitsHeaderDataAndChecksum) {
    const FrameCase& c = GetParam();
    const auto frame = parseKLineFrame(c.bytes, c.framing);
    ASSERT_EQ(frame.has_value(), c.frame.has_value());
    if (!frame) return;
    EXPECT_EQ(frame->header.size(), c.frame->headerLength);
    EXPECT_EQ(frame->data.size(), c.frame->dataLength);
    EXPECT_EQ(frame->check, c.frame->check);
    // The parts are the bytes in their order: header first, the data right after it.
    EXPECT_EQ(frame->header.data(), c.bytes.data());
    EXPECT_EQ(frame->data.data(), c.bytes.data() + frame->header.size());
}

constexpr auto iso9141 = KLineFraming::iso9141;
constexpr auto iso14230 = KLineFraming::iso14230;

INSTANTIATE_TEST_SUITE_P(
    Table, KLineFrameTest,
    ::testing::Values(
        // ISO 9141-2: what stands between the three header bytes and the checksum is data.
        FrameCase{"Iso9141Speed", iso9141, summed({0x48, 0x6B, 0x10, 0x41, 0x0D, 0x32}),
                  Expected{3, 3, FrameCheck::sound}},
        FrameCase{"Iso9141Shortest", iso9141, summed({0x48, 0x6B, 0x10, 0x41}),
                  Expected{3, 1, FrameCheck::sound}},
        FrameCase{"Iso9141SupportedPids", iso9141,
                  summed({0x48, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x1F, 0xA8, 0x13}),
                  Expected{3, 6, FrameCheck::sound}},
        FrameCase{"Iso9141NoData", iso9141, summed({0x48, 0x6B, 0x10}), std::nullopt},
        FrameCase{"Iso9141Empty", iso9141, {}, std::nullopt},
        FrameCase{"Iso9141BadChecksum", iso9141, withWrongSum({0x48, 0x6B, 0x10, 0x41, 0x0D, 0x32}),
                  Expected{3, 3, FrameCheck::wrong}},
        // ISO 14230-4 with the length in the format byte.
        FrameCase{"Iso14230Speed", iso14230, summed({0x83, 0xF1, 0x10, 0x41, 0x0D, 0x32}),
                  Expected{3, 3, FrameCheck::sound}},
        FrameCase{"Iso14230Shortest", iso14230, formatByteFrame(1),
                  Expected{3, 1, FrameCheck::sound}},
        FrameCase{"Iso14230LongestInFormatByte", iso14230, formatByteFrame(63),
                  Expected{3, 63, FrameCheck::sound}},
        FrameCase{"Iso14230WithoutChecksum",
                  iso14230,
                  {0x83, 0xF1, 0x10, 0x41, 0x0D, 0x32},
                  Expected{3, 3, FrameCheck::absent}},
        FrameCase{"Iso14230OneByteTooMany", iso14230,
                  summed({0x83, 0xF1, 0x10, 0x41, 0x0D, 0x32, 0x00}), std::nullopt},
        FrameCase{"Iso14230OneByteTooFew", iso14230, {0x83, 0xF1, 0x10, 0x41, 0x0D}, std::nullopt},
        FrameCase{"Iso14230BadChecksum", iso14230,
                  withWrongSum({0x83, 0xF1, 0x10, 0x41, 0x0D, 0x32}),
                  Expected{3, 3, FrameCheck::wrong}},
        // ISO 14230-4 with a length byte after the addresses (format byte 0x80).
        FrameCase{"Iso14230LengthByte", iso14230,
                  summed({0x80, 0xF1, 0x10, 0x03, 0x41, 0x0D, 0x32}),
                  Expected{4, 3, FrameCheck::sound}},
        FrameCase{"Iso14230LongestWithLengthByte", iso14230, lengthByteFrame(255),
                  Expected{4, 255, FrameCheck::sound}},
        FrameCase{"Iso14230LengthByteZero", iso14230, summed({0x80, 0xF1, 0x10, 0x00}),
                  std::nullopt},
        FrameCase{"Iso14230LengthByteMissing", iso14230, {0x80, 0xF1, 0x10}, std::nullopt},
        FrameCase{"Iso14230LengthByteTooLong", iso14230,
                  summed({0x80, 0xF1, 0x10, 0x02, 0x41, 0x0D, 0x32}), std::nullopt},
        // A first byte that is no format byte of an addressed frame: read as ISO 9141-2.
        FrameCase{"Iso14230HeaderOfIso9141", iso14230, summed({0x48, 0x6B, 0x10, 0x41, 0x0D, 0x32}),
                  Expected{3, 3, FrameCheck::sound}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(KLineFrameTest, Iso14230LengthIsTheFormatBytesLowBits) {
    EXPECT_EQ(iso14230Length(0x83), 3);
    EXPECT_EQ(iso14230Length(0xBF), 63);
    EXPECT_EQ(iso14230Length(0x80), 0);  // a length byte follows
    EXPECT_EQ(iso14230Length(0xC3), std::nullopt);
    EXPECT_EQ(iso14230Length(0x48), std::nullopt);
}

}  // namespace
}  // namespace quarvel::obd
