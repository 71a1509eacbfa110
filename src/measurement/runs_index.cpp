#include "measurement/runs_index.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <tuple>

namespace quarvel {

namespace {

constexpr char kUnknown[] = "unknown";
constexpr char kLineEnd[] = "\r\n";
constexpr char kHeader[] =
    "finished (local time),link,port,start,shown time (s),0-100 km/h (s),0-100 km/h +- (s),"
    "0-60 mph (s),0-60 mph +- (s),top speed (km/h),file";
constexpr std::size_t kFields = 11;
// A run file larger than this is no run of ours (a run holds at most about 800 samples).
constexpr std::uintmax_t kLargestRunFile = 1 << 20;

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kLargestRunFile) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::optional<long long> wholeNumber(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// "8.73" or "8,73" (or "-0.05") in hundredths.
std::optional<long long> hundredthsOf(const std::string& text) {
    const std::size_t separator = text.find_first_of(".,");
    if (separator == std::string::npos || text.size() - separator != 3) return std::nullopt;
    const std::string whole = text.substr(0, separator);
    const auto units = wholeNumber(whole);
    const auto fraction = wholeNumber(text.substr(separator + 1));
    if (!units || !fraction || *fraction < 0 || text[separator + 1] == '-') return std::nullopt;
    const bool negative = !whole.empty() && whole[0] == '-';
    return *units * 100 + (negative ? -*fraction : *fraction);
}

// The stamp and the number a run file's name holds, for ordering: "-2" comes after the name
// without a number.
bool isRunFileNameHere(const std::string& name);

std::tuple<std::string, long long> orderOf(const std::string& name) {
    if (!isRunFileNameHere(name)) return {name, 0};
    const std::string stem = name.substr(4, name.size() - 8);  // between "run-" and ".txt"
    constexpr std::size_t kStampLength = 19;                   // YYYY-MM-DD_HH-MM-SS
    long long n = 1;
    if (stem.size() > kStampLength) n = wholeNumber(stem.substr(kStampLength + 1)).value_or(1);
    return {stem.substr(0, kStampLength), n};
}

std::string threeDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string field(const std::string& text) {
    if (text.empty()) return kUnknown;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

template <typename T, typename F>
std::string optionalField(const std::optional<T>& value, F format) {
    return value ? format(*value) : kUnknown;
}

// One line's fields; none when its quotes are unbalanced.
std::optional<std::vector<std::string>> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                current += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (quoted) return std::nullopt;
    fields.push_back(current);
    return fields;
}

std::optional<std::optional<double>> numberField(const std::string& text) {
    if (text == kUnknown) return std::optional<double>{};
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return std::optional<double>{value};
}

std::string textField(const std::string& text) {
    return text == kUnknown ? std::string() : text;
}

std::optional<RunRecord> recordOf(const std::vector<std::string>& f) {
    if (f.size() != kFields || !isRunFileName(f[10])) return std::nullopt;
    RunRecord r;
    r.finished = textField(f[0]);
    r.link = textField(f[1]);
    r.port = textField(f[2]);
    const auto kind = runKindFromName(f[3]);
    if (!kind) return std::nullopt;
    r.kind = *kind;
    std::optional<double> numbers[6];
    for (int i = 0; i < 6; ++i) {
        const auto n = numberField(f[static_cast<std::size_t>(4 + i)]);
        if (!n) return std::nullopt;
        numbers[i] = *n;
    }
    const auto top = numberField(f[9]);
    if (!top) return std::nullopt;
    r.shownSeconds = numbers[0];
    if (numbers[1] && numbers[2]) r.to100 = PreciseTime{*numbers[1], *numbers[2]};
    if (numbers[3] && numbers[4]) r.to60mph = PreciseTime{*numbers[3], *numbers[4]};
    if (*top) r.topKmh = static_cast<int>(std::lround(**top));
    r.file = f[10];
    return r;
}

bool isRunFileNameHere(const std::string& name) {
    return isRunFileName(name);
}

}  // namespace

bool isRunFileName(const std::string& name) {
    // run-YYYY-MM-DD_HH-MM-SS[-N].txt
    constexpr char kPattern[] = "run-dddd-dd-dd_dd-dd-dd";
    constexpr std::size_t kPatternLength = sizeof kPattern - 1;
    if (name.size() < kPatternLength + 4 || name.compare(name.size() - 4, 4, ".txt") != 0)
        return false;
    for (std::size_t i = 0; i < kPatternLength; ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : name[i] != kPattern[i]) return false;
    }
    const std::string rest = name.substr(kPatternLength, name.size() - 4 - kPatternLength);
    if (rest.empty()) return true;
    if (rest.size() < 2 || rest.size() > 8 || rest[0] != '-') return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::vector<TSample>> parseRunFile(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    if (lines.size() < 2 || lines[0] != "ms;km/h") return std::nullopt;
    std::vector<TSample> samples;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t semicolon = line.find(';');
        if (semicolon == std::string::npos) return std::nullopt;
        const auto time = hundredthsOf(line.substr(0, semicolon));
        const auto speed = wholeNumber(line.substr(semicolon + 1));
        if (!time || !speed || *time < INT32_MIN || *time > INT32_MAX || *speed < INT32_MIN ||
            *speed > INT32_MAX)
            return std::nullopt;
        samples.push_back({static_cast<std::int32_t>(*time), static_cast<std::int32_t>(*speed)});
    }
    return samples;
}

