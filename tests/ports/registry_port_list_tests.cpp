// The registry discovery: the device map, the enumeration tree walk and the choice between
// them by the system's version, driven through the in-memory registry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "memory_registry.h"
#include "ports/comm_port_list.h"
#include "ports/os_version.h"
#include "ports/registry_reader.h"

namespace quarvel {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::InSequence;
using ::testing::IsEmpty;
using ::testing::Return;
using ::testing::StrictMock;

using Bytes = std::vector<std::uint8_t>;
using PortList = std::vector<std::string>;

// A version query that answers with a fixed record, and that refuses a record whose size
// field was not set, as the system's query does.
class FixedVersion : public OsVersionSource {
public:
    // With answers false each query fails, whatever the other three arguments say.
    FixedVersion(bool answers, std::uint32_t platform, std::uint32_t major, std::uint32_t minor)
        : m_answers(answers), m_platform(platform), m_major(major), m_minor(minor) {}

    bool queryVersion(OsVersionRecord& record) override {
        // Refusing a wrong size makes a caller that forgets to set it look like a failed query. On
        // refusal the record is left as it was.
        if (!m_answers || record.size != kOsVersionRecordSize) return false;
        record.platformId = m_platform;
        record.majorVersion = m_major;
        record.minorVersion = m_minor;
        return true;
    }

private:
    bool m_answers;
    std::uint32_t m_platform;
    std::uint32_t m_major;
    std::uint32_t m_minor;
};

// Version 5.1 sends the discovery to the serial device map.
FixedVersion WindowsXp() {
    return FixedVersion(true, kPlatformWindowsNt, 5, 1);
}
// Version 4.10 sends the discovery to the enumeration tree.
FixedVersion Windows98() {
    return FixedVersion(true, kPlatformWindows9x, 4, 10);
}

// The tests wrap this in StrictMock, so a registry call that was not announced fails them. It
// serves where the calls themselves matter; the other tests read a MemoryRegistry and look at the
// resulting list.
class MockRegistryReader : public RegistryReader {
public:
    MOCK_METHOD(bool, openKeyReadOnly, (const std::string& path), (override));
    MOCK_METHOD(std::vector<std::string>, valueNames, (), (const, override));
    MOCK_METHOD(RegistryDataType, dataType, (const std::string& name), (const, override));
    MOCK_METHOD(std::string, readString, (const std::string& name), (const, override));
    MOCK_METHOD(std::size_t, readBinaryData,
                (const std::string& name, std::span<std::uint8_t> buffer), (override));
    MOCK_METHOD(bool, hasSubKeys, (), (const, override));
    MOCK_METHOD(std::vector<std::string>, subKeyNames, (), (const, override));
};

// A registry value of any type, for building test registries from tables.
struct RegValue {
    // The type decides which of the two fields below counts; Set reads only that one.
    RegistryDataType type = RegistryDataType::String;
    std::string text;  // String and ExpandString data
    Bytes bytes;       // Binary and Other data; Integer data is bytes[0]
};

RegValue Str(std::string text) {
    return {RegistryDataType::String, std::move(text), {}};
}
RegValue Expand(std::string text) {
    return {RegistryDataType::ExpandString, std::move(text), {}};
}
// The number is kept as one byte, so a table can hold integers from 0 to 255 only.
RegValue Int(std::uint8_t value) {
    return {RegistryDataType::Integer, {}, {value}};
}
RegValue Bin(Bytes bytes) {
    return {RegistryDataType::Binary, {}, std::move(bytes)};
}
RegValue Other(Bytes bytes) {
    return {RegistryDataType::Other, {}, std::move(bytes)};
}

void PrintTo(const RegValue& value, std::ostream* os) {
    // The names are picked by the numeric value of the type, so they must stand in the order of
    // the RegistryDataType enumerators. A new enumerator needs its name here.
    static const char* const kTypeNames[] = {"String", "ExpandString", "Integer", "Binary",
                                             "Other"};
    *os << kTypeNames[static_cast<int>(value.type)] << ' ' << ::testing::PrintToString(value.text)
        << ' ' << ::testing::PrintToString(value.bytes);
}

// Stores the value through the setter of its type, so that a table row can put data of any type
// under any name. A value already there under that name is replaced, which the read error test
// relies on.
void Set(MemoryRegistry& registry, const std::string& path, const std::string& name,
         const RegValue& value) {
    switch (value.type) {
        case RegistryDataType::String:
            registry.setString(path, name, value.text);
            break;
        case RegistryDataType::ExpandString:
            registry.setExpandString(path, name, value.text);
            break;
        case RegistryDataType::Integer:
            // An Integer value made without a byte throws here instead of reading past the end.
            registry.setInteger(path, name, value.bytes.at(0));
            break;
        case RegistryDataType::Binary:
            registry.setBinary(path, name, value.bytes);
            break;
        case RegistryDataType::Other:
            registry.setOther(path, name, value.bytes);
            break;
    }
}

// The driver text, such as Ports\0000, is joined to the prefix as it is; no separator is put
// between them.
std::string ClassKey(const std::string& driver) {
    return kDriverClassKeyPrefix + driver;
}

// An enumeration key describing a serial port the way Windows 98 writes one, with its
// driver's class key (PortSubClass 1).
void AddEnumPort(MemoryRegistry& registry, const std::string& keyPath, const std::string& port,
                 const std::string& driver) {
    // The description is spread over two keys: three texts in the enumeration key, and
    // PortSubClass in the class key that Driver points to. The walk has to open both to accept a
    // port.
    registry.setString(keyPath, "Class", "Ports");
    registry.setString(keyPath, "Driver", driver);
    registry.setString(keyPath, "PortName", port);
    // Two ports given the same driver would share this class key, and a change meant for one would
    // reach the other. The tests therefore number their drivers apart.
    registry.setBinary(ClassKey(driver), "PortSubClass", {0x01});
}

// ---------------------------------------------------------------------------------------
// The serial device map (Windows 95, NT 4.0, 2000 and later)

struct DeviceMapCase {
    const char* label;
    std::vector<RegValue> values;  // the device map's values, in enumeration order
    PortList before;               // the caller's list
    // The same list after the call: the caller's entries first, then the ports that were added.
    PortList after;
};

void PrintTo(const DeviceMapCase& c, std::ostream* os) {
    *os << c.label;
}

class DeviceMapTest : public ::testing::TestWithParam<DeviceMapCase> {};

// The port name is taken from the data of a value, not from its name, and only from data of type
// String. What is found goes behind the entries the caller already had.
TEST_P(DeviceMapTest, AppendsStringValuesOnly) {
    const DeviceMapCase& c = GetParam();
    MemoryRegistry registry;
    // Makes the key exist even for a case without values.
    registry.addKey(kSerialDeviceMapKey);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        // The index keeps the names apart; with equal names a later value would replace an earlier
        // one and the order could not be tested.
        Set(registry, kSerialDeviceMapKey, "\\Device\\Serial" + std::to_string(i), c.values[i]);
    }
    PortList list = c.before;
    FixedVersion version = WindowsXp();

