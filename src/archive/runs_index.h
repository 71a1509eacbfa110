#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/measured_values_file.h"
#include "archive/readings_file.h"
#include "platform/file_operations.h"
#include "platform/local_time.h"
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

// Whether the run file `a` was kept after `b` (by the stamp in their names, then by the
// number a run of the same second gets): the order of a list that is newest first.
bool isNewerRunFile(const std::string& a, const std::string& b);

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

// How an index text was read: its runs, and what a new index written from them would not
// carry over (the lines that could not be read, the columns this version does not know).
struct RunsIndexReading {
    std::vector<RunRecord> runs;
    std::size_t damagedLines = 0;
    std::vector<std::string> otherColumns;
};

// The runs of an index text, read record by record: a damaged line (a field that is no number
// where one belongs, a file name that is no run file's, the wrong number of fields, a quote
// left open) is left out and reading goes on at the next line; an empty line is passed over.
// Columns are found by their header: one the header lacks is unknown, one this version does
// not know is passed over.
//
// The text may be as a spreadsheet saved it: a UTF-8 byte-order mark, CR LF or LF, quoted
// fields, and a comma, semicolon or tab between fields, whichever splits the header line into
// the most of our column names (the file column among them). A number may have a decimal
// comma ("8,743"; under a comma separator only quoted). A finish time the spreadsheet wrote in
// another form ("17.12.2026 14:05") is taken from the run file's name, as it was written. A
// line written by the earlier version under a decimal-comma language ("8,740" split in two
// fields) is read with its facts. None when the text has no index's header (no separator
// gives a file column).
std::optional<RunsIndexReading> readRunsIndex(const std::string& text);

// The runs of readRunsIndex alone.
std::optional<std::vector<RunRecord>> parseRunsIndex(const std::string& text);

// The name an index that a new one replaces is kept under when the new one would lose what it
// held: "runs-set-aside-YYYY-MM-DD_HH-MM-SS.csv" by the local time when it was set aside, with
// "-N" (2, 3, ...) before ".csv" when that is taken. `n` is 1 for the plain name.
std::string setAsideIndexName(const std::tm& when, int n);

class RunsIndex {
public:
    static constexpr char kFileName[] = "runs.csv";
    static constexpr char kLockFileName[] = "runs.csv.lock";

    // The local date and time now, for the name an index is set aside under.
    using LocalTime = std::function<std::tm()>;
    // Works out a run's precise figures (its slip, its precise times) from its readings at the
    // run's own settings (`run.settings`, none: no correction and no rollout). The archive
    // keeps files and knows no estimate: the one who lists the runs says how.
    using WorkOut = std::function<void(RunRecord& run, const std::vector<SpeedReading>& readings)>;

    explicit RunsIndex(std::filesystem::path directory,
                       FileOperations& files = systemFileOperations(),
                       LocalTime localTime = localTimeNow);

    // How a run's precise figures are worked out from its readings file when its facts come
    // from its files (no index line, a damaged one, a rebuild); unset: they stay unknown.
    void workOutWith(WorkOut workOut) { m_workOut = std::move(workOut); }

    // Every run file in the folder with its facts, newest first: its index line when the index
    // has a sound one (the last, when it has two; no run file is read for it), else what the run's
    // files hold (see fromFiles). A folder that does not exist holds none.
    std::vector<RunRecord> load() const;

    // A run's facts from its own files alone: the run file (finish, end, shown time, top
    // speed), what its readings file says it was kept with (link, port, start, settings) and,
    // with workOutWith, the figures worked out from its readings.
    RunRecord fromFiles(const std::string& runFile) const;

    // Puts the run in the index. No other run's file is read, and the index is not written
    // anew when it need not be: in an index that is ours and whole (the header this version
    // writes, a line end after its last line) the run's line is appended, or written over the
    // last line when that is the run's own (a run is indexed at its finish and again when it is
    // over); nothing before it is touched. Such an index keeps its runs in the order they were
    // put in (a run brought back from the trash comes after newer ones), and a run may have an
    // earlier line too: the later line counts (see load). Any other index is written anew: its
    // lines kept as they are (the later of two for one file), less those whose run file is no
    // longer in the folder (a directory listing). An append that fails puts back what was
    // there. Waits while another instance holds the index's lock (for its own read-change-
    // write).
    //
    // The index is never the only copy of what it held: an index that exists but is no index
    // this version can read (no header it knows, larger than any of ours), or that held lines it
    // could not read or columns it does not know, is first set aside beside it under
    // setAsideIndexName (renamed, never over another file) and the new one is written from
    // what could be read and the run files; the result's notice says where it went. When the
    // index cannot be read at all (EACCES, EIO) or cannot be set aside, nothing is written and
    // the result fails with the system's reason.
    SaveResult add(const RunRecord& run);

    // Writes the index anew for the run files now in the folder (after one was deleted), with
    // add's rules for an index it cannot carry over whole.
    SaveResult rewrite();

    // Writes the index anew with every run's facts worked out again from its files (fromFiles),
    // whatever the index held, with add's rules for an index it cannot carry over whole.
    SaveResult rebuild();

    const std::filesystem::path& directory() const { return m_directory; }
    std::filesystem::path indexFile() const { return m_directory / kFileName; }
    std::filesystem::path lockFile() const { return m_directory / kLockFileName; }

private:
    // The index file as found: absent, read (a reading, or none for a file that is no index),
    // or a read error (the system's error number).
    struct Found {
        bool present = false;
        int error = 0;
        std::optional<RunsIndexReading> reading;
    };
    Found find() const;
    static Found foundOf(int readError, const std::string& text);
    // Writes the run's line at the end of an index that is ours and whole (the header this
    // version writes, a line end last), or over the last line when that is the run's own:
    // nothing else in the file is touched. None when the index is not such a file (or cannot
    // be opened to write): it is then written anew.
    std::optional<SaveResult> append(const std::string& text, const RunRecord& run);
    // Writes `bytes` into the index from byte `at` on, cutting off what followed; then syncs.
    int writeAt(std::uintmax_t at, const std::string& bytes);
    int writeAll(int fd, const std::string& bytes);
    // The runs of the folder: an index line where there is one, else from the run's files.
    std::vector<RunRecord> listed(const Found& found) const;
    // The names of the run files in the folder.
    std::vector<std::string> runFileNames() const;
    // Sets the index aside when a new one would not keep all it holds (see add): the notice
    // that says where it went, empty when it stays to be replaced; `failed` when it could not.
    std::string setAside(const Found& found, SaveResult& failed);
    SaveResult write(const std::vector<RunRecord>& newestFirst, const Found& found);
    SaveResult failure(int error) const;
    SaveResult unreadable(int error) const;

    std::filesystem::path m_directory;
    FileOperations& m_files;
    LocalTime m_localTime;
    WorkOut m_workOut;
};

}  // namespace quarvel
