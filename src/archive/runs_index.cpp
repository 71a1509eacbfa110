#include "archive/runs_index.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "archive/atomic_file.h"
#include "archive/csv.h"
#include "platform/path_text.h"

namespace quarvel {

namespace {

constexpr char kUnknown[] = "unknown";
constexpr char kLineEnd[] = "\r\n";
constexpr char kWriteFailed[] = "Could not write the runs index";
// A run file larger than this is no run of ours (a run holds at most about 800 samples).
constexpr std::uintmax_t kLargestRunFile = 1 << 20;
// An index larger than this is no index of ours: 100,000 runs at 2,500 bytes a line.
constexpr std::uintmax_t kLargestIndex = std::uintmax_t{256} << 20;
// How many indexes set aside within the same second get a name of their own.
constexpr int kNamesPerSecond = 1000;

std::optional<std::string> readWhole(const std::filesystem::path& path, std::uintmax_t largest) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > largest) return std::nullopt;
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

// A number with three decimals and a point, whatever the language: "8.740", "-0.050".
std::string threeDecimals(double value) {
    constexpr double kLargest = 1e12;  // no time or speed of a run comes near
    if (!std::isfinite(value) || std::fabs(value) > kLargest) return kUnknown;
    const long long thousandths = std::llround(value * 1000.0);
    const long long magnitude = thousandths < 0 ? -thousandths : thousandths;
    std::string fraction = std::to_string(magnitude % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    std::string text = thousandths < 0 ? "-" : "";
    text += std::to_string(magnitude / 1000);
    text += '.';
    text += fraction;
    return text;
}

// A text field as the index writes it: quoted as RFC 4180 has it; "unknown" when empty.
std::string field(const std::string& text) {
    return text.empty() ? kUnknown : csvField(text);
}

template <typename T, typename F>
std::string optionalField(const std::optional<T>& value, F format) {
    return value ? format(*value) : kUnknown;
}

// The index's columns, in their order. A reader finds each by its header, so a column added
// at the end (or one an older index lacks) leaves the others readable: a column the header
// does not name is unknown for every run, a header the reader does not know is passed over.
// `decimal`: written with a decimal point. (An earlier version wrote these with the
// language's decimal separator; under a decimal-comma language each was split in two.)
struct Column {
    std::string name;
    bool decimal;
    std::function<std::string(const RunRecord&)> write;
};

constexpr char kFinishedColumn[] = "finished (local time)";
constexpr char kLinkColumn[] = "link";
constexpr char kPortColumn[] = "port";
constexpr char kStartColumn[] = "start";
constexpr char kEndColumn[] = "end";
constexpr char kShownColumn[] = "shown time (s)";
// The precise times' columns are named as the slip names its measures.
const std::string kTo100Column = slipColumnName(SlipMeasure::to100kmh, SlipField::time);
const std::string kTo100MarginColumn = slipColumnName(SlipMeasure::to100kmh, SlipField::margin);
const std::string kTo60Column = slipColumnName(SlipMeasure::to60mph, SlipField::time);
const std::string kTo60MarginColumn = slipColumnName(SlipMeasure::to60mph, SlipField::margin);
constexpr char kTopColumn[] = "top speed (km/h)";
constexpr char kFileColumn[] = "file";
constexpr char kCorrectionColumn[] = "speed correction (%)";
constexpr char kRolloutColumn[] = "rollout";

std::string preciseSeconds(const std::optional<PreciseTime>& t) {
    return t ? threeDecimals(t->seconds) : kUnknown;
}

std::string preciseMargin(const std::optional<PreciseTime>& t) {
    return t ? threeDecimals(t->plusMinus) : kUnknown;
}

// The slip's columns, after the others, each a measure's figure (named as slipColumnName
// names it): a time or a figure with three decimals and a point, an empty field for a measure
// the run did not reach, "unknown" for a run without a slip (its line was written before the
// run was over, or rebuilt from its file).
struct SlipColumn {
    SlipMeasure measure;
    SlipField field;
};
constexpr SlipColumn kSlipColumns[] = {
    {SlipMeasure::to200kmh, SlipField::time},
    {SlipMeasure::to200kmh, SlipField::margin},
    {SlipMeasure::from80to120kmh, SlipField::time},
    {SlipMeasure::from80to120kmh, SlipField::margin},
    {SlipMeasure::from100to200kmh, SlipField::time},
    {SlipMeasure::from100to200kmh, SlipField::margin},
    {SlipMeasure::feet60, SlipField::time},
    {SlipMeasure::feet60, SlipField::margin},
    {SlipMeasure::metres100, SlipField::time},
    {SlipMeasure::metres100, SlipField::margin},
    {SlipMeasure::eighthMile, SlipField::time},
    {SlipMeasure::eighthMile, SlipField::margin},
    {SlipMeasure::quarterMile, SlipField::time},
    {SlipMeasure::quarterMile, SlipField::margin},
    {SlipMeasure::eighthMile, SlipField::speed},
    {SlipMeasure::eighthMile, SlipField::speedMargin},
    {SlipMeasure::quarterMile, SlipField::speed},
    {SlipMeasure::quarterMile, SlipField::speedMargin},
    {SlipMeasure::braking100to0, SlipField::time},
    {SlipMeasure::braking100to0, SlipField::margin},
    {SlipMeasure::braking100to0, SlipField::metres},
    {SlipMeasure::braking100to0, SlipField::metresMargin},
};

std::string slipCell(const RunRecord& r, SlipColumn c) {
    if (!r.slip) return kUnknown;
    const SlipLine& line = (*r.slip)[c.measure];
    if (!line.time) return {};
    std::optional<double> figure;
    switch (c.field) {
        case SlipField::time:
            figure = line.time->seconds;
            break;
        case SlipField::margin:
            figure = line.time->plusMinus;
            break;
        case SlipField::speed:
            figure = line.speedKmh;
            break;
        case SlipField::speedMargin:
            figure = line.speedPlusMinus;
            break;
        case SlipField::metres:
            figure = line.distanceM;
            break;
        case SlipField::metresMargin:
            figure = line.distancePlusMinus;
            break;
    }
    return figure ? threeDecimals(*figure) : std::string();
}

const std::vector<Column>& indexColumns() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> all = {
            {kFinishedColumn, false, [](const RunRecord& r) { return field(r.finished); }},
            {kLinkColumn, false, [](const RunRecord& r) { return field(r.link); }},
            {kPortColumn, false, [](const RunRecord& r) { return field(r.port); }},
            {kStartColumn, false,
             [](const RunRecord& r) { return std::string(runKindName(r.kind)); }},
            {kEndColumn, false, [](const RunRecord& r) { return std::string(runEndName(r.end)); }},
            {kShownColumn, true,
             [](const RunRecord& r) { return optionalField(r.shownSeconds, threeDecimals); }},
            {kTo100Column, true, [](const RunRecord& r) { return preciseSeconds(r.to100); }},
            {kTo100MarginColumn, true, [](const RunRecord& r) { return preciseMargin(r.to100); }},
            {kTo60Column, true, [](const RunRecord& r) { return preciseSeconds(r.to60mph); }},
            {kTo60MarginColumn, true, [](const RunRecord& r) { return preciseMargin(r.to60mph); }},
            {kTopColumn, false,
             [](const RunRecord& r) {
                 return optionalField(r.topKmh, [](int v) { return std::to_string(v); });
             }},
            {kFileColumn, false, [](const RunRecord& r) { return field(r.file); }},
        };
        for (const SlipColumn c : kSlipColumns)
            all.push_back({slipColumnName(c.measure, c.field), true,
                           [c](const RunRecord& r) { return slipCell(r, c); }});
        // Last, the settings every figure of the line is at.
        all.push_back({kCorrectionColumn, true, [](const RunRecord& r) {
                           return r.settings ? threeDecimals(r.settings->correctionPercent)
                                             : std::string(kUnknown);
                       }});
        all.push_back(
            {kRolloutColumn, false, [](const RunRecord& r) {
                 return std::string(!r.settings ? kUnknown : r.settings->rollout ? "on" : "off");
             }});
        return all;
    }();
    return columns;
}

