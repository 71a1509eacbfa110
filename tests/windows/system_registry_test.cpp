// The registry walk on the system's own registry: the ports it lists are the COM ports the
// system maps. Under Wine the script gives the ports Wine maps (its dosdevices/comN links)
// and the serial device map as Wine's own "reg query" prints it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ports/comm_port_list.h"

namespace quarvel {
namespace {

std::vector<std::string> splitList(const char* text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : nullptr;
}

TEST(SystemRegistryTest, ListsTheComPortsTheSystemMapsInTheDeviceMapsOrder) {
    const char* mapped = environment("QUARVEL_EXPECTED_COM_PORTS");
    const char* deviceMap = environment("QUARVEL_EXPECTED_DEVICE_MAP");
    if (!mapped || !deviceMap) {
        GTEST_SKIP() << "run by scripts/wine_test.sh, which says which ports are mapped";
    }
    std::vector<std::string> list;
    ListCommPorts(list);

    const std::vector<std::string> expectedMapped = splitList(mapped);
    ASSERT_FALSE(expectedMapped.empty()) << "the script mapped no port";
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()),
              std::set<std::string>(expectedMapped.begin(), expectedMapped.end()));
    EXPECT_EQ(list, splitList(deviceMap));
}

TEST(SystemRegistryTest, KeepsTheCallersEntriesAndAddsNoPortTwice) {
    std::vector<std::string> first;
    ListCommPorts(first);
    if (first.empty()) GTEST_SKIP() << "this system maps no COM port";
    std::vector<std::string> list{"Demo"};
    ListCommPorts(list);
    ListCommPorts(list);
    std::vector<std::string> expected{"Demo"};
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(list, expected);
}

}  // namespace
}  // namespace quarvel