    ListCommPortsFromRegistry(list, registry, version);

    EXPECT_THAT(list, ElementsAreArray(c.after));
}

// Names are compared without regard to case, against the caller's entries too. With Com3 already
// in the list, COM3 is passed over and COM4 added, which gives Com3, COM4. An expandable string is
// not taken, though it holds text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceMapTest,
    ::testing::Values(
        DeviceMapCase{"EnumerationOrderKept",
                      {Str("COM3"), Str("COM1"), Str("COM2")},
                      {},
                      {"COM3", "COM1", "COM2"}},
        DeviceMapCase{"DuplicateIgnoringCaseListedOnce", {Str("COM1"), Str("com1")}, {}, {"COM1"}},
        DeviceMapCase{"FirstSpellingWins", {Str("com1"), Str("COM1")}, {}, {"com1"}},
        DeviceMapCase{"ExpandableStringIgnored", {Expand("COM5"), Str("COM6")}, {}, {"COM6"}},
        DeviceMapCase{"NoStringValues",
                      {Expand("COM5"), Int(5), Bin({'C', 'O', 'M', '5'}), Other({'C'})},
                      {"Mine"},
                      {"Mine"}},
        DeviceMapCase{
            "CallersEntryNotAddedTwice", {Str("COM3"), Str("COM4")}, {"Com3"}, {"Com3", "COM4"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The neighbouring key holds a string that looks like a port. It must not be read in place of the
// missing device map, and the missing key is no error.
TEST(DeviceMapTest, MissingDeviceMapLeavesTheListAsGiven) {
    MemoryRegistry registry;
    registry.setString("\\hardware\\devicemap\\video", "\\Device\\Video0", "COM1");
    PortList list{"Mine"};
    FixedVersion version = WindowsXp();

    ListCommPortsFromRegistry(list, registry, version);

    EXPECT_THAT(list, ElementsAre("Mine"));
}

// ---------------------------------------------------------------------------------------
// The enumeration tree (Windows 98 and Me)

struct ClassCase {
    const char* label;
    const char* valueName;  // the spelling of the `class` value's name
    RegValue value;
    // Whether COM1 is expected in the list.
    bool listed;
};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.label;
}

class EnumClassTest : public ::testing::TestWithParam<ClassCase> {};

// Everything but the class value is that of a real port, so the class alone decides whether COM1
// is listed.
TEST_P(EnumClassTest, OnlyPortsAndModemClassesQualify) {
    const ClassCase& c = GetParam();
    // The port lies three levels below \enum, so the walk must go down through keys that have no
    // values of their own.
    const std::string key = "\\enum\\BIOS\\*PNP0501\\0D";
    MemoryRegistry registry;
    Set(registry, key, c.valueName, c.value);
    registry.setString(key, "Driver", "Ports\\0000");
    registry.setString(key, "PortName", "COM1");
    registry.setBinary(ClassKey("Ports\\0000"), "PortSubClass", {0x01});
    PortList list;

    // Calling the walk directly leaves the choice by version out of this test.
    ScanEnumKey(registry, kEnumRootKey, list);

    if (c.listed) {
        EXPECT_THAT(list, ElementsAre("COM1"));
    } else {
        EXPECT_THAT(list, IsEmpty());
    }
}

// The class must match as a whole: portsx and the text with a trailing space fail, while a
// difference in case does no harm, neither in the name nor in the text. The value must also be a
// plain String.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumClassTest,
    ::testing::Values(ClassCase{"Ports", "Class", Str("Ports"), true},
                      ClassCase{"MODEM", "Class", Str("MODEM"), true},
                      ClassCase{"LowerCase", "class", Str("ports"), true},
                      ClassCase{"ValueNameInUpperCase", "CLASS", Str("Modem"), true},
                      ClassCase{"Portsx", "Class", Str("portsx"), false},
                      ClassCase{"Serial", "Class", Str("serial"), false},
                      ClassCase{"TrailingSpace", "Class", Str("Ports "), false},
                      ClassCase{"Empty", "Class", Str(""), false},
                      ClassCase{"ExpandableString", "Class", Expand("Ports"), false},
                      ClassCase{"OtherValueName", "DeviceClass", Str("Ports"), false}),
    [](const auto& info) { return std::string(info.param.label); });

// One of the tests after the class test changed, the rest as in a real port.
struct PortKeyCase {
    // The defaults below make a port that is listed, so a row names only what it changes.
    const char* label;
    // nullopt leaves the value out of the key; the same holds for portName and subClass.
    std::optional<RegValue> driver = Str("Ports\\0000");
    std::optional<RegValue> portName = Str("COM1");
    // False leaves the class key out altogether, while Driver still points to it.
    bool classKeyExists = true;
    // False keeps the class key in place but makes opening it fail.
    bool classKeyReadable = true;
    std::optional<RegValue> subClass = Bin({0x01});
    bool listed = true;
};

void PrintTo(const PortKeyCase& c, std::ostream* os) {
    *os << c.label;
}

class EnumPortKeyTest : public ::testing::TestWithParam<PortKeyCase> {};

// A key that fails a test is not listed, but the walk goes on below it: its subkey describes
// COM9 and is listed whatever the outcome for the key itself.
TEST_P(EnumPortKeyTest, ListsOnlyKeysPassingEveryTestAndWalksBelowEither) {
    const PortKeyCase& c = GetParam();
    const std::string key = "\\enum\\Root\\*PNP0501\\0000";
    MemoryRegistry registry;
    registry.setString(key, "Class", "Ports");
    if (c.driver) Set(registry, key, "Driver", *c.driver);
    if (c.portName) Set(registry, key, "PortName", *c.portName);
    const std::string classKey = ClassKey("Ports\\0000");
    if (c.classKeyExists) registry.addKey(classKey);
    if (c.classKeyExists && !c.classKeyReadable) registry.denyAccess(classKey);
    if (c.classKeyExists && c.subClass) Set(registry, classKey, "PortSubClass", *c.subClass);
    // The child has a driver number of its own, so nothing a case does to the class key of its
    // parent can affect COM9.
    AddEnumPort(registry, key + "\\Child", "COM9", "Ports\\0009");
    PortList list;

    ScanEnumKey(registry, kEnumRootKey, list);

    if (c.listed) {
        // COM1 comes first because a key is tested before the walk goes down to its subkeys.
        EXPECT_THAT(list, ElementsAre("COM1", "COM9"));
    } else {
        EXPECT_THAT(list, ElementsAre("COM9"));
    }
}

// PortSubClass must give one byte, 1 or 2, and the type Other will do as well as Binary. An empty
// value reads as zero bytes and counts like a missing one: the key is passed over without an
// error. Data that cannot be read as one byte is another matter and ends the walk, see
// EnumReadErrorTest.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnumPortKeyTest,
    ::testing::Values(
        PortKeyCase{.label = "SubClass1"},
        PortKeyCase{.label = "SubClass2", .subClass = Bin({0x02})},
        PortKeyCase{.label = "SubClassOfOtherType", .subClass = Other({0x01})},
        PortKeyCase{.label = "SubClass0", .subClass = Bin({0x00}), .listed = false},
        PortKeyCase{.label = "SubClass3", .subClass = Bin({0x03}), .listed = false},
        PortKeyCase{.label = "SubClassEmpty", .subClass = Bin({}), .listed = false},
        PortKeyCase{.label = "SubClassMissing", .subClass = std::nullopt, .listed = false},
        PortKeyCase{.label = "ClassKeyMissing", .classKeyExists = false, .listed = false},
        PortKeyCase{.label = "ClassKeyNotReadable", .classKeyReadable = false, .listed = false},
        PortKeyCase{.label = "DriverMissing", .driver = std::nullopt, .listed = false},
        PortKeyCase{.label = "DriverExpandable", .driver = Expand("Ports\\0000"), .listed = false},
        PortKeyCase{.label = "PortNameMissing", .portName = std::nullopt, .listed = false},
        PortKeyCase{.label = "PortNameInteger", .portName = Int(1), .listed = false}),
    [](const auto& info) { return std::string(info.param.label); });