bool isDecimalColumn(const std::string& name) {
    const std::vector<Column>& columns = indexColumns();
    return std::any_of(columns.begin(), columns.end(),
                       [&](const Column& c) { return c.decimal && name == c.name; });
}

bool isWholeNumberText(const std::string& text) {
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > digits &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool isThreeDigits(const std::string& text) {
    return text.size() == 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A line written by the earlier version under a decimal-comma language: "8,740" unquoted in
// a decimal column reads as the fields "8" and "740", so the line has more fields than the
// header has columns. Joins each such pair again; false when the surplus is not made of them.
bool joinSplitDecimals(const std::vector<std::string>& header, std::vector<std::string>& fields) {
    std::size_t surplus = fields.size() - header.size();
    std::vector<std::string> joined;
    std::size_t j = 0;
    for (std::size_t i = 0; i < header.size() && j < fields.size(); ++i) {
        std::string f = fields[j++];
        if (surplus > 0 && isDecimalColumn(header[i]) && isWholeNumberText(f) &&
            j < fields.size() && isThreeDigits(fields[j])) {
            f += '.' + fields[j++];
            --surplus;
        }
        joined.push_back(std::move(f));
    }
    if (surplus != 0 || j != fields.size() || joined.size() != header.size()) return false;
    fields = std::move(joined);
    return true;
}

// A number as we write it ("8.743") or as a spreadsheet under a decimal-comma language saves
// it ("8,743", "8,8"): one comma or one point before the decimals, never both.
std::optional<std::optional<double>> numberField(const std::string& text) {
    if (text == kUnknown) return std::optional<double>{};
    std::string number = text;
    if (const std::size_t comma = number.find(','); comma != std::string::npos) {
        if (number.find_first_of(".,", comma + 1) != std::string::npos ||
            number.find('.') != std::string::npos)
            return std::nullopt;
        number[comma] = '.';
    }
    double value = 0.0;
    const char* end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, value);
    if (ec != std::errc() || ptr != end || number.empty() || !std::isfinite(value))
        return std::nullopt;
    return std::optional<double>{value};
}

std::string textField(const std::string& text) {
    return text == kUnknown ? std::string() : text;
}

// The slip of a line from its slip columns: none inside when every one is unknown (or the
// header has none); none at all when one holds what is no number.
template <typename At>
std::optional<std::optional<Slip>> slipOf(const At& at) {
    Slip slip;
    bool known = false;
    std::optional<double> margins[kSlipMeasures];
    // The columns' names, made once: thousands of lines are read.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const SlipColumn& c : kSlipColumns) all.push_back(slipColumnName(c.measure, c.field));
        return all;
    }();
    for (std::size_t k = 0; k < std::size(kSlipColumns); ++k) {
        const SlipColumn& c = kSlipColumns[k];
        const std::string& text = at(names[k]);
        if (text == kUnknown) continue;
        known = true;
        if (text.empty()) continue;  // not reached
        const auto n = numberField(text);
        if (!n || !*n) return std::nullopt;
        SlipLine& line = slip[c.measure];
        const auto i = static_cast<std::size_t>(c.measure);
        switch (c.field) {
            case SlipField::time:
                line.time = PreciseTime{**n, margins[i].value_or(0.0)};
                break;
            case SlipField::margin:
                margins[i] = **n;
                break;
            case SlipField::speed:
                line.speedKmh = **n;
                break;
            case SlipField::speedMargin:
                line.speedPlusMinus = **n;
                break;
            case SlipField::metres:
                line.distanceM = **n;
                break;
            case SlipField::metresMargin:
                line.distancePlusMinus = **n;
                break;
        }
    }
    if (!known) return std::optional<Slip>{};
    for (std::size_t i = 0; i < kSlipMeasures; ++i)
        if (slip.lines[i].time && margins[i]) slip.lines[i].time->plusMinus = *margins[i];
    return std::optional<Slip>{slip};
}

