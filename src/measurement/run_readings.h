#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "measurement/measured_values_file.h"
#include "measurement/threshold_crossing.h"
#include "platform/clock.h"
#include "platform/file_operations.h"

namespace quarvel {

// Every sound reading of one run, for its slip: from the last readings of 0 before the first
// movement until the car stands again (two readings of 0 in a row), or 120 s after the first
// movement, whichever comes first. A Reset or a Disconnect ends it from outside (restart()).
class RunReadings {
public:
    static constexpr Clock::Duration kLongest = std::chrono::seconds{120};

    // A new run: forgets every reading.
    void restart() { *this = RunReadings{}; }

    // A sound reading of this connection, in the order taken; ignored once the run is over.
    void reading(const SpeedReading& r);

    bool started() const { return m_started; }
    // The car stands again, or the longest run is up: no reading is taken any more.
    bool over() const { return m_over; }
    // The readings so far: the standstill before the first movement, then the run.
    const std::vector<SpeedReading>& readings() const { return m_readings; }

private:
    static constexpr std::size_t kStandstillKept = 8;  // readings of 0 kept before the start

    std::vector<SpeedReading> m_readings;
    bool m_started = false;
    bool m_over = false;
    int m_zeros = 0;  // readings of 0 in a row since the car moved
    Clock::TimePoint m_start{};
};

// The text of a readings file: a header, then one line a reading with its moment in seconds
// from `origin` (three decimals, the middle of its span), its km/h, and the span's two ends
// (the request's last byte out, the answer's first byte in; seconds from `origin`, the
// earlier end rounded down and the later up to a millisecond, so that the span still holds
// the moment). RFC 4180: comma-separated, a point for the decimals whatever the locale, CR LF
// line ends.
std::string readingsFileText(const std::vector<SpeedReading>& readings, Clock::TimePoint origin);

// The readings of a readings file's text, their moments counted from `origin`; none when the
// text is no readings file (another header, a line that is not four numbers, a span that
// ends before it begins).
std::optional<std::vector<SpeedReading>> parseReadingsFile(const std::string& text,
                                                           Clock::TimePoint origin = {});

// "run-2026-12-17_14-05-09.readings.csv" for the run file "run-2026-12-17_14-05-09.txt".
std::string readingsFileName(const std::string& runFileName);

// Writes a run's readings file whole under a temporary name beside it and gives it its name
// only when nothing has that name yet: a readings file is never overwritten, and the folder
// never holds a stump. Never throws for file-system faults; a failure comes back naming the
// file and the system's reason, and leaves nothing behind.
SaveResult WriteReadingsFile(const std::filesystem::path& file, const std::string& text,
                             FileOperations& files = systemFileOperations());

}  // namespace quarvel