// A key comes before its subkeys, and a whole branch before the next sibling: A gives COM2, x
// COM5, deep COM9, y COM6. B adds nothing, as com2 is already listed, and C gives COM1.
TEST(EnumTreeTest, WalksDepthFirstInEnumerationOrder) {
    MemoryRegistry registry;
    AddEnumPort(registry, "\\enum\\A", "COM2", "Ports\\0000");
    // The class key of A has a subkey of its own: walking it instead of A's subkeys (by not
    // coming back to A after the class-key test) would lose x and y.
    registry.setString(ClassKey("Ports\\0000") + "\\Settings", "Baud", "9600");
    AddEnumPort(registry, "\\enum\\A\\x", "COM5", "Ports\\0001");
    AddEnumPort(registry, "\\enum\\A\\x\\deep", "COM9", "Ports\\0002");
    AddEnumPort(registry, "\\enum\\A\\y", "COM6", "Ports\\0003");
    AddEnumPort(registry, "\\enum\\B", "com2", "Ports\\0004");  // the same port again
    AddEnumPort(registry, "\\enum\\C", "COM1", "Ports\\0005");
    PortList list;

    ScanEnumKey(registry, kEnumRootKey, list);

    EXPECT_THAT(list, ElementsAre("COM2", "COM5", "COM9", "COM6", "COM1"));
}

// One locked key costs its own branch only: the walk goes on with the next sibling and reports no
// error.
TEST(EnumTreeTest, KeyThatCannotBeOpenedIsSkippedWithItsSubtree) {
    MemoryRegistry registry;
    AddEnumPort(registry, "\\enum\\Locked", "COM3", "Ports\\0000");
    AddEnumPort(registry, "\\enum\\Locked\\Below", "COM4", "Ports\\0001");
    // Only the upper key is denied. Below could be opened by itself, but the walk finds subkeys by
    // listing an opened parent and so never learns of it.
    registry.denyAccess("\\enum\\Locked");
    AddEnumPort(registry, "\\enum\\Open", "COM1", "Ports\\0002");
    PortList list;

    ScanEnumKey(registry, kEnumRootKey, list);

    EXPECT_THAT(list, ElementsAre("COM1"));
}

TEST(EnumTreeTest, KeyGoneBeforeItsSubkeysAreTakenEndsItsBranch) {
    // The key opens for the port tests but no longer afterwards (removed meanwhile): its
    // subkeys are not looked for, since the current key is not this key any more.
    StrictMock<MockRegistryReader> registry;
    // Both opens have the same argument, so only their order tells them apart. Without the
    // sequence gMock would try the later expectation first, and the first open would already fail.
    InSequence order;
    EXPECT_CALL(registry, openKeyReadOnly("\\enum\\Gone")).WillOnce(Return(true));
    // Without any value there is no class, so the port tests end here and no class key is opened.
    EXPECT_CALL(registry, valueNames()).WillOnce(Return(std::vector<std::string>{}));
    // The walk opens the key a second time before it takes the subkeys, because the port tests may
    // have left a class key current. When this open fails, asking for subkeys would be an
    // unannounced call, which StrictMock turns into a failure.
    EXPECT_CALL(registry, openKeyReadOnly("\\enum\\Gone")).WillOnce(Return(false));
    PortList list;

    ScanEnumKey(registry, "\\enum\\Gone", list);

    EXPECT_THAT(list, IsEmpty());
}