// Where each column stands in an index's header (the first of a name counts).
using ColumnPlaces = std::map<std::string, std::size_t>;

// "2026-12-17 14:05:09", as the index writes a finish.
bool isStampText(const std::string& text) {
    constexpr char kPattern[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof kPattern - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
    }
    return true;
}

bool isIndexColumn(const std::string& name) {
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        for (const Column& c : indexColumns()) all.insert(c.name);
        return all;
    }();
    return names.count(name) > 0;
}

// The separators a spreadsheet saves a CSV file with.
constexpr char kSeparators[] = {',', ';', '\t'};

// An index's header line and the separator it was written with: the one that splits the line
// into a file column and the most of our column names (a comma on a tie). Our names hold none
// of the separators, so a wrong one leaves at most one name whole.
struct Header {
    CsvRecord record;
    char separator = ',';
};

std::optional<Header> headerAt(const std::string& text, std::size_t at) {
    std::optional<Header> best;
    std::size_t mostKnown = 0;
    for (const char separator : kSeparators) {
        auto record = csvRecordAt(text, at, separator);
        if (!record) continue;
        const auto& f = record->fields;
        if (std::find(f.begin(), f.end(), kFileColumn) == f.end()) continue;
        const auto known =
            static_cast<std::size_t>(std::count_if(f.begin(), f.end(), isIndexColumn));
        if (known > mostKnown) {
            mostKnown = known;
            best = Header{std::move(*record), separator};
        }
    }
    return best;
}

