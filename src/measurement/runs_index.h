#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "measurement/measured_values_file.h"
#include "measurement/run_slip.h"
#include "measurement/run_state.h"
#include "measurement/run_timing.h"
#include "platform/file_operations.h"

namespace quarvel {

// One kept run as the runs index lists it. What is not known (a run listed from its file
// alone) is empty or unset, and the index writes it as "unknown".
struct RunRecord {
    std::string finished;  // the finish's local date and time, "2026-12-17 14:05:09"
    std::string link;      // the adapter chosen: "K-line cable", "ELM327"
    std::string port;      // the port named in the selector: "ttyUSB0", "Demo"
    RunKind kind = RunKind::unknown;
    std::optional<double> shownSeconds;  // the readout's time, to a tenth
    std::optional<PreciseTime> to100;    // 1 km/h -> passed 100 km/h
    std::optional<PreciseTime> to60mph;  // 1 km/h -> passed 60 mph (96.56 km/h)
    std::optional<int> topKmh;           // the highest speed read
    std::string file;                    // the run file's name in the runs folder
    std::optional<Slip> slip;            // once the run is over
    // Not in the index: the run file could not be read as a run (damaged, or unreadable).
    bool readable = true;
};

// The samples of a run file (the measured values file's format, either decimal separator):
// none when the text is no such file.
std::optional<std::vector<TSample>> parseRunFile(const std::string& text);

// Whether `name` is a run file's name, "run-YYYY-MM-DD_HH-MM-SS.txt" or with "-N" before
// ".txt": a plain name in the runs folder, never a path.
bool isRunFileName(const std::string& name);

// A run's facts from its file alone: the finish's date and time from the name, the shown
// time from the finish sample, the top speed from the samples; the rest unknown. A file that
// holds no run is listed as unreadable.
RunRecord recordFromRunFile(const std::string& name, const std::optional<std::string>& text);

// The index's text: a header that names each column with its unit, then one line a run, in
// the order given. Comma-separated, a point for the decimals, times in seconds with three
// decimals, CR LF line ends; a field with a comma or a quote is quoted.
std::string runsIndexText(const std::vector<RunRecord>& runs);

// The runs of an index text; none when the text is damaged (another header, a line with the
// wrong number of fields, a number that is none, a file name that is no run file's).
std::optional<std::vector<RunRecord>> parseRunsIndex(const std::string& text);

// The runs index "runs.csv" beside the run files in the runs folder. Every write puts the
// whole index in place atomically (a temporary file beside it, flushed, then renamed over
// it), so a reader finds the old index or the new one, never a stump. An index that is
// missing or damaged is rebuilt from the run files: a run without a sound line gets what its
// file holds.
class RunsIndex {
public:
    static constexpr char kFileName[] = "runs.csv";

    explicit RunsIndex(std::filesystem::path directory,
                       FileOperations& files = systemFileOperations());

    // Every run file in the folder with its facts (its index line, or what its file holds),
    // newest first. A folder that does not exist holds none.
    std::vector<RunRecord> Load() const;

    // Puts the run in the index (replacing a line for the same file) and writes it anew.
    SaveResult Add(const RunRecord& run);

    // Writes the index anew for the run files now in the folder (after one was deleted).
    SaveResult Rewrite();

    const std::filesystem::path& Directory() const { return m_directory; }
    std::filesystem::path IndexFile() const { return m_directory / kFileName; }

private:
    SaveResult write(const std::vector<RunRecord>& newestFirst);

    std::filesystem::path m_directory;
    FileOperations& m_files;
};

}  // namespace quarvel
