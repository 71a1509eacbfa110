#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "archive/measured_values_file.h"
#include "archive/readings_file.h"
#include "archive/runs_index.h"
#include "platform/file_operations.h"
#include "platform/local_time.h"

namespace quarvel {

// Every finished run, kept as a file of its own in a history directory, so that the next run
// cannot take a good result away (the measured values file holds only the last one).
//
// A run is kept as "run-YYYY-MM-DD_HH-MM-SS.txt", the local date and time of its finish, in
// the measured values file's format. A name that is taken already gets "-2", "-3"... before
// ".txt": a kept run is never overwritten. Each file is written completely under a temporary
// name, flushed to the device and only then given its name, so the directory never holds a
// stump. The directory and its parents are created when the first run is kept.
class RunHistory {
public:
    // The local date and time now.
    using LocalTime = std::function<std::tm()>;

    explicit RunHistory(std::filesystem::path directory,
                        FileOperations& files = systemFileOperations(),
                        LocalTime localTime = localTimeNow);

    // Keeps one run whose file text is `text`; on success the file it went to is stored in
    // keptAs when given. Never throws for file-system faults: a failure comes back as a
    // result naming the directory or file and the system's reason, and leaves nothing behind.
    SaveResult keep(const std::string& text, std::filesystem::path* keptAs = nullptr);

    // Keeps the readings of the kept run whose file is `runFile` beside it (see
    // WriteReadingsFile): never over another file, never a stump.
    SaveResult keepReadings(const std::string& runFile, const std::string& text);

    // Lists a kept run's facts in the runs index beside the run files (see RunsIndex).
    SaveResult index(const RunRecord& run) { return m_index.add(run); }

    const std::filesystem::path& directory() const { return m_directory; }
    RunsIndex& runs() { return m_index; }

private:
    std::filesystem::path m_directory;
    FileOperations& m_files;
    LocalTime m_localTime;
    RunsIndex m_index;
};

}  // namespace quarvel