RunRecord recordFromRunFile(const std::string& name, const std::optional<std::string>& text) {
    RunRecord r;
    r.file = name;
    if (isRunFileName(name)) {
        // run-2026-12-17_14-05-09 -> 2026-12-17 14:05:09
        std::string stamp = name.substr(4, 19);
        stamp[10] = ' ';
        stamp[13] = ':';
        stamp[16] = ':';
        r.finished = stamp;
    }
    const auto samples = text ? parseRunFile(*text) : std::nullopt;
    if (!samples) {
        r.readable = false;
        return r;
    }
    // The finish sample is the last: its time in hundredths, shown to a tenth with halves up.
    const std::int32_t finish = samples->back().Time;
    r.shownSeconds = std::floor((static_cast<double>(finish) + 5.0) / 10.0) / 10.0;
    int top = samples->front().Speed;
    for (const TSample& s : *samples) top = std::max(top, static_cast<int>(s.Speed));
    r.topKmh = top;
    return r;
}

std::string runsIndexText(const std::vector<RunRecord>& runs) {
    std::string text = kHeader;
    text += kLineEnd;
    const auto seconds = [](double s) { return threeDecimals(s); };
    for (const RunRecord& r : runs) {
        text += field(r.finished) + ',' + field(r.link) + ',' + field(r.port) + ',' +
                runKindName(r.kind) + ',' + optionalField(r.shownSeconds, seconds) + ',';
        if (r.to100) {
            text += threeDecimals(r.to100->seconds) + ',' + threeDecimals(r.to100->plusMinus);
        } else {
            text += std::string(kUnknown) + ',' + kUnknown;
        }
        text += ',';
        if (r.to60mph) {
            text += threeDecimals(r.to60mph->seconds) + ',' + threeDecimals(r.to60mph->plusMinus);
        } else {
            text += std::string(kUnknown) + ',' + kUnknown;
        }
        text += ',' + optionalField(r.topKmh, [](int v) { return std::to_string(v); }) + ',' +
                field(r.file) + kLineEnd;
    }
    return text;
}

std::optional<std::vector<RunRecord>> parseRunsIndex(const std::string& text) {
    // A half-written index ends without its last line end.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, kLineEnd) != 0) return std::nullopt;
    const std::vector<std::string> lines = linesOf(text);
    if (lines.empty() || lines[0] != kHeader) return std::nullopt;
    std::vector<RunRecord> runs;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto fields = fieldsOf(lines[i]);
        if (!fields) return std::nullopt;
        const auto record = recordOf(*fields);
        if (!record) return std::nullopt;
        runs.push_back(*record);
    }
    return runs;
}

RunsIndex::RunsIndex(std::filesystem::path directory, FileOperations& files)
    : m_directory(std::move(directory)), m_files(files) {}

std::vector<RunRecord> RunsIndex::Load() const {
    std::map<std::string, RunRecord> indexed;
    if (const auto text = readWhole(IndexFile())) {
        if (const auto runs = parseRunsIndex(*text)) {
            for (const RunRecord& r : *runs) indexed[r.file] = r;
        }
    }
    std::vector<RunRecord> runs;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isRunFileName(name)) continue;
        const auto text = readWhole(it->path());
        RunRecord fromFile = recordFromRunFile(name, text);
        const auto line = indexed.find(name);
        if (line != indexed.end() && fromFile.readable) {
            runs.push_back(line->second);
        } else {
            runs.push_back(fromFile);
        }
    }
    std::sort(runs.begin(), runs.end(), [](const RunRecord& a, const RunRecord& b) {
        return orderOf(a.file) > orderOf(b.file);
    });
    return runs;
}

SaveResult RunsIndex::Add(const RunRecord& run) {
    std::vector<RunRecord> runs = Load();
    const auto same = std::find_if(runs.begin(), runs.end(),
                                   [&](const RunRecord& r) { return r.file == run.file; });
    if (same != runs.end()) {
        *same = run;
    } else {
        runs.push_back(run);
        std::sort(runs.begin(), runs.end(), [](const RunRecord& a, const RunRecord& b) {
            return orderOf(a.file) > orderOf(b.file);
        });
    }
    return write(runs);
}

SaveResult RunsIndex::Rewrite() {
    return write(Load());
}

SaveResult RunsIndex::write(const std::vector<RunRecord>& newestFirst) {
    const std::filesystem::path file = IndexFile();
    const auto failed = [&file](int error) {
        return SaveResult{false, saveFailureText("Could not write the runs index", file, error)};
    };
    // Unreadable run files are listed by the window, not by the index.
    std::vector<RunRecord> oldestFirst;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        if (it->readable) oldestFirst.push_back(*it);

    if (const int error = m_files.createDirectories(m_directory)) return failed(error);
    std::filesystem::path temporary;
    if (const int error =
            WriteTemporaryBeside(file, runsIndexText(oldestFirst), m_files, temporary))
        return failed(error);
    if (const int error = m_files.rename(temporary, file)) {
        m_files.remove(temporary);
        return failed(error);
    }
    m_files.syncDirectory(m_directory);
    return {};
}

}  // namespace quarvel
