/*
 * Names each run's file after the local time and writes it to the runs folder without replacing
 * another. The text goes to a temporary file first, then takes the first free name, which
 * keepReadings later turns into the name of the readings file beside it.
 */
#include "archive/run_history.h"

#include <cerrno>
#include <cstdio>

#include "archive/atomic_file.h"

namespace quarvel {

namespace {

// How many runs finishing within the same second get a name of their own.
constexpr int kNamesPerSecond = 1000;

std::string stampOf(const std::tm& t) {
    char text[80];  // room for any int the fields could hold
    // tm counts years from 1900 and months from 0: 126 and 11 give 2026-12. Zero padding keeps the
    // fixed width that isRunFileName checks.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string describeFailure(const std::filesystem::path& where, int error) {
    return saveFailureText("Could not keep the run in", where, error);
}

}  // namespace

// m_index is built from m_directory and m_localTime, not the moved-from parameters, so both must
// stay declared before it.
RunHistory::RunHistory(std::filesystem::path directory, FileOperations& files, LocalTime localTime)
    : m_directory(std::move(directory)),
      m_files(files),
      m_localTime(std::move(localTime)),
      m_index(m_directory, files, m_localTime) {}

SaveResult RunHistory::keep(const std::string& text, std::filesystem::path* keptAs) {
    if (const int error = m_files.createDirectories(m_directory))
        return {false, describeFailure(m_directory, error)};

    const std::string stem = "run-" + stampOf(m_localTime());
    const std::filesystem::path first = m_directory / (stem + ".txt");
    FileBeside written(first, text, m_files);
    if (const int error = written.error()) return {false, describeFailure(first, error)};

    int error = EEXIST;
    std::filesystem::path name = first;
    // EEXIST alone moves on to the next name, from the plain one to "-2" and up to "-1000";
    // success or another error ends the loop. The bytes are already written, so a retry only
    // repeats the naming.
    for (int n = 1; n <= kNamesPerSecond && error == EEXIST; ++n) {
        name = n == 1 ? first : m_directory / (stem + "-" + std::to_string(n) + ".txt");
        error = written.place(name, Placing::keepExisting);
    }
    if (error) return {false, describeFailure(name, error)};
    if (keptAs) *keptAs = name;
    return {};
}

SaveResult RunHistory::keepReadings(const std::string& runFile, const std::string& text) {
    if (const int error = m_files.createDirectories(m_directory))
        return {false, describeFailure(m_directory, error)};
    return writeReadingsFile(m_directory / readingsFileName(runFile), text, m_files);
}

}  // namespace quarvel