bool isBlank(const std::vector<std::string>& fields) {
    return std::all_of(fields.begin(), fields.end(),
                       [](const std::string& f) { return f.empty(); });
}

// A run from one line's fields; none when the line is damaged (a field that is no number
// where a number belongs, an unknown kind of start, a file name that is no run file's).
std::optional<RunRecord> recordOf(const ColumnPlaces& places, const std::vector<std::string>& f) {
    static const std::string kAbsent = kUnknown;
    const auto at = [&](const std::string& name) -> const std::string& {
        const auto place = places.find(name);
        return place == places.end() ? kAbsent : f[place->second];
    };
    RunRecord r;
    r.file = at(kFileColumn);
    if (!isRunFileName(r.file)) return std::nullopt;
    r.finished = textField(at(kFinishedColumn));
    // The finish is the run file's stamp; a spreadsheet may have written it in its own form.
    if (!isStampText(r.finished)) r.finished = recordFromRunFile(r.file, std::nullopt).finished;
    r.link = textField(at(kLinkColumn));
    r.port = textField(at(kPortColumn));
    const auto kind = runKindFromName(at(kStartColumn));
    if (!kind) return std::nullopt;
    r.kind = *kind;
    // An index written before runs were kept short has no end column: its runs finished.
    const std::string& endName = at(kEndColumn);
    if (endName != kAbsent) {
        const auto end = runEndFromName(endName);
        if (!end) return std::nullopt;
        r.end = *end;
    }

    static const std::string numberColumns[] = {kShownColumn, kTo100Column,      kTo100MarginColumn,
                                                kTo60Column,  kTo60MarginColumn, kTopColumn};
    std::optional<double> numbers[std::size(numberColumns)];
    for (std::size_t i = 0; i < std::size(numberColumns); ++i) {
        const auto n = numberField(at(numberColumns[i]));
        if (!n) return std::nullopt;
        numbers[i] = *n;
    }
    r.shownSeconds = numbers[0];
    if (numbers[1] && numbers[2]) r.to100 = PreciseTime{*numbers[1], *numbers[2]};
    if (numbers[3] && numbers[4]) r.to60mph = PreciseTime{*numbers[3], *numbers[4]};
    if (numbers[5]) r.topKmh = static_cast<int>(std::lround(*numbers[5]));
    // The settings: both known, or the run's are unknown (a line written before they were kept).
    const auto correction = numberField(at(kCorrectionColumn));
    const std::string& rollout = at(kRolloutColumn);
    if (!correction || (rollout != "on" && rollout != "off" && rollout != kUnknown))
        return std::nullopt;
    if (*correction && rollout != kUnknown)
        r.settings = SlipSettings{**correction, rollout == "on"};
    const auto slip = slipOf(at);
    if (!slip) return std::nullopt;
    r.slip = *slip;
    if (r.slip) r.slip->settings = r.settings.value_or(SlipSettings{});
    return r;
}

// Holds the index's lock file for one read-change-rename, so that two instances finishing
// runs together never write an index without the other's run. Without a lock (a file system
// that has none) the index is written all the same, as it was before locks.
class IndexLock {
public:
    IndexLock(FileOperations& files, const std::filesystem::path& path) : m_files(files) {
        if (m_files.lockFile(path, m_fd) != 0) m_fd = -1;
    }
    ~IndexLock() {
        if (m_fd >= 0) m_files.unlockFile(m_fd);
    }
    IndexLock(const IndexLock&) = delete;
    IndexLock& operator=(const IndexLock&) = delete;

private:
    FileOperations& m_files;
    int m_fd = -1;
};

bool isRunFileNameHere(const std::string& name) {
    return isRunFileName(name);
}

