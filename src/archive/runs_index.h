#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/measured_values_file.h"
#include "platform/file_operations.h"
#include "run/run_facts.h"
#include "run/run_record.h"
#include "run/run_state.h"
#include "run/slip.h"

namespace quarvel {

// The samples of a run file (the measured values file's format, either decimal separator):
// none when the text is no such file. After the samples, a line "end;<how>" says how a run
// that did not finish ended ("end;cut short", see runEndName), and a last line "log;<file>"
// names the log of the connection the run was measured in (see RunArchive::setConnectionLog);
// neither is a sample.
std::optional<std::vector<TSample>> parseRunFile(const std::string& text);
// How the run of a run file's text ended: finished unless an end line says otherwise.
RunEnd runEndOfRunFile(const std::string& text);
// The start of the line that names a run's connection log in its run file.
inline constexpr char kRunLogLinePrefix[] = "log;";
// The start of the line that says how a short run ended.
inline constexpr char kRunEndLinePrefix[] = "end;";

// Whether `name` is a run file's name, "run-YYYY-MM-DD_HH-MM-SS.txt" or with "-N" before
// ".txt": a plain name in the runs folder, never a path.
bool isRunFileName(const std::string& name);

// A run's facts from its file alone: the finish's date and time from the name, how it ended,
// the shown time from the finish sample (none for a short run), the top speed from the
// samples; the rest unknown. A file that
// holds no run is listed as unreadable.
RunRecord recordFromRunFile(const std::string& name, const std::optional<std::string>& text);

// The index's text (RFC 4180, UTF-8): a header that names each column with its unit, then one
// line a run, in the order given. Comma-separated and a point for the decimals in every
// language, times in seconds with three decimals, CR LF line ends; a field with a comma, a
// quote or a line break is quoted. What is not known is written "unknown".
std::string runsIndexText(const std::vector<RunRecord>& runs);

// The runs of an index text, read record by record: a damaged line (a field that is no number
// where one belongs, a file name that is no run file's, the wrong number of fields, a quote
// left open) is left out and reading goes on at the next line. Columns are found by their
// header: one the header lacks is unknown, one this version does not know is passed over. A
// line written by the earlier version under a decimal-comma language ("8,740" split in two
// fields) is read with its facts. None when the text has no index's header (no file column).
std::optional<std::vector<RunRecord>> parseRunsIndex(const std::string& text);

class RunsIndex {
public:
    static constexpr char kFileName[] = "runs.csv";
    static constexpr char kLockFileName[] = "runs.csv.lock";

    explicit RunsIndex(std::filesystem::path directory,
                       FileOperations& files = systemFileOperations());

    // Every run file in the folder with its facts (its index line, or what its file holds),
    // newest first. A folder that does not exist holds none.
    std::vector<RunRecord> load() const;

    // Puts the run in the index (replacing a line for the same file) and writes it anew. Waits
    // while another instance holds the index's lock (for its own read-change-rename).
    SaveResult add(const RunRecord& run);

    // Writes the index anew for the run files now in the folder (after one was deleted).
    SaveResult rewrite();

    const std::filesystem::path& directory() const { return m_directory; }
    std::filesystem::path indexFile() const { return m_directory / kFileName; }
    std::filesystem::path lockFile() const { return m_directory / kLockFileName; }

private:
    SaveResult write(const std::vector<RunRecord>& newestFirst);
    SaveResult failure(int error) const;

    std::filesystem::path m_directory;
    FileOperations& m_files;
};

}  // namespace quarvel
