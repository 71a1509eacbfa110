#include "archive/connection_log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "archive/run_archive.h"
#include "archive/runs_index.h"
#include "faulty_file_operations.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using test::FaultyFileOperations;
using test::readFileBytes;
using test::writeFileBytes;

std::tm startedAt(int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;  // December
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::set<std::string> entriesOf(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(ConnectionLogNameTest, IsTheStartAndTheAdapterInSafeCharactersOnly) {
    struct Case {
        const char* adapter;
        const char* name;
    };
    const Case cases[] = {
        {"K-line cable", "2026-12-18 10-15-03 K-line cable.log"},
        {"ELM327", "2026-12-18 10-15-03 ELM327.log"},
        // Characters a file system refuses or a path would take apart become '_'.
        {"ELM327 / Wi-Fi: 192.168.0.10", "2026-12-18 10-15-03 ELM327 _ Wi-Fi_ 192.168.0.10.log"},
        {"a\\b*c?\"d<e>f|g", "2026-12-18 10-15-03 a_b_c__d_e_f_g.log"},
        {"Kabel \xC3\xBC", "2026-12-18 10-15-03 Kabel __.log"},  // UTF-8 u-umlaut
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connectionLogName(startedAt(18, 10, 15, 3), c.adapter), c.name) << c.adapter;
        EXPECT_TRUE(isConnectionLogName(c.name)) << c.name;
    }
}

TEST(ConnectionLogNameTest, TellsOursFromOtherFiles) {
    const std::pair<const char*, bool> cases[] = {
        {"2026-12-18 10-15-03 K-line cable.log", true},
        {"2026-12-18 10-15-03 K-line cable (2).log", true},
        {"2026-12-18 10-15-03 .log", true},
        {"2026-12-18 10-15-03 K-line cable.txt", false},
        {"2026-12-18_10-15-03 K-line cable.log", false},
        {"2026-12-18 10-15-0x K-line cable.log", false},
        {"notes.log", false},
        {"run-2026-12-18_10-15-03.txt", false},
        {"2026-12-18 10-15-03.log", false},
    };
    for (const auto& [name, ours] : cases) EXPECT_EQ(isConnectionLogName(name), ours) << name;
}

TEST(ConnectionLogFileTest, WritesEachLineAfterTheTimeSinceTheStartWithCrLf) {
    test::TemporaryDirectory data;
    const auto logs = data / "Quarvel" / "logs";  // created with its parents
    ConnectionLogFile log;
    ASSERT_EQ(log.open(logs, startedAt(18, 10, 15, 3), "K-line cable"), 0);
    EXPECT_EQ(log.name(), "2026-12-18 10-15-03 K-line cable.log");
    log.write(0ms, "-slow-");
    log.write(7012ms, "55 08 08");
    log.write(123456789us, "Aus");
    log.close();
    EXPECT_EQ(log.name(), "");
    log.write(1s, "after the close");  // harmless, written nowhere
    EXPECT_EQ(readFileBytes(logs / "2026-12-18 10-15-03 K-line cable.log"),
              "   0.000  -slow-\r\n"
              "   7.012  55 08 08\r\n"
              " 123.457  Aus\r\n");
}

TEST(ConnectionLogFileTest, ASecondConnectionInTheSameSecondGetsALogOfItsOwn) {
    test::TemporaryDirectory logs;
    ConnectionLogFile first, second, third;
    ASSERT_EQ(first.open(logs.path(), startedAt(18, 10, 15, 3), "ELM327"), 0);
    ASSERT_EQ(second.open(logs.path(), startedAt(18, 10, 15, 3), "ELM327"), 0);
    ASSERT_EQ(third.open(logs.path(), startedAt(18, 10, 15, 3), "ELM327"), 0);
    first.write(0s, "first");
    second.write(0s, "second");
    EXPECT_EQ(second.name(), "2026-12-18 10-15-03 ELM327 (2).log");
    EXPECT_EQ(third.name(), "2026-12-18 10-15-03 ELM327 (3).log");
    first.close();
    second.close();
    EXPECT_EQ(readFileBytes(logs / "2026-12-18 10-15-03 ELM327.log"), "   0.000  first\r\n");
    EXPECT_EQ(readFileBytes(logs / "2026-12-18 10-15-03 ELM327 (2).log"), "   0.000  second\r\n");
}

// 25 logs of ours from earlier connections, written in no particular order, and files that
// are not ours: a new connection leaves exactly the newest 20 of ours, itself among them.
TEST(ConnectionLogFileTest, ANewConnectionKeepsTheNewestTwentyOfOursAndNothingElseGoes) {
    test::TemporaryDirectory logs;
    std::set<std::string> ours;
    for (int i = 0; i < 25; ++i) {
        // Days 1..25, created from the last to the first; day 9 twice in one second.
        const int day = 25 - i;
        const std::string name = connectionLogName(startedAt(day, 9, 0, 0), "K-line cable");
        writeFileBytes(logs / name, "old\r\n");
        ours.insert(name);
    }
    writeFileBytes(logs / "2026-12-09 09-00-00 K-line cable (2).log", "old\r\n");
    const std::set<std::string> foreign = {"notes.txt", "readme.log",
                                           "2026-12-01 09-00-00 K-line cable.txt",
                                           "2026-12-01_09-00-00 K-line cable.log"};
    for (const std::string& name : foreign) writeFileBytes(logs / name, "mine\r\n");
    // A folder with a name of ours is not a log: it stays.
    std::filesystem::create_directory(logs / "2026-12-02 09-00-00 folder.log");

    ConnectionLogFile log;
    ASSERT_EQ(log.open(logs.path(), startedAt(26, 9, 0, 0), "ELM327"), 0);

    std::set<std::string> expected = foreign;
    expected.insert("2026-12-02 09-00-00 folder.log");
    expected.insert("2026-12-26 09-00-00 ELM327.log");
    // The newest 19 before it: days 25 down to 8, day 9's second log among them; days 1 to 7
    // go.
    for (int day = 25; day >= 8; --day)
        expected.insert(connectionLogName(startedAt(day, 9, 0, 0), "K-line cable"));
    expected.insert("2026-12-09 09-00-00 K-line cable (2).log");
    EXPECT_EQ(entriesOf(logs.path()), expected);
    for (const std::string& name : foreign) EXPECT_EQ(readFileBytes(logs / name), "mine\r\n");

    // With 20 or fewer of ours, nothing goes.
    pruneConnectionLogs(logs.path(), ConnectionLogFile::kKept);
    EXPECT_EQ(entriesOf(logs.path()), expected);
}

TEST(ConnectionLogFileTest, ALogThatCannotBeWrittenIsNotKeptAndNothingThrows) {
    test::TemporaryDirectory logs;
    {
        FaultyFileOperations files;
        files.failAt = FaultyFileOperations::Step::create;
        files.error = EACCES;
        ConnectionLogFile log(files);
        EXPECT_EQ(log.open(logs.path(), startedAt(18, 10, 15, 3), "ELM327"), EACCES);
        EXPECT_EQ(log.name(), "");
        log.write(1s, "nowhere");
    }
    {
        FaultyFileOperations files;
        files.failAt = FaultyFileOperations::Step::createDirectory;
        files.error = EROFS;
        ConnectionLogFile log(files);
        EXPECT_EQ(log.open(logs / "logs", startedAt(18, 10, 15, 3), "ELM327"), EROFS);
        EXPECT_EQ(log.name(), "");
    }
    {
        // The disk fills up during the connection: the log ends with what was written.
        FaultyFileOperations files;
        files.failAt = FaultyFileOperations::Step::write;
        files.error = ENOSPC;
        files.writesBeforeFailure = 1;
        ConnectionLogFile log(files);
        ASSERT_EQ(log.open(logs.path(), startedAt(18, 10, 15, 4), "ELM327"), 0);
        log.write(0s, "ATZ");
        log.write(1s, "ELM327 v1.5");
        EXPECT_EQ(log.name(), "");  // closed
        log.write(2s, "ATE0");
        EXPECT_EQ(readFileBytes(logs / "2026-12-18 10-15-04 ELM327.log"), "   0.000  ATZ\r\n");
    }
}

// A run kept during a connection names the connection's log in its run file; the runs
// folder still reads the run with its samples.
TEST(ConnectionLogFileTest, ARunFileNamesItsConnectionsLogAndStaysReadable) {
    test::TemporaryDirectory data;
    RunHistory history(data / "runs");
    RunArchive archive(data / "measured_values.txt");
    archive.keepRunsIn(&history);
    RunState state;
    state.Samples[0] = {0, 3};
    state.Samples[1] = {825, 101};
    state.SampleCount = 1;  // the finish sample at entry 1

    std::string withLog, withoutLog;
    archive.setConnectionLog("2026-12-18 10-15-03 K-line cable.log");
    ASSERT_TRUE(archive.keepRun(state, ".", withLog).ok);
    archive.setConnectionLog("");
    ASSERT_TRUE(archive.keepRun(state, ".", withoutLog).ok);

    const std::string text = readFileBytes(data / "runs" / withLog);
    EXPECT_EQ(text,
              "ms;km/h\r\n0.00;3\r\n8.25;101\r\nlog;2026-12-18 10-15-03 K-line cable.log\r\n");
    EXPECT_EQ(readFileBytes(data / "runs" / withoutLog), "ms;km/h\r\n0.00;3\r\n8.25;101\r\n");
    // The same samples either way; the finish stays the last sample.
    const auto samples = parseRunFile(text);
    ASSERT_TRUE(samples.has_value());
    ASSERT_EQ(samples->size(), 2u);
    EXPECT_EQ(samples->back().Time, 825);
    EXPECT_EQ(samples->back().Speed, 101);
    const RunRecord record = recordFromRunFile(withLog, text);
    EXPECT_TRUE(record.readable);
    EXPECT_DOUBLE_EQ(*record.shownSeconds, 8.3);
    // Only as the last line, and never as the only one: a file of a log line alone holds no run.
    EXPECT_FALSE(parseRunFile("ms;km/h\r\nlog;x.log\r\n0.00;3\r\n").has_value());
    EXPECT_FALSE(parseRunFile("ms;km/h\r\nlog;x.log\r\n").has_value());
}

}  // namespace
}  // namespace quarvel
