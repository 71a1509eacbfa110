#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_operations.h"
#include "run/run_facts.h"
#include "run/save_result.h"
#include "run/slip.h"
#include "run/speed_reading.h"

namespace quarvel {

// What a run was kept with, written at the top of its readings file so that every fact of its
// index line can be worked out again from the run's own files: the adapter and port, how it
// started, and the slip settings its figures were worked out with. Empty or unset: unknown (a
// readings file written before these lines were kept).
struct ReadingsFacts {
    std::string link;
    std::string port;
    RunKind kind = RunKind::unknown;
    std::optional<SlipSettings> settings;
};

// The text of a readings file: the facts it was kept with as "name,value" lines (a
// spreadsheet shows them as two columns above the table; none when `facts` holds nothing),
// then a header, then one line a reading with its moment in seconds
// from `origin` (three decimals, the middle of its span), its km/h, and the span's two ends
// (the request's last byte out, the answer's first byte in; seconds from `origin`, the
// earlier end rounded down and the later up to a millisecond, so that the span still holds
// the moment). RFC 4180: comma-separated, a point for the decimals whatever the locale, CR LF
// line ends.
std::string readingsFileText(const std::vector<SpeedReading>& readings, Clock::TimePoint origin,
                             const ReadingsFacts& facts = {});

// The facts at the top of a readings file's text; all unknown for a file written without them,
// none when the text is no readings file.
std::optional<ReadingsFacts> readingsFileFacts(const std::string& text);

// The readings of a readings file's text, their moments counted from `origin`; the fact lines
// above its header are passed over. None when the text is no readings file (another header, a line
// that is not four numbers, a span that ends before it begins).
std::optional<std::vector<SpeedReading>> parseReadingsFile(const std::string& text,
                                                           Clock::TimePoint origin = {});

// "run-2026-12-17_14-05-09.readings.csv" for the run file "run-2026-12-17_14-05-09.txt".
std::string readingsFileName(const std::string& runFileName);

// Writes a run's readings file whole under a temporary name beside it and gives it its name
// only when nothing has that name yet: a readings file is never overwritten, and the folder
// never holds a stump. Never throws for file-system faults; a failure comes back naming the
// file and the system's reason, and leaves nothing behind.
SaveResult writeReadingsFile(const std::filesystem::path& file, const std::string& text,
                             FileOperations& files = systemFileOperations());

}  // namespace quarvel
