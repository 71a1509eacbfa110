/*
 * Keeps one text log per connection and limits how many stay in the folder. Opening closes the
 * last log, creates the folder, claims an unused name and then prunes; lines are appended until
 * close() or a failing write. No list of earlier logs is kept: they are recognised by the form of
 * their names and ordered by the stamp and number in them, so the code that builds names and the
 * code that reads them must change together.
 */
#include "archive/connection_log_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/path_text.h"

namespace quarvel {

namespace {

// How many connections started within the same second get a log of their own.
constexpr int kNamesPerSecond = 1000;
constexpr std::size_t kStampLength = 19;  // "YYYY-MM-DD HH-MM-SS"
constexpr char kExtension[] = ".log";

std::string stampOf(const std::tm& t) {
    char text[80];  // room for any int the fields could hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d-%02d-%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Parentheses are not in the set, so a caption "Cable (2)" becomes "Cable _2_" and cannot be
// mistaken for the number that numbered() adds.
bool isSafe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '-' || c == '_' || c == '.';
}

// The n-th name for a log: n == 1 is the plain name, later ones get " (n)" before ".log".
std::string numbered(const std::string& name, int n) {
    if (n == 1) return name;
    // sizeof counts the closing NUL, hence the - 1. The name must end in ".log", as
    // connectionLogName() makes it.
    const std::size_t stem = name.size() - (sizeof kExtension - 1);
    return name.substr(0, stem) + " (" + std::to_string(n) + ")" + kExtension;
}

// Where a log of ours lies in the order of the connections: its start, then its number
// within that second.
std::tuple<std::string, int, std::string> orderOf(const std::string& name) {
    int n = 1;
    const std::size_t stem = name.size() - (sizeof kExtension - 1);
    // For "2026-12-18 10-15-03 K-line cable (12).log" stem is 37, " (" stands at 32 and the two
    // characters from 34 give n = 12. Without such an ending n stays 1.
    if (stem >= 4 && name[stem - 1] == ')') {
        const std::size_t open = name.rfind(" (", stem);
        if (open != std::string::npos && open > kStampLength) {
            const std::string digits = name.substr(open + 2, stem - 1 - open - 2);
            // Four digits are enough for the highest number open() gives, 1000, and keep std::stoi
            // within the range of int.
            if (!digits.empty() && digits.size() <= 4 &&
                std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '9'; }))
                n = std::stoi(digits);
        }
    }
    // The stamp has a fixed width with the largest unit first, so comparing it as text compares
    // times. The number is compared as an int, which puts (2) before (10); the full name settles
    // ties.
    return {name.substr(0, kStampLength), n, name};
}

}  // namespace

std::string connectionLogName(const std::tm& started, const std::string& adapter) {
    std::string safe = adapter;
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return !isSafe(c); }, '_');
    return stampOf(started) + " " + safe + kExtension;
}

bool isConnectionLogName(const std::string& name) {
    constexpr char kPattern[] = "dddd-dd-dd dd-dd-dd ";
    constexpr std::size_t kPatternLength = sizeof kPattern - 1;
    const std::size_t extension = sizeof kExtension - 1;
    if (name.size() < kPatternLength + extension ||
        name.compare(name.size() - extension, extension, kExtension) != 0)
        return false;
    // Only the form is tested: a month of 99 passes, and whatever stands between the stamp and
    // ".log" is accepted.
    for (std::size_t i = 0; i < kPatternLength; ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : name[i] != kPattern[i]) return false;
    }
    return true;
}

void pruneConnectionLogs(const std::filesystem::path& directory, std::size_t kept) {
    // Names are gathered before the first removal, so the folder is not changed by this loop while
    // it is being walked. A failing step ends the walk with the names found so far.
    std::vector<std::string> ours;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = pathText(it->path().filename());
        std::error_code notRegular;
        if (isConnectionLogName(name) && it->is_regular_file(notRegular)) ours.push_back(name);
    }
    if (ours.size() <= kept) return;
    std::sort(ours.begin(), ours.end(),
              [](const std::string& a, const std::string& b) { return orderOf(a) < orderOf(b); });
    // With 23 logs and kept = 20, i runs from 0 to 2: the three oldest go.
    for (std::size_t i = 0; i + kept < ours.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(directory / ours[i], ignored);
    }
}

ConnectionLogFile::ConnectionLogFile(FileOperations& files) : m_files(files) {}

ConnectionLogFile::~ConnectionLogFile() {
    close();
}

int ConnectionLogFile::open(const std::filesystem::path& directory, const std::tm& started,
                            const std::string& adapter) {
    close();
    if (const int error = m_files.createDirectories(directory)) return error;
    const std::string first = connectionLogName(started, adapter);
    int error = EEXIST;
    // EEXIST moves on to the next number; success or a different error ends the loop.
    for (int n = 1; n <= kNamesPerSecond && error == EEXIST; ++n) {
        const std::string name = numbered(first, n);
        error = m_files.createNew(directory / name, m_fd);
        if (!error) m_name = name;
    }
    if (error) {
        m_fd = -1;
        return error;
    }
    // The new log is the newest: the oldest beyond the kept ones go.
    pruneConnectionLogs(directory, kKept);
    return 0;
}

void ConnectionLogFile::write(Clock::Duration sinceStart, const std::string& line) {
    if (m_fd < 0) return;
    const double seconds = std::chrono::duration<double>(sinceStart).count();
    char time[40];
    std::snprintf(time, sizeof time, "%8.3f  ", seconds);
    const std::string text = time + line + "\r\n";
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t written = 0;
        // close() makes m_fd negative, so the lines that follow are dropped at the top of write().
        if (m_files.write(m_fd, text.data() + done, text.size() - done, written) != 0) {
            close();
            return;
        }
        done += written;
    }
}

void ConnectionLogFile::close() {
    if (m_fd >= 0) m_files.close(m_fd);
    m_fd = -1;
    m_name.clear();
}

}  // namespace quarvel
