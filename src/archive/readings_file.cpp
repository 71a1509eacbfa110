/*
 * Writes a run's speed readings as comma-separated text and reads them back. The text is a few
 * "name,value" fact lines, a fixed header, then one line a reading; both readers find the header
 * first, one taking the facts above it and the other the readings below it. Times are stored
 * relative to an origin the caller gives. Facts are read leniently, a line that does not fit being
 * skipped, while one bad reading line refuses the whole text.
 */
#include "archive/readings_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/atomic_file.h"
#include "archive/csv.h"

namespace quarvel {

namespace {

constexpr char kHeader[] = "time (s),speed (km/h),request sent (s),answer began (s)";
constexpr char kLineEnd[] = "\r\n";
// The fact lines above the header: at most this many (a readings file has a handful).
constexpr std::size_t kMostFactLines = 32;
// These names are both written and looked for, so renaming one makes the fact unreadable in files
// saved before.
constexpr char kLinkFact[] = "link";
constexpr char kPortFact[] = "port";
constexpr char kStartFact[] = "start";
constexpr char kCorrectionFact[] = "speed correction (%)";
constexpr char kRolloutFact[] = "rollout";

using Milliseconds = std::chrono::duration<double, std::milli>;

// Keeps fractions of a millisecond, which the rounding in readingsFileText() depends on.
double millisecondsFrom(Clock::TimePoint origin, Clock::TimePoint t) {
    return Milliseconds(t - origin).count();
}

std::string secondsText(long long milliseconds) {
    char text[48];
    const long long whole = std::llabs(milliseconds);
    // The sign is written apart from the digits because -250 / 1000 is 0, which would lose the
    // minus; this way -250 gives "-0.250".
    std::snprintf(text, sizeof text, "%s%lld.%03lld", milliseconds < 0 ? "-" : "", whole / 1000,
                  whole % 1000);
    return text;
}

// "1.234" or "-0.250" in milliseconds: exactly three decimals after a point.
std::optional<long long> millisecondsOf(const std::string& text) {
    const std::size_t point = text.find('.');
    // The point and three decimals make 4 characters: in "1.234" the size is 5 and the point
    // stands at 1.
    if (point == std::string::npos || text.size() - point != 4 || point == 0) return std::nullopt;
    const bool negative = text[0] == '-';
    long long whole = 0;
    long long fraction = 0;
    // The minus is set aside and applied to the sum at the end. For "-0.250" whole is 0 and
    // fraction 250, giving -250; read as part of the whole number, the sign of "-0" would vanish.
    const char* begin = text.data() + (negative ? 1 : 0);
    const char* dot = text.data() + point;
    if (begin == dot) return std::nullopt;
    auto r1 = std::from_chars(begin, dot, whole);
    if (r1.ec != std::errc() || r1.ptr != dot) return std::nullopt;
    auto r2 = std::from_chars(dot + 1, text.data() + text.size(), fraction);
    // std::from_chars takes a leading minus for a signed type, so "1.-23" would pass without the
    // last test.
    if (r2.ec != std::errc() || r2.ptr != text.data() + text.size() || dot[1] == '-')
        return std::nullopt;
    const long long value = whole * 1000 + fraction;
    return negative ? -value : value;
}

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // A last line without a line end is still taken, and a line end at the very end adds no empty
    // line.
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// Where the header stands among the first lines; none when it is not there.
std::optional<std::size_t> headerLine(const std::vector<std::string>& lines) {
    // The bound is inclusive: with 32 fact lines the header has index 32 and is still found.
    for (std::size_t i = 0; i < lines.size() && i <= kMostFactLines; ++i)
        if (lines[i] == kHeader) return i;
    return std::nullopt;
}

// The correction as it is written: one decimal and a point in every language, "3.0", "-1.5".
std::string percentText(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", percent);
    std::string written = text;
    // snprintf follows the C library's language: a decimal comma becomes a point.
    for (char& c : written)
        if (c == ',') c = '.';
    return written;
}

// Takes a decimal comma as well as a point, since std::from_chars reads only a point whatever the
// locale: "3,0" gives 3.0. The number must fill the whole text, and "inf" and "nan", which
// std::from_chars accepts, are refused.
std::optional<double> percentOf(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

std::string readingsFileText(const std::vector<SpeedReading>& readings, Clock::TimePoint origin,
                             const ReadingsFacts& facts) {
    std::string text;
    const auto fact = [&text](const char* name, const std::string& value) {
        text += std::string(name) + "," + csvField(value) + kLineEnd;
    };
    // A fact that is not known gets no line, so reading the text back leaves it at its default.
    if (!facts.link.empty()) fact(kLinkFact, facts.link);
    if (!facts.port.empty()) fact(kPortFact, facts.port);
    if (facts.kind != RunKind::unknown) fact(kStartFact, runKindName(facts.kind));
    if (facts.settings) {
        fact(kCorrectionFact, percentText(facts.settings->correctionPercent));
        fact(kRolloutFact, facts.settings->rollout ? "on" : "off");
    }
    text += std::string(kHeader) + kLineEnd;
    for (const SpeedReading& r : readings) {
        const double earliest = millisecondsFrom(origin, r.earliest);
        const double latest = millisecondsFrom(origin, r.latest);
        // The ends are rounded outwards so that the stored window still covers the measured one.
        // With earliest 1000.4 ms and latest 1019.8 ms, from is 1000 and to is 1020; middle comes
        // from the unrounded ends, 1010.1, and is written as "1.010".
        const auto from = static_cast<long long>(std::floor(earliest));
        const auto to = static_cast<long long>(std::ceil(latest));
        const auto middle = static_cast<long long>(std::llround((earliest + latest) / 2));
        text += secondsText(middle) + "," + std::to_string(r.kmh) + "," + secondsText(from) + "," +
                secondsText(to) + kLineEnd;
    }
    return text;
}

std::optional<ReadingsFacts> readingsFileFacts(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    const auto header = headerLine(lines);
    // Only a missing header gives none; a header with no facts above it gives default facts.
    if (!header) return std::nullopt;
    ReadingsFacts facts;
    std::optional<double> correction;
    std::optional<bool> rollout;
    for (std::size_t i = 0; i < *header; ++i) {
        const auto record = csvRecordAt(lines[i], 0);
        if (!record || record->fields.size() != 2) continue;  // a line a spreadsheet added
        const std::string& name = record->fields[0];
        const std::string& value = record->fields[1];
        if (name == kLinkFact) facts.link = value;
        if (name == kPortFact) facts.port = value;
        // A kind that is not recognised counts as unknown, as if the line were absent.
        if (name == kStartFact) facts.kind = runKindFromName(value).value_or(RunKind::unknown);
        if (name == kCorrectionFact) correction = percentOf(value);
        if (name == kRolloutFact && (value == "on" || value == "off")) rollout = value == "on";
    }
    // The settings only whole: a correction without its rollout is no setting to trust.
    if (correction && rollout) facts.settings = SlipSettings{*correction, *rollout};
    return facts;
}

std::optional<std::vector<SpeedReading>> parseReadingsFile(const std::string& text,
                                                           Clock::TimePoint origin) {
    std::vector<SpeedReading> readings;
    const std::vector<std::string> lines = linesOf(text);
    const auto header = headerLine(lines);
    if (!header) return std::nullopt;
    // The fact lines are passed over unread, so a damaged fact does not stop the readings from
    // loading.
    for (std::size_t i = *header + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        std::string fields[4];
        std::size_t n = 0;
        for (const char c : line) {
            if (c == ',') {
                // n counts the commas and is the index into fields; refusing the fourth comma
                // keeps it within the array.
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
        // The middle time has to parse but is not kept, as it follows from the window. A window of
        // zero width is allowed, one that ends before it begins is not.
        if (r.ec != std::errc() || r.ptr != fields[1].data() + fields[1].size() ||
            fields[1].empty() || kmh < 0 || !middle || !from || !to || *to < *from)
            return std::nullopt;
        // The stored offsets are added to the caller's origin, so the readings keep their spacing
        // under a different origin than the one they were written with.
        readings.push_back(SpeedReading{origin + std::chrono::milliseconds{*from},
                                        origin + std::chrono::milliseconds{*to}, kmh});
    }
    return readings;
}

std::string readingsFileName(const std::string& runFileName) {
    const std::string suffix = ".txt";
    std::string stem = runFileName;
    // "run.txt" gives "run.readings.csv"; a name with another ending keeps it, so "run.dat" gives
    // "run.dat.readings.csv".
    if (stem.size() >= suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    return stem + ".readings.csv";
}

SaveResult writeReadingsFile(const std::filesystem::path& file, const std::string& text,
                             FileOperations& files) {
    // With keepExisting a second save under the same name fails and reports it, and the readings
    // already there stay as they are.
    return writeFileAtomically(file, text, Placing::keepExisting,
                               "Could not keep the run's readings in", files);
}

}  // namespace quarvel