// Puts runs in the order of their files, newest first. Each file's order is worked out once
// and the runs are moved once: a run's facts are large, and thousands are listed.
void sortNewestFirst(std::vector<RunRecord>& runs) {
    std::vector<std::pair<std::tuple<std::string, long long>, std::size_t>> order;
    order.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) order.emplace_back(orderOf(runs[i].file), i);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<RunRecord> sorted;
    sorted.reserve(runs.size());
    for (const auto& [key, i] : order) sorted.push_back(std::move(runs[i]));
    runs = std::move(sorted);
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
    // The lines after the samples that say how the run ended and where its log is.
    const auto isFactLine = [](const std::string& line) {
        return line.rfind(kRunLogLinePrefix, 0) == 0 || line.rfind(kRunEndLinePrefix, 0) == 0;
    };
    std::size_t end = lines.size();
    while (end > 2 && isFactLine(lines[end - 1])) --end;
    for (std::size_t i = 1; i < end; ++i) {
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

bool isNewerRunFile(const std::string& a, const std::string& b) {
    return orderOf(a) > orderOf(b);
}

RunEnd runEndOfRunFile(const std::string& text) {
    for (const std::string& line : linesOf(text)) {
        if (line.rfind(kRunEndLinePrefix, 0) != 0) continue;
        const auto end = runEndFromName(line.substr(std::string(kRunEndLinePrefix).size()));
        if (end) return *end;
    }
    return RunEnd::finished;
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
    // A short run has no finish and no shown time.
    r.end = runEndOfRunFile(*text);
    const std::int32_t finish = samples->back().Time;
    if (r.end == RunEnd::finished)
        r.shownSeconds = std::floor((static_cast<double>(finish) + 5.0) / 10.0) / 10.0;
    int top = samples->front().Speed;
    for (const TSample& s : *samples) top = std::max(top, static_cast<int>(s.Speed));
    r.topKmh = top;
    return r;
}

std::string runsIndexText(const std::vector<RunRecord>& runs) {
    std::string text;
    for (const Column& c : indexColumns()) text += std::string(text.empty() ? "" : ",") + c.name;
    text += kLineEnd;
    for (const RunRecord& r : runs) {
        bool first = true;
        for (const Column& c : indexColumns()) {
            if (!first) text += ',';
            first = false;
            text += c.write(r);
        }
        text += kLineEnd;
    }
    return text;
}

std::optional<RunsIndexReading> readRunsIndex(const std::string& text) {
    constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    const std::size_t start = text.rfind(kByteOrderMark, 0) == 0 ? 3 : 0;
    const auto header = headerAt(text, start);
    if (!header) return std::nullopt;
    const std::vector<std::string>& names = header->record.fields;
    ColumnPlaces places;
    for (std::size_t i = 0; i < names.size(); ++i) places.emplace(names[i], i);

    RunsIndexReading reading;
    // Whether a column the new index would not keep holds anything: a name, or a value.
    std::vector<bool> otherHolds(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i)
        otherHolds[i] = !isIndexColumn(names[i]) && !names[i].empty();
    for (std::size_t at = header->record.next; at < text.size();) {
        auto record = csvRecordAt(text, at, header->separator);
        std::optional<RunRecord> run;
        if (record) {
            if (header->separator == ',' && record->fields.size() > names.size())
                joinSplitDecimals(names, record->fields);
            if (record->fields.size() == names.size()) run = recordOf(places, record->fields);
        }
        if (run) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                const bool kept = isIndexColumn(names[i]) && places.at(names[i]) == i;
                if (!kept && !record->fields[i].empty()) otherHolds[i] = true;
            }
            reading.runs.push_back(std::move(*run));
            at = record->next;
        } else {
            if (!record || !isBlank(record->fields)) ++reading.damagedLines;
            // A damaged line costs that line alone: reading goes on at the next one.
            const std::size_t lineEnd = text.find('\n', at);
            at = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (otherHolds[i]) reading.otherColumns.push_back(names[i]);
    return reading;
}

std::optional<std::vector<RunRecord>> parseRunsIndex(const std::string& text) {
    auto reading = readRunsIndex(text);
    if (!reading) return std::nullopt;
    return std::move(reading->runs);
}

std::string setAsideIndexName(const std::tm& t, int n) {
    char stamp[80];  // room for any int the fields could hold
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string name = std::string("runs-set-aside-") + stamp;
    if (n > 1) name += "-" + std::to_string(n);
    return name + ".csv";
}

RunsIndex::RunsIndex(std::filesystem::path directory, FileOperations& files, LocalTime localTime)
    : m_directory(std::move(directory)), m_files(files), m_localTime(std::move(localTime)) {}

RunsIndex::Found RunsIndex::find() const {
    std::string text;
    const int error = m_files.readFile(indexFile(), kLargestIndex, text);
    return foundOf(error, text);
}

RunsIndex::Found RunsIndex::foundOf(int error, const std::string& text) {
    Found found;
    if (error == ENOENT) return found;
    found.present = true;
    if (error == EFBIG) return found;  // no index of ours
    if (error) {
        found.error = error;
        return found;
    }
    found.reading = readRunsIndex(text);
    return found;
}

std::vector<std::string> RunsIndex::runFileNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_directory, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = pathText(it->path().filename());
        if (isRunFileName(name)) names.push_back(std::move(name));
    }
    return names;
}

