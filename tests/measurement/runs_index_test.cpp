#include "measurement/runs_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "faulty_file_operations.h"
#include "measurement/run_history.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

using test::DiskFault;
using test::FaultyFileOperations;
using test::readFileBytes;
using test::writeFileBytes;
using testing::HasSubstr;

const std::string kRunA = "ms;km/h\r\n0.00;3\r\n4.10;57\r\n8.75;101\r\n";
const std::string kRunB = "ms;km/h\r\n0,00;2\r\n9,44;100\r\n";  // a comma as separator

RunRecord standing(const std::string& file) {
    RunRecord r;
    r.finished = "2026-12-17 14:05:09";
    r.link = "ELM327";
    r.port = "Demo";
    r.kind = RunKind::standingStart;
    r.shownSeconds = 8.8;
    r.to100 = PreciseTime{8.7431, 0.0312};
    r.to60mph = PreciseTime{8.251, 0.04};
    r.topKmh = 101;
    r.file = file;
    return r;
}

struct Folder {
    test::TemporaryDirectory data;
    std::filesystem::path runs = data / "runs";
    FaultyFileOperations files;
    RunsIndex index{runs, files};

    Folder() { std::filesystem::create_directories(runs); }
    void put(const std::string& name, const std::string& text) {
        writeFileBytes(runs / name, text);
    }
    std::string indexText() const { return readFileBytes(runs / RunsIndex::kFileName); }
};

TEST(RunsIndexTest, WritesAHeaderWithUnitsAndOneLineARun) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    ASSERT_TRUE(f.index.Add(standing("run-2026-12-17_14-05-09.txt")).ok);
    EXPECT_EQ(f.indexText(),
              "finished (local time),link,port,start,shown time (s),0-100 km/h (s),"
              "0-100 km/h +- (s),0-60 mph (s),0-60 mph +- (s),top speed (km/h),file\r\n"
              "2026-12-17 14:05:09,ELM327,Demo,standing,8.800,8.743,0.031,8.251,0.040,101,"
              "run-2026-12-17_14-05-09.txt\r\n");
    const auto back = parseRunsIndex(f.indexText());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].port, "Demo");
    EXPECT_NEAR((*back)[0].to100->seconds, 8.743, 1e-9);
}

TEST(RunsIndexTest, QuotesAPortNameWithACommaAndReadsItBack) {
    RunRecord r = standing("run-2026-12-17_14-05-09.txt");
    r.port = "192.168.0.10:35000,\"x\"";
    const auto back = parseRunsIndex(runsIndexText({r}));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].port, r.port);
}

// A missing or damaged index is rebuilt from the run files: date, shown time and top speed
// from each file, the rest unknown; sound lines of a damaged index are not trusted.
TEST(RunsIndexTest, RebuildsAMissingOrDamagedIndexFromTheRunFiles) {
    const char* damaged[] = {"",  // missing: no file at all
                             "finished (local time),link\r\n", "garbage\r\n",
                             // cut off in the middle of a line: a half-written index
                             "finished (local time),link,port,start,shown time (s),0-100 km/h "
                             "(s),0-100 km/h +- (s),0-60 mph (s),0-60 mph +- (s),top speed "
                             "(km/h),file\r\n2026-12-17 14:05:09,ELM327,Demo,stand"};
    for (const char* text : damaged) {
        Folder f;
        f.put("run-2026-12-17_14-05-09.txt", kRunA);
        f.put("run-2026-12-17_14-05-09-2.txt", kRunB);
        if (*text) f.put(RunsIndex::kFileName, text);
        const std::vector<RunRecord> runs = f.index.Load();
        ASSERT_EQ(runs.size(), 2u) << text;
        // Newest first: the second run of that second.
        EXPECT_EQ(runs[0].file, "run-2026-12-17_14-05-09-2.txt");
        EXPECT_EQ(runs[0].shownSeconds, 9.4);
        EXPECT_EQ(runs[0].topKmh, 100);
        EXPECT_EQ(runs[1].finished, "2026-12-17 14:05:09");
        EXPECT_EQ(runs[1].shownSeconds, 8.8);  // 8.75 s rounds up, as the readout does
        EXPECT_EQ(runs[1].kind, RunKind::unknown);
        EXPECT_FALSE(runs[1].to100);
        ASSERT_TRUE(f.index.Rewrite().ok);
        EXPECT_THAT(f.indexText(),
                    HasSubstr("2026-12-17 14:05:09,unknown,unknown,unknown,8.800,unknown,unknown,"
                              "unknown,unknown,101,run-2026-12-17_14-05-09.txt\r\n"));
    }
}

TEST(RunsIndexTest, ListsADamagedRunFileAsUnreadableAndLeavesItOutOfTheIndex) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    f.put("run-2026-12-17_15-00-00.txt", "ms;km/h\r\n0.00;3\r\nrubbish\r\n");
    f.put("notes.txt", "not a run");
    const auto runs = f.index.Load();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[0].readable);
    EXPECT_TRUE(runs[1].readable);
    ASSERT_TRUE(f.index.Rewrite().ok);
    EXPECT_THAT(f.indexText(), testing::Not(HasSubstr("15-00-00")));
}

// A line naming a file outside the runs folder is damage, never a path to act on.
TEST(RunsIndexTest, RefusesFileNamesThatAreNoRunFiles) {
    RunRecord r = standing("run-2026-12-17_14-05-09.txt");
    for (const char* name : {"../etc/passwd", "/tmp/run-2026-12-17_14-05-09.txt",
                             "run-2026-12-17_14-05-09.txt/x", "run-2026-12-17_14-05-0x.txt"}) {
        r.file = name;
        EXPECT_FALSE(parseRunsIndex(runsIndexText({r}))) << name;
    }
}

class RunsIndexFaults : public testing::TestWithParam<DiskFault> {};

// Under every fault the old index stays whole and nothing half-written is left beside it.
TEST_P(RunsIndexFaults, NeverLeavesAHalfWrittenIndex) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    ASSERT_TRUE(f.index.Add(standing("run-2026-12-17_14-05-09.txt")).ok);
    const std::string before = f.indexText();
    f.put("run-2026-12-17_14-06-00.txt", kRunB);

    GetParam().injectInto(f.files);
    f.files.writeChunk = 7;
    const SaveResult result = f.index.Add(standing("run-2026-12-17_14-06-00.txt"));
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("runs.csv"));
    EXPECT_EQ(f.indexText(), before);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(f.runs)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3);  // two runs and the index
}

INSTANTIATE_TEST_SUITE_P(
    Disk, RunsIndexFaults,
    testing::Values(DiskFault{"create", FaultyFileOperations::Step::create, EACCES, 0},
                    DiskFault{"write", FaultyFileOperations::Step::write, ENOSPC, 2},
                    DiskFault{"sync", FaultyFileOperations::Step::sync, EIO, 0},
                    DiskFault{"close", FaultyFileOperations::Step::close, EIO, 0},
                    DiskFault{"rename", FaultyFileOperations::Step::rename, EXDEV, 0}),
    [](const testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarvel
