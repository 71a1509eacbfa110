// The Linux port list, against a fake /sys/class/tty built in a temporary directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ports/sysfs_tty_ports.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fake sysfs: devices/<name> directories, and class/tty/<name> symlinks to them, as the
// kernel lays them out. A tty entry may have a `device` link and a `type` attribute.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quarvel-sysfs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(ttyDir());
        fs::create_directories(m_root / "devices" / "hardware");
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path ttyDir() const { return m_root / "class" / "tty"; }

    // Adds /sys/class/tty/<name>. `withDevice` links it to a hardware device; `type`, when
    // given, is written to its type attribute as the kernel writes it.
    void addTty(const std::string& name, bool withDevice = true,
                std::optional<std::string> type = std::nullopt) {
        const fs::path node = m_root / "devices" / "tty" / name;
        fs::create_directories(node);
        if (withDevice)
            fs::create_directory_symlink(m_root / "devices" / "hardware", node / "device");
        if (type) std::ofstream(node / "type") << *type << '\n';
        fs::create_directory_symlink(node, ttyDir() / name);
    }

    std::vector<std::string> listed(std::vector<std::string> before = {}) const {
        ListSysfsPorts(before, ttyDir());
        return before;
    }

    fs::path m_root;
};

TEST_F(FakeSysfs, OffersTheSerialKindsInGroupsAndNaturalOrder) {
    addTty("ttyS1", true, "4");
    addTty("ttyUSB10");
    addTty("rfcomm0", false);  // Bluetooth links are virtual devices without a device link
    addTty("ttyS0", true, "4");
    addTty("ttyACM1");
    addTty("ttyUSB2");
    addTty("ttyS10", true, "4");
    addTty("ttyACM0");
    addTty("ttyS2", true, "0");  // a phantom the 8250 driver registers
    addTty("ttyUSB0");
    // Not serial ports: consoles, the terminal multiplexer, the console alias.
    for (const char* name : {"tty", "tty0", "tty1", "tty63", "console", "ptmx"}) {
        addTty(name, false);
    }

    EXPECT_THAT(listed(), ElementsAre("ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyACM1",
                                      "rfcomm0", "ttyS0", "ttyS1", "ttyS10"));
}

struct UartCase {
    const char* label;
    bool withDevice;
    std::optional<std::string> type;
    bool offered;
};

void PrintTo(const UartCase& c, std::ostream* os) {
    *os << c.label;
}

class BuiltInUartTest : public FakeSysfs, public ::testing::WithParamInterface<UartCase> {};

TEST_P(BuiltInUartTest, OfferedOnlyWithHardwareBehindIt) {
    const UartCase& c = GetParam();
    addTty("ttyS0", c.withDevice, c.type);

    if (c.offered) {
        EXPECT_THAT(listed(), ElementsAre("ttyS0"));
    } else {
        EXPECT_THAT(listed(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltInUartTest,
                         ::testing::Values(UartCase{"Uart16550A", true, "4", true},
                                           UartCase{"UnknownType", true, "0", false},
                                           UartCase{"NoDeviceLink", false, "4", false},
                                           UartCase{"NoTypeAttribute", true, std::nullopt, false},
                                           UartCase{"UnreadableType", true, "garbage", false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FakeSysfs, IgnoresNamesThatOnlyStartLikeASerialPort) {
    for (const char* name : {"ttyUSB", "ttyS", "ttySAC0", "ttyS0a", "ttyUSB-1", "rfcommX"}) {
        addTty(name, true, "4");
    }

    EXPECT_THAT(listed(), IsEmpty());
}

TEST_F(FakeSysfs, AppendsToTheCallersListWithoutDuplicates) {
    addTty("ttyUSB0");
    addTty("ttyUSB1");

    EXPECT_THAT(listed({"Mine", "TTYUSB1"}), ElementsAre("Mine", "TTYUSB1", "ttyUSB0"));
}

TEST_F(FakeSysfs, MissingTtyClassYieldsNoPorts) {
    std::vector<std::string> list{"Mine"};

    ListSysfsPorts(list, m_root / "no-such-dir");

    EXPECT_THAT(list, ElementsAre("Mine"));
}

}  // namespace
}  // namespace quarvel