// A PortSubClass that the registry layer refuses to read as one byte of binary data.
class EnumReadErrorTest : public ::testing::TestWithParam<RegValue> {};

// The error goes up through the whole walk to the caller. The list is filled in place, so what was
// added before the error stays in it.
TEST_P(EnumReadErrorTest, EndsTheWalkAndKeepsThePortsFoundSoFar) {
    MemoryRegistry registry;
    AddEnumPort(registry, "\\enum\\A", "COM1", "Ports\\0000");
    AddEnumPort(registry, "\\enum\\B", "COM2", "Ports\\0001");
    // Replaces the good PortSubClass that AddEnumPort has just written for B.
    Set(registry, ClassKey("Ports\\0001"), "PortSubClass", GetParam());
    // The child of B and the sibling C are both sound ports. They are missing from the result
    // because the walk ends at B, unlike a port test that merely fails, after which it goes on.
    AddEnumPort(registry, "\\enum\\B\\Child", "COM3", "Ports\\0002");
    AddEnumPort(registry, "\\enum\\C", "COM4", "Ports\\0003");
    PortList list{"Mine"};
    // Windows 98 leads to the enumeration tree, so this also shows that the choice by version lets
    // the error through.
    FixedVersion version = Windows98();

    try {
        ListCommPortsFromRegistry(list, registry, version);
        // Reached only when nothing was thrown; without it a swallowed error could go unnoticed
        // here.
        FAIL() << "the read error did not reach the caller";
    } catch (const RegistryReadError& error) {
        // The message must name the value that could not be read.
        EXPECT_THAT(error.what(), HasSubstr("PortSubClass"));
    }
    // COM2 is not listed either: its PortSubClass is read before the port is added.
    EXPECT_THAT(list, ElementsAre("Mine", "COM1"));
}

// The first three have the wrong type, even though each holds a single 1. The last two have a type
// that can be read but two bytes, one more than is asked for.
INSTANTIATE_TEST_SUITE_P(Types, EnumReadErrorTest,
                         ::testing::Values(Str("1"), Expand("1"), Int(1), Bin({0x01, 0x00}),
                                           Other({0x01, 0x02})));

// ---------------------------------------------------------------------------------------
// The choice of source by the system's version