RunRecord RunsIndex::fromFiles(const std::string& runFile) const {
    RunRecord r = recordFromRunFile(runFile, readWhole(m_directory / runFile, kLargestRunFile));
    if (!r.readable) return r;
    const auto text = readWhole(m_directory / readingsFileName(runFile), kLargestRunFile);
    if (!text) return r;
    if (const auto facts = readingsFileFacts(*text)) {
        r.link = facts->link;
        r.port = facts->port;
        r.kind = facts->kind;
        r.settings = facts->settings;
    }
    if (const auto readings = parseReadingsFile(*text); readings && m_workOut)
        m_workOut(r, *readings);
    return r;
}

std::vector<RunRecord> RunsIndex::listed(const Found& found) const {
    std::map<std::string, const RunRecord*> indexed;
    if (found.reading)
        for (const RunRecord& r : found.reading->runs) indexed[r.file] = &r;
    std::vector<RunRecord> runs;
    for (const std::string& name : runFileNames()) {
        const auto line = indexed.find(name);
        runs.push_back(line != indexed.end() ? *line->second : fromFiles(name));
    }
    sortNewestFirst(runs);
    return runs;
}

std::vector<RunRecord> RunsIndex::load() const {
    // An index that cannot be read lists its runs from their files.
    return listed(find());
}

SaveResult RunsIndex::add(const RunRecord& run) {
    if (const int error = m_files.createDirectories(m_directory)) return failure(error);
    const IndexLock lock(m_files, lockFile());
    std::string text;
    const int readError = m_files.readFile(indexFile(), kLargestIndex, text);
    if (readError == 0 && run.readable)
        if (auto appended = append(text, run)) return std::move(*appended);
    const Found found = foundOf(readError, text);
    if (found.error) return unreadable(found.error);
    // The lines of runs still in the folder, as they are (the later of two for one file); a
    // run file the index lacks stays out (it is listed from its files, and a rewrite takes it
    // in).
    std::vector<std::string> names = runFileNames();
    std::sort(names.begin(), names.end());
    std::map<std::string, const RunRecord*> kept;
    if (found.reading)
        for (const RunRecord& r : found.reading->runs)
            if (r.file != run.file && std::binary_search(names.begin(), names.end(), r.file))
                kept[r.file] = &r;
    std::vector<RunRecord> runs;
    runs.reserve(kept.size() + 1);
    for (const auto& [file, r] : kept) runs.push_back(*r);
    runs.push_back(run);
    sortNewestFirst(runs);
    return write(runs, found);
}

std::optional<SaveResult> RunsIndex::append(const std::string& text, const RunRecord& run) {
    static const std::string header = runsIndexText({});
    if (text.rfind(header, 0) != 0 || !text.ends_with(kLineEnd)) return std::nullopt;
    // The last line, from after the line end before the final one: when it is this run's
    // (indexed at its finish, now brought up to date), it is written over.
    std::size_t at = text.size();
    if (text.size() > header.size()) {
        const std::size_t lastLine = text.rfind('\n', text.size() - 3) + 1;
        const auto last = readRunsIndex(header + text.substr(lastLine));
        if (last && last->damagedLines == 0 && last->runs.size() == 1 &&
            last->runs.front().file == run.file)
            at = lastLine;
    }
    const std::string line = runsIndexText({run}).substr(header.size());
    // An index that cannot be opened to write at its end is written anew (which says why
    // when that fails too).
    int fd = -1;
    if (m_files.openAt(indexFile(), at, fd) != 0) return std::nullopt;
    if (const int error = writeAll(fd, line)) {
        // What was there before is put back (a line half written would read as damaged).
        writeAt(at, text.substr(at));
        return failure(error);
    }
    return SaveResult{};
}

