#include "transport/port_settings.h"

#include <charconv>

namespace quarvel {

std::optional<PortSettings> parsePortSettings(const std::string& settings) {
    const auto colon = settings.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string rest = settings.substr(colon + 1);
    const auto comma = rest.find(',');
    if (comma == std::string::npos || rest.substr(comma) != ",N,8,1") return std::nullopt;

    int baud = 0;
    const char* first = rest.data();
    const char* last = rest.data() + comma;
    const auto [ptr, ec] = std::from_chars(first, last, baud);
    if (first == last || ec != std::errc{} || ptr != last || baud <= 0) return std::nullopt;

    return PortSettings{settings.substr(0, colon), baud};
}

std::optional<std::string> openArgumentsFault(const std::string& name, int baudRate) {
    if (name.empty()) return "No port name was given.";
    if (name.find('\0') != std::string::npos) return "The port name contains a zero byte.";
    if (baudRate <= 0) return std::to_string(baudRate) + " is not a baud rate.";
    return std::nullopt;
}

bool isBaudRateWithinTolerance(int asked, long long readBack) {
    if (asked <= 0) return false;
    const long long difference = readBack - asked;
    const long long distance = difference < 0 ? -difference : difference;
    return distance * 100 <= static_cast<long long>(asked) * kBaudRateTolerancePercent;
}

}  // namespace quarvel
