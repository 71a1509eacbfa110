// The in-memory registry must read like the real one, or the walk tests prove nothing: these
// are the registry rules the port discovery leans on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>

#include "memory_registry.h"

namespace quarvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Names are matched without regard to case, yet a key or value is listed in the place and spelling
// it was first given.
TEST(MemoryRegistryTest, EnumeratesInInsertionOrderAndKeepsFirstSpelling) {
    MemoryRegistry registry;
    registry.setString("\\k", "Zeta", "1");
    registry.setString("\\k", "alpha", "2");
    registry.setString("\\k", "ZETA", "3");  // same value, other spelling: replaced in place
    registry.addKey("\\k\\Sub2");
    registry.addKey("\\k\\sub1");
    // Both parts of this path differ in case from the keys above. It must land below the existing
    // Sub2; a second key beside it would show up in the list of subkeys checked further down.
    registry.addKey("\\K\\SUB2\\deeper");

    ASSERT_TRUE(registry.openKeyReadOnly("\\k"));
    EXPECT_THAT(registry.valueNames(), ElementsAre("Zeta", "alpha"));
    // A third spelling finds the same value. The answer is "3" because the ZETA call replaced the
    // data of Zeta and added no value of its own.
    EXPECT_EQ(registry.readString("zeta"), "3");
    EXPECT_THAT(registry.subKeyNames(), ElementsAre("Sub2", "sub1"));
    EXPECT_TRUE(registry.hasSubKeys());

    // The listing calls answer for the key opened last, so each successful open here moves them to
    // another key.
    ASSERT_TRUE(registry.openKeyReadOnly("\\K\\sub2"));
    EXPECT_THAT(registry.subKeyNames(), ElementsAre("deeper"));
    ASSERT_TRUE(registry.openKeyReadOnly("\\k\\sub1"));
    EXPECT_FALSE(registry.hasSubKeys());
    EXPECT_THAT(registry.subKeyNames(), IsEmpty());
}

// An open that fails must not move the reader: the calls after it still answer for the key opened
// before.
TEST(MemoryRegistryTest, FailedOpenKeepsTheCurrentKey) {
    MemoryRegistry registry;
    registry.setString("\\a", "here", "a");
    // The value has the same name in both keys but different data, so the read at the end tells
    // which key is current.
    registry.setString("\\a\\locked", "here", "locked");
    registry.denyAccess("\\a\\locked");

    // Before any open nothing is current: an empty key.
    EXPECT_THAT(registry.valueNames(), IsEmpty());
    EXPECT_FALSE(registry.hasSubKeys());

    ASSERT_TRUE(registry.openKeyReadOnly("\\a"));
    EXPECT_FALSE(registry.openKeyReadOnly("\\missing"));
    EXPECT_FALSE(registry.openKeyReadOnly("\\a\\locked"));
    // "locked" here would mean that the refused open had moved the reader after all.
    EXPECT_EQ(registry.readString("here"), "a");
    // A key without access still shows among its parent's subkeys.
    EXPECT_THAT(registry.subKeyNames(), ElementsAre("locked"));
}

TEST(MemoryRegistryTest, LeadingBackslashStartsAtTheRootOtherPathsAtTheCurrentKey) {
    MemoryRegistry registry;
    registry.setString("\\a\\b", "v", "a\\b");
    registry.setString("\\b", "v", "root b");

    ASSERT_TRUE(registry.openKeyReadOnly("\\a"));
    // A path without the leading backslash is looked up below \a, so this opens \a\b although the
    // root has a b as well.
    ASSERT_TRUE(registry.openKeyReadOnly("b"));
    EXPECT_EQ(registry.readString("v"), "a\\b");
    // Going back to \a gives both opens of b the same starting point, so only the backslash makes
    // the difference.
    ASSERT_TRUE(registry.openKeyReadOnly("\\a"));
    ASSERT_TRUE(registry.openKeyReadOnly("\\b"));
    EXPECT_EQ(registry.readString("v"), "root b");
}

