#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/file_operations.h"

namespace quarvel {

// The protocol log of one connection kept as a text file a user can send with a problem
// report: every line of the adapter dialogue (the K-line initialisation's markers and bytes,
// the ELM327 commands and answers, "Aus"), each after the time since the connection started.
//
// The files lie in a logs folder of their own, one a connection, named by the local date and
// time the connection started and the adapter it spoke to: "2026-12-18 10-15-03 K-line
// cable.log" (a second connection within the same second gets " (2)", " (3)"... before
// ".log"). Only names of that form are ours: when a connection starts, the oldest of ours
// beyond the newest kKept are removed, and nothing else in the folder is ever touched.
//
// A line is written as "<seconds with three decimals>  <the line as the log shows it>" and
// ends with CR LF, e.g. "   7.012  Init 5 Baud". The file is not written atomically: it grows
// as the connection goes on, so that what was logged before a crash is on the disk.
//
// Never throws for file-system faults: a log that cannot be opened or written is not kept,
// and the connection goes on without it.
class ConnectionLogFile {
public:
    // How many logs of ours are kept, the newest one included.
    static constexpr std::size_t kKept = 20;

    explicit ConnectionLogFile(FileOperations& files = systemFileOperations());
    ~ConnectionLogFile();

    ConnectionLogFile(const ConnectionLogFile&) = delete;
    ConnectionLogFile& operator=(const ConnectionLogFile&) = delete;

    // Closes the last log and opens a new one in `directory` (created with its parents when
    // missing) for a connection started at `started` through `adapter`; removes the oldest of
    // ours beyond kKept. Returns 0 or the system's error number (errno); on failure no log is
    // open and name() is empty.
    int open(const std::filesystem::path& directory, const std::tm& started,
             const std::string& adapter);
    // One line of the dialogue, `sinceStart` after the connection started. Harmless when no
    // log is open; a write that fails closes the log.
    void write(Clock::Duration sinceStart, const std::string& line);
    void close();

    // The open log's file name (no folder); empty when none is open.
    const std::string& name() const { return m_name; }

private:
    FileOperations& m_files;
    int m_fd = -1;
    std::string m_name;
};

// The file name of a log for a connection started at `started` through `adapter`, before any
// " (2)": the adapter's caption with every character but letters, digits, spaces, '-', '_'
// and '.' replaced by '_'.
std::string connectionLogName(const std::tm& started, const std::string& adapter);
// Whether `name` is a log file name of ours: "YYYY-MM-DD HH-MM-SS <...>.log".
bool isConnectionLogName(const std::string& name);
// Removes the oldest logs of ours in `directory` (by the date and time in their names) so
// that at most `kept` remain; other files stay. Faults are ignored: a log left is harmless.
void pruneConnectionLogs(const std::filesystem::path& directory, std::size_t kept);

}  // namespace quarvel
