#include "archive/readings_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "archive/atomic_file.h"

namespace quarvel {

namespace {

constexpr char kHeader[] = "time (s),speed (km/h),request sent (s),answer began (s)";
constexpr char kLineEnd[] = "\r\n";

using Milliseconds = std::chrono::duration<double, std::milli>;

double millisecondsFrom(Clock::TimePoint origin, Clock::TimePoint t) {
    return Milliseconds(t - origin).count();
}

std::string secondsText(long long milliseconds) {
    char text[48];
    const long long whole = std::llabs(milliseconds);
    std::snprintf(text, sizeof text, "%s%lld.%03lld", milliseconds < 0 ? "-" : "", whole / 1000,
                  whole % 1000);
    return text;
}

// "1.234" or "-0.250" in milliseconds: exactly three decimals after a point.
std::optional<long long> millisecondsOf(const std::string& text) {
    const std::size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point != 4 || point == 0) return std::nullopt;
    const bool negative = text[0] == '-';
    long long whole = 0;
    long long fraction = 0;
    const char* begin = text.data() + (negative ? 1 : 0);
    const char* dot = text.data() + point;
    if (begin == dot) return std::nullopt;
    auto r1 = std::from_chars(begin, dot, whole);
    if (r1.ec != std::errc() || r1.ptr != dot) return std::nullopt;
    auto r2 = std::from_chars(dot + 1, text.data() + text.size(), fraction);
    if (r2.ec != std::errc() || r2.ptr != text.data() + text.size() || dot[1] == '-')
        return std::nullopt;
    const long long value = whole * 1000 + fraction;
    return negative ? -value : value;
}

}  // namespace

std::string readingsFileText(const std::vector<SpeedReading>& readings, Clock::TimePoint origin) {
    std::string text = std::string(kHeader) + kLineEnd;
    for (const SpeedReading& r : readings) {
        const double earliest = millisecondsFrom(origin, r.earliest);
        const double latest = millisecondsFrom(origin, r.latest);
        const auto from = static_cast<long long>(std::floor(earliest));
        const auto to = static_cast<long long>(std::ceil(latest));
        const auto middle = static_cast<long long>(std::llround((earliest + latest) / 2));
        text += secondsText(middle) + "," + std::to_string(r.kmh) + "," + secondsText(from) + "," +
                secondsText(to) + kLineEnd;
    }
    return text;
}

std::optional<std::vector<SpeedReading>> parseReadingsFile(const std::string& text,
                                                           Clock::TimePoint origin) {
    std::vector<SpeedReading> readings;
    std::size_t at = 0;
    bool header = true;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (header) {
            if (line != kHeader) return std::nullopt;
            header = false;
            continue;
        }
        if (line.empty()) continue;
        std::string fields[4];
        std::size_t n = 0;
        for (const char c : line) {
            if (c == ',') {
                if (++n >= 4) return std::nullopt;
            } else {
                fields[n] += c;
            }
        }
        if (n != 3) return std::nullopt;
        int kmh = 0;
        const auto r = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), kmh);
        const auto middle = millisecondsOf(fields[0]);
        const auto from = millisecondsOf(fields[2]);
        const auto to = millisecondsOf(fields[3]);
        if (r.ec != std::errc() || r.ptr != fields[1].data() + fields[1].size() ||
            fields[1].empty() || kmh < 0 || !middle || !from || !to || *to < *from)
            return std::nullopt;
        readings.push_back(SpeedReading{origin + std::chrono::milliseconds{*from},
                                        origin + std::chrono::milliseconds{*to}, kmh});
    }
    if (header) return std::nullopt;
    return readings;
}

std::string readingsFileName(const std::string& runFileName) {
    const std::string suffix = ".txt";
    std::string stem = runFileName;
    if (stem.size() >= suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    return stem + ".readings.csv";
}

SaveResult writeReadingsFile(const std::filesystem::path& file, const std::string& text,
                             FileOperations& files) {
    return writeFileAtomically(file, text, Placing::keepExisting,
                               "Could not keep the run's readings in", files);
}

}  // namespace quarvel
