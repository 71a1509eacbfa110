#include "ports/sysfs_tty_ports.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <tuple>

#include "ports/comm_port_list.h"

namespace quarvel {

namespace {

// The kinds of serial port offered, in the order they are offered.
constexpr std::array<std::string_view, 4> kPortPrefixes{"ttyUSB", "ttyACM", "rfcomm", "ttyS"};
constexpr std::size_t kBuiltInUartKind = 3;  // ttyS

// A serial port found in sysfs, with what it sorts by.
struct FoundPort {
    std::size_t kind = 0;  // index into kPortPrefixes
    std::string number;    // the digits after the prefix, leading zeros dropped
    std::string name;
};

bool IsAllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Natural order: by kind, then by number compared as a number (a shorter digit string is the
// smaller number), then by name, so that ttyS01 and ttyS1, should both exist, sort stably.
bool NaturalLess(const FoundPort& a, const FoundPort& b) {
    return std::forward_as_tuple(a.kind, a.number.size(), a.number, a.name) <
           std::forward_as_tuple(b.kind, b.number.size(), b.number, b.name);
}

// True when the ttyS entry at `entry` has a real UART behind it: a device link, and a UART
// type other than PORT_UNKNOWN (0).
bool HasRealUart(const std::filesystem::path& entry) {
    std::error_code error;
    if (!std::filesystem::exists(entry / "device", error)) return false;
    std::ifstream typeFile(entry / "type");
    long type = 0;
    if (!(typeFile >> type)) return false;
    return type != 0;
}

}  // namespace

void ListSysfsPorts(std::vector<std::string>& list, const std::filesystem::path& ttyClassDir) {
    std::vector<FoundPort> found;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(ttyClassDir, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        for (std::size_t kind = 0; kind < kPortPrefixes.size(); ++kind) {
            const std::string_view prefix = kPortPrefixes[kind];
            if (!name.starts_with(prefix) ||
                !IsAllDigits(std::string_view(name).substr(prefix.size()))) {
                continue;
            }
            if (kind == kBuiltInUartKind && !HasRealUart(it->path())) break;
            std::string number = name.substr(prefix.size());
            number.erase(0, std::min(number.find_first_not_of('0'), number.size() - 1));
            found.push_back(FoundPort{kind, std::move(number), std::move(name)});
            break;
        }
    }
    std::sort(found.begin(), found.end(), NaturalLess);
    for (const FoundPort& port : found) AppendPortName(list, port.name);
}

}  // namespace quarvel