TEST(MemoryRegistryTest, DataTypesAndStringReads) {
    MemoryRegistry registry;
    registry.setString("\\k", "s", "text");
    registry.setExpandString("\\k", "e", "%SystemRoot%");
    registry.setInteger("\\k", "i", 7);
    registry.setBinary("\\k", "b", {1});
    registry.setOther("\\k", "o", {1});
    ASSERT_TRUE(registry.openKeyReadOnly("\\k"));

    EXPECT_EQ(registry.dataType("S"), RegistryDataType::String);
    EXPECT_EQ(registry.dataType("e"), RegistryDataType::ExpandString);
    EXPECT_EQ(registry.dataType("i"), RegistryDataType::Integer);
    EXPECT_EQ(registry.dataType("b"), RegistryDataType::Binary);
    EXPECT_EQ(registry.dataType("o"), RegistryDataType::Other);
    // A missing value has a type too, and asking for it is no error. A caller that compares with
    // String therefore turns away missing and wrongly typed values in one test.
    EXPECT_EQ(registry.dataType("missing"), RegistryDataType::Other);

    EXPECT_EQ(registry.readString("s"), "text");
    EXPECT_EQ(registry.readString("e"), "%SystemRoot%");  // not expanded
    // A missing value reads as empty text, while a value that is there but holds no text throws,
    // as the next two lines show.
    EXPECT_EQ(registry.readString("missing"), "");
    EXPECT_THROW(registry.readString("i"), RegistryReadError);
    EXPECT_THROW(registry.readString("b"), RegistryReadError);
}

// readBinaryData into a two-byte buffer: what comes back, or that it throws.
struct BinaryReadCase {
    const char* label;
    RegistryDataType type;  // Other with no data and `missing` set: no such value
    // For the two string types these are the characters of the text; for Integer the first byte is
    // the number.
    std::vector<std::uint8_t> data;
    bool missing;
    // The number of bytes copied. 0 stands both for a missing value and for one without data.
    std::optional<std::size_t> result;  // nullopt: RegistryReadError
};

void PrintTo(const BinaryReadCase& c, std::ostream* os) {
    *os << c.label;
}

class MemoryRegistryBinaryReadTest : public ::testing::TestWithParam<BinaryReadCase> {};

TEST_P(MemoryRegistryBinaryReadTest, FollowsTheRegistryLayerContract) {
    const BinaryReadCase& c = GetParam();
    MemoryRegistry registry;
    if (!c.missing) {
        switch (c.type) {
            case RegistryDataType::String:
                registry.setString("\\k", "v", std::string(c.data.begin(), c.data.end()));
                break;
            case RegistryDataType::ExpandString:
                registry.setExpandString("\\k", "v", std::string(c.data.begin(), c.data.end()));
                break;
            case RegistryDataType::Integer:
                // at() makes an Integer case without a byte fail with an exception instead of
                // reading past the end.
                registry.setInteger("\\k", "v", c.data.at(0));
                break;
            case RegistryDataType::Binary:
                registry.setBinary("\\k", "v", c.data);
                break;
            case RegistryDataType::Other:
                registry.setOther("\\k", "v", c.data);
                break;
        }
    }
    // The missing case has stored nothing, so its key must be made here or the open would fail.
    // For the other cases the key is already there and must keep its value.
    registry.addKey("\\k");
    ASSERT_TRUE(registry.openKeyReadOnly("\\k"));

    // The filler differs from the data of every case, so a byte that was counted but not copied is
    // noticed.
    std::array<std::uint8_t, 2> buffer{0xEE, 0xEE};
    if (!c.result) {
        EXPECT_THROW(registry.readBinaryData("V", buffer), RegistryReadError);
        return;
    }
    EXPECT_EQ(registry.readBinaryData("V", buffer), *c.result);
    // Only the bytes reported as copied are compared; the rest of the buffer is not looked at.
    for (std::size_t i = 0; i < *c.result; ++i) EXPECT_EQ(buffer[i], c.data[i]) << "byte " << i;
}

// Two bytes just fill the buffer and three throw: data that does not fit is never cut short.
// Binary and Other can be read this way, while text and integers throw even when their one byte
// would fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryRegistryBinaryReadTest,
    ::testing::Values(
        BinaryReadCase{"Missing", RegistryDataType::Other, {}, true, 0},
        BinaryReadCase{"EmptyBinary", RegistryDataType::Binary, {}, false, 0},
        BinaryReadCase{"BinaryFits", RegistryDataType::Binary, {0x12, 0x34}, false, 2},
        BinaryReadCase{"BinaryTooLarge", RegistryDataType::Binary, {1, 2, 3}, false, std::nullopt},
        BinaryReadCase{"OtherFits", RegistryDataType::Other, {0x02}, false, 1},
        BinaryReadCase{"String", RegistryDataType::String, {'1'}, false, std::nullopt},
        BinaryReadCase{"ExpandString", RegistryDataType::ExpandString, {'1'}, false, std::nullopt},
        BinaryReadCase{"Integer", RegistryDataType::Integer, {1}, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quarvel