int RunsIndex::writeAt(std::uintmax_t at, const std::string& bytes) {
    int fd = -1;
    if (const int error = m_files.openAt(indexFile(), at, fd)) return error;
    return writeAll(fd, bytes);
}

int RunsIndex::writeAll(int fd, const std::string& bytes) {
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && !error;) {
        std::size_t written = 0;
        error = m_files.write(fd, bytes.data() + done, bytes.size() - done, written);
        done += written;
    }
    if (!error) error = m_files.sync(fd);
    const int closed = m_files.close(fd);
    return error ? error : closed;
}

SaveResult RunsIndex::rewrite() {
    if (const int error = m_files.createDirectories(m_directory)) return failure(error);
    const IndexLock lock(m_files, lockFile());
    const Found found = find();
    if (found.error) return unreadable(found.error);
    return write(listed(found), found);
}

SaveResult RunsIndex::rebuild() {
    if (const int error = m_files.createDirectories(m_directory)) return failure(error);
    const IndexLock lock(m_files, lockFile());
    const Found found = find();
    if (found.error) return unreadable(found.error);
    std::vector<RunRecord> runs;
    for (const std::string& name : runFileNames()) runs.push_back(fromFiles(name));
    sortNewestFirst(runs);
    return write(runs, found);
}

SaveResult RunsIndex::failure(int error) const {
    return SaveResult{false, saveFailureText(kWriteFailed, indexFile(), error)};
}

SaveResult RunsIndex::unreadable(int error) const {
    return SaveResult{false, saveFailureText("Could not read the runs index", indexFile(), error) +
                                 " It was left as it is."};
}

std::string RunsIndex::setAside(const Found& found, SaveResult& failed) {
    // What a new index would not keep of the one there.
    std::string lost;
    if (found.reading) {
        const RunsIndexReading& r = *found.reading;
        if (r.damagedLines == 1) lost = "a line it could not read";
        if (r.damagedLines > 1) lost = std::to_string(r.damagedLines) + " lines it could not read";
        if (!r.otherColumns.empty()) {
            if (!lost.empty()) lost += " and ";
            lost += r.otherColumns.size() == 1 ? "the column " : "the columns ";
            for (std::size_t i = 0; i < r.otherColumns.size(); ++i)
                lost += (i ? ", \"" : "\"") + r.otherColumns[i] + "\"";
            lost += " it does not keep";
        }
        if (lost.empty()) return {};
    }

    const std::tm now = m_localTime();
    int error = EEXIST;
    std::filesystem::path aside;
    for (int n = 1; n <= kNamesPerSecond && error == EEXIST; ++n) {
        aside = m_directory / setAsideIndexName(now, n);
        error = m_files.renameNoReplace(indexFile(), aside);
    }
    if (error) {
        failed = SaveResult{
            false, saveFailureText("Could not set the runs index aside", indexFile(), error) +
                       " It was left as it is."};
        return {};
    }
    const std::string where = "\"" + pathText(indexFile()) + "\"";
    const std::string as = "\"" + pathText(aside) + "\"";
    if (!found.reading)
        return "The runs index " + where +
               " is no index this program can read, so it was set aside as " + as +
               " and a new one was written; its runs are listed from their files.";
    return "The runs index " + where + " held " + lost + ", so it was set aside as " + as +
           " before a new one was written.";
}

SaveResult RunsIndex::write(const std::vector<RunRecord>& newestFirst, const Found& found) {
    // Unreadable run files are listed by the window, not by the index.
    std::vector<RunRecord> oldestFirst;
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        if (it->readable) oldestFirst.push_back(*it);

    if (const int error = m_files.createDirectories(m_directory)) return failure(error);
    std::string notice;
    if (found.present) {
        SaveResult failed;
        notice = setAside(found, failed);
        if (!failed.ok) return failed;
    }
    SaveResult result = writeFileAtomically(indexFile(), runsIndexText(oldestFirst),
                                            Placing::replace, kWriteFailed, m_files);
    result.notice = notice;
    return result;
}

}  // namespace quarvel