TEST(GetWindowsPlatformTest, ReturnsThePlatformIdOrMinusOneWhenTheQueryFails) {
    // One record serves all three calls and must be filled anew by each query that succeeds.
    OsVersionRecord record;
    FixedVersion nt(true, kPlatformWindowsNt, 5, 1);
    // The platform id comes back as a signed number, which leaves -1 free to mean that the query
    // failed.
    EXPECT_EQ(GetWindowsPlatform(nt, record), 2);
    // FixedVersion answers only when the size is right, so the size must have been set before the
    // query and not after it.
    EXPECT_EQ(record.size, kOsVersionRecordSize);
    EXPECT_EQ(record.majorVersion, 5u);
    EXPECT_EQ(record.minorVersion, 1u);

    FixedVersion nineX(true, kPlatformWindows9x, 4, 10);
    EXPECT_EQ(GetWindowsPlatform(nineX, record), 1);

    FixedVersion failing(false, kPlatformWindowsNt, 5, 1);
    // The record still holds the answer of the previous query, so a caller must go by the return
    // value and not by the record.
    EXPECT_EQ(GetWindowsPlatform(failing, record), -1);
}

struct VersionCase {
    const char* label;
    // False makes the query fail; the three numbers after it then have no effect.
    bool answers;
    std::uint32_t platform;
    std::uint32_t major;
    std::uint32_t minor;
    PortList expected;  // COM1 from the device map, COM7 from the enumeration tree
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.label;
}

class VersionTableTest : public ::testing::TestWithParam<VersionCase> {};

// Each source holds a different port, so the list shows which of them was read, and an empty list
// means neither.
TEST_P(VersionTableTest, ChoosesTheSourceByVersion) {
    const VersionCase& c = GetParam();
    MemoryRegistry registry;
    registry.setString(kSerialDeviceMapKey, "\\Device\\Serial0", "COM1");
    AddEnumPort(registry, "\\enum\\BIOS\\*PNP0501\\0D", "COM7", "Ports\\0000");
    FixedVersion version(c.answers, c.platform, c.major, c.minor);
    PortList list;

    ListCommPortsFromRegistry(list, registry, version);

    EXPECT_THAT(list, ElementsAreArray(c.expected));
}

// Version 4.0 and versions from 5.0 on read the device map, 4.10 and 4.90 the enumeration tree.
// Nothing is listed for 3.51, for a failed query or for Win32s, whose 4.0 would otherwise lead to
// the device map. Windows 10 has minor version 0 like 4.0 and 5.0, so the major version has to be
// looked at as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTableTest,
    ::testing::Values(VersionCase{"QueryFails", false, kPlatformWindowsNt, 5, 1, {}},
                      VersionCase{"Win32s", true, kPlatformWin32s, 4, 0, {}},
                      VersionCase{"NT3_51", true, kPlatformWindowsNt, 3, 51, {}},
                      VersionCase{"Windows95", true, kPlatformWindows9x, 4, 0, {"COM1"}},
                      VersionCase{"NT4_0", true, kPlatformWindowsNt, 4, 0, {"COM1"}},
                      VersionCase{"Windows98", true, kPlatformWindows9x, 4, 10, {"COM7"}},
                      VersionCase{"WindowsMe", true, kPlatformWindows9x, 4, 90, {"COM7"}},
                      // The platform id plays no part once it is above 0.
                      VersionCase{"NtFamily4_10", true, kPlatformWindowsNt, 4, 10, {"COM7"}},
                      VersionCase{"Windows2000", true, kPlatformWindowsNt, 5, 0, {"COM1"}},
                      VersionCase{"WindowsXp", true, kPlatformWindowsNt, 5, 1, {"COM1"}},
                      VersionCase{"Windows10", true, kPlatformWindowsNt, 10, 0, {"COM1"}}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty list alone would not show whether the registry had been read in vain. Here the version
// must settle the matter before the first registry call, and the caller's entry must stay.
TEST(VersionTableTest, RegistryUntouchedWhenNothingIsListed) {
    FixedVersion failing(false, kPlatformWindowsNt, 5, 1);
    FixedVersion win32s(true, kPlatformWin32s, 4, 0);
    FixedVersion nt351(true, kPlatformWindowsNt, 3, 51);
    for (OsVersionSource* version :
         {static_cast<OsVersionSource*>(&failing), static_cast<OsVersionSource*>(&win32s),
          static_cast<OsVersionSource*>(&nt351)}) {
        // A new mock for each version, so a forbidden call is reported in the round that made it.
        StrictMock<MockRegistryReader> registry;  // any call fails the test
        PortList list{"Mine"};
        ListCommPortsFromRegistry(list, registry, *version);
        EXPECT_THAT(list, ElementsAre("Mine"));
    }
}

}  // namespace
}  // namespace quarvel
