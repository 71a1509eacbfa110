#include "archive/runs_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "archive/run_history.h"
#include "faulty_file_operations.h"
#include "german_numbers.h"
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

// The header of an index written before the slip's columns: still read by its header.
const std::string kHeaderBeforeTheSlip =
    "finished (local time),link,port,start,shown time (s),0-100 km/h (s),0-100 km/h +- (s),"
    "0-60 mph (s),0-60 mph +- (s),top speed (km/h),file\r\n";
const std::string kSlipHeader =
    ",0-200 km/h (s),0-200 km/h +- (s),80-120 km/h (s),80-120 km/h +- (s),100-200 km/h (s),"
    "100-200 km/h +- (s),60 ft (s),60 ft +- (s),100 m (s),100 m +- (s),1/8 mile (s),"
    "1/8 mile +- (s),1/4 mile (s),1/4 mile +- (s),1/8 mile speed (km/h),1/4 mile speed (km/h),"
    "100-0 km/h braking (s),100-0 km/h braking +- (s),100-0 km/h braking (m),"
    "100-0 km/h braking +- (m)";
// The slip's fields of a run whose line was written before its run was over.
std::string unknownSlip() {
    std::string fields;
    for (int i = 0; i < 20; ++i) fields += ",unknown";
    return fields;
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

// A run kept short says how it ended in its file and in its index line; read from its file
// alone it has no shown time (its last sample is no finish). A run file or an index line from
// before runs were kept short is a finished run's.
TEST(RunsIndexTest, AShortRunSaysHowItEndedInItsFileAndItsLine) {
    const std::string cutShort =
        "ms;km/h\r\n0.00;3\r\n2.10;41\r\n3.05;60\r\nend;cut short\r\nlog;a.log\r\n";
    const auto samples = parseRunFile(cutShort);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->size(), 3u);
    EXPECT_EQ(samples->back().Speed, 60);

    const RunRecord fromFile = recordFromRunFile("run-2026-12-17_14-05-09.txt", cutShort);
    EXPECT_EQ(fromFile.end, RunEnd::cutShort);
    EXPECT_FALSE(fromFile.shownSeconds);
    EXPECT_EQ(fromFile.topKmh, 60);
    EXPECT_EQ(recordFromRunFile("run-2026-12-17_14-05-09.txt", kRunA).end, RunEnd::finished);

    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", cutShort);
    RunRecord line = standing("run-2026-12-17_14-05-09.txt");
    line.end = RunEnd::stoppedShort;
    line.shownSeconds.reset();
    line.to100.reset();
    ASSERT_TRUE(f.index.add(line).ok);
    EXPECT_THAT(f.indexText(), HasSubstr(",standing,stopped short,unknown,unknown,unknown,"));
    const auto back = parseRunsIndex(f.indexText());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(back->front().end, RunEnd::stoppedShort);

    const auto before = parseRunsIndex(kHeaderBeforeTheSlip +
                                       "2026-12-17 14:05:09,ELM327,Demo,standing,8.800,8.743,0.031,"
                                       "8.251,0.040,101,run-2026-12-17_14-05-09.txt\r\n");
    ASSERT_TRUE(before);
    ASSERT_EQ(before->size(), 1u);
    EXPECT_EQ(before->front().end, RunEnd::finished);
}

TEST(RunsIndexTest, WritesAHeaderWithUnitsAndOneLineARun) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-05-09.txt")).ok);
    EXPECT_EQ(
        f.indexText(),
        "finished (local time),link,port,start,end,shown time (s),0-100 km/h (s),"
        "0-100 km/h +- (s),0-60 mph (s),0-60 mph +- (s),top speed (km/h),file" +
            kSlipHeader +
            "\r\n"
            "2026-12-17 14:05:09,ELM327,Demo,standing,finished,8.800,8.743,0.031,8.251,0.040,101,"
            "run-2026-12-17_14-05-09.txt" +
            unknownSlip() + "\r\n");
    const auto back = parseRunsIndex(f.indexText());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].port, "Demo");
    EXPECT_NEAR((*back)[0].to100->seconds, 8.743, 1e-9);
}

// A run's slip: one figure a column, an empty field for a measure the run did not reach, read
// back as it was written and kept when another run's line is added.
TEST(RunsIndexTest, HoldsTheSlipOfARunAndKeepsItWhenAnotherRunIsAdded) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    f.put("run-2026-12-17_14-06-00.txt", kRunB);
    RunRecord r = standing("run-2026-12-17_14-05-09.txt");
    Slip slip;
    slip[SlipMeasure::from80to120kmh].time = PreciseTime{4.1234, 0.0456};
    slip[SlipMeasure::quarterMile].time = PreciseTime{13.5, 0.07};
    slip[SlipMeasure::quarterMile].speedKmh = 171.25;
    slip[SlipMeasure::braking100to0].time = PreciseTime{3.96, 0.05};
    slip[SlipMeasure::braking100to0].distanceM = 38.4567;
    slip[SlipMeasure::braking100to0].distancePlusMinus = 1.25;
    r.slip = slip;
    ASSERT_TRUE(f.index.add(r).ok);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-06-00.txt")).ok);

    // 0-200 and 100-200 km/h, 60 ft, 100 m and 1/8 mile not reached: empty.
    EXPECT_THAT(f.indexText(), HasSubstr("run-2026-12-17_14-05-09.txt,,,4.123,0.046,,,,,,,,,13.500,"
                                         "0.070,,171.250,3.960,0.050,38.457,1.250\r\n"));
    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_TRUE(runs[1].slip);
    EXPECT_FALSE(runs[0].slip) << "its run is not over yet";
    const Slip& back = *runs[1].slip;
    for (std::size_t i = 0; i < kSlipMeasures; ++i) {
        const auto m = static_cast<SlipMeasure>(i);
        // 0-60 mph and 0-100 km/h have columns of their own, from the precise time.
        if (m == SlipMeasure::to60mph || m == SlipMeasure::to100kmh) continue;
        SCOPED_TRACE(slipMeasureName(m));
        ASSERT_EQ(back[m].time.has_value(), slip[m].time.has_value());
        if (!slip[m].time) continue;
        EXPECT_NEAR(back[m].time->seconds, slip[m].time->seconds, 5e-4);
        EXPECT_NEAR(back[m].time->plusMinus, slip[m].time->plusMinus, 5e-4);
    }
    EXPECT_NEAR(*back[SlipMeasure::quarterMile].speedKmh, 171.25, 1e-9);
    EXPECT_NEAR(*back[SlipMeasure::braking100to0].distanceM, 38.457, 1e-9);
    EXPECT_NEAR(*back[SlipMeasure::braking100to0].distancePlusMinus, 1.25, 1e-9);

    // A slip field that is no number is damage: that line alone is read from its file.
    std::string text = runsIndexText({r});
    text.replace(text.find("38.457"), 6, "38.4x7");
    const auto damaged = parseRunsIndex(text);
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(damaged->empty());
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
        const std::vector<RunRecord> runs = f.index.load();
        ASSERT_EQ(runs.size(), 2u) << text;
        // Newest first: the second run of that second.
        EXPECT_EQ(runs[0].file, "run-2026-12-17_14-05-09-2.txt");
        EXPECT_EQ(runs[0].shownSeconds, 9.4);
        EXPECT_EQ(runs[0].topKmh, 100);
        EXPECT_EQ(runs[1].finished, "2026-12-17 14:05:09");
        EXPECT_EQ(runs[1].shownSeconds, 8.8);  // 8.75 s rounds up, as the readout does
        EXPECT_EQ(runs[1].kind, RunKind::unknown);
        EXPECT_FALSE(runs[1].to100);
        ASSERT_TRUE(f.index.rewrite().ok);
        EXPECT_THAT(
            f.indexText(),
            HasSubstr("2026-12-17 14:05:09,unknown,unknown,unknown,finished,8.800,unknown,unknown,"
                      "unknown,unknown,101,run-2026-12-17_14-05-09.txt" +
                      unknownSlip() + "\r\n"));
    }
}

TEST(RunsIndexTest, ListsADamagedRunFileAsUnreadableAndLeavesItOutOfTheIndex) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    f.put("run-2026-12-17_15-00-00.txt", "ms;km/h\r\n0.00;3\r\nrubbish\r\n");
    f.put("notes.txt", "not a run");
    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[0].readable);
    EXPECT_TRUE(runs[1].readable);
    ASSERT_TRUE(f.index.rewrite().ok);
    EXPECT_THAT(f.indexText(), testing::Not(HasSubstr("15-00-00")));
}

// A line naming a file outside the runs folder is damage, never a path to act on.
TEST(RunsIndexTest, RefusesFileNamesThatAreNoRunFiles) {
    RunRecord r = standing("run-2026-12-17_14-05-09.txt");
    for (const char* name : {"../etc/passwd", "/tmp/run-2026-12-17_14-05-09.txt",
                             "run-2026-12-17_14-05-09.txt/x", "run-2026-12-17_14-05-0x.txt"}) {
        r.file = name;
        const auto back = parseRunsIndex(runsIndexText({r}));
        ASSERT_TRUE(back) << name;
        EXPECT_TRUE(back->empty()) << name;
    }
}

TEST(RunsIndexTest, WritesPointDecimalsAndReadsThemBackUnderADecimalCommaLanguage) {
    test::GermanNumbers german;
    if (!german.set()) GTEST_SKIP() << "no decimal-comma language installed";
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-05-09.txt")).ok);
    EXPECT_THAT(
        f.indexText(),
        HasSubstr("\r\n2026-12-17 14:05:09,ELM327,Demo,standing,finished,8.800,8.743,0.031,8.251,"
                  "0.040,101,run-2026-12-17_14-05-09.txt" +
                  unknownSlip() + "\r\n"));
    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, RunKind::standingStart);
    ASSERT_TRUE(runs[0].to100);
    EXPECT_NEAR(runs[0].to100->seconds, 8.743, 1e-9);
    EXPECT_NEAR(runs[0].to100->plusMinus, 0.031, 1e-9);
    EXPECT_EQ(runs[0].shownSeconds, 8.8);
}

// An index written by the earlier version under a decimal-comma language: every number with
// three decimals was split at its comma, 16 fields a line for a standing start, 12 for a
// flying one. Its runs are read with every fact.
TEST(RunsIndexTest, ReadsTheSplitNumbersOfAnIndexWrittenUnderADecimalComma) {
    const std::string text =
        "finished (local time),link,port,start,shown time (s),0-100 km/h (s),0-100 km/h +- (s),"
        "0-60 mph (s),0-60 mph +- (s),top speed (km/h),file\r\n"
        "2026-12-17 14:05:09,ELM327,Demo,standing,8,800,8,743,0,031,8,251,0,040,101,"
        "run-2026-12-17_14-05-09.txt\r\n"
        "2026-12-17 14:10:00,K-line cable,ttyUSB0,flying,12,400,unknown,unknown,unknown,unknown,"
        "131,run-2026-12-17_14-10-00.txt\r\n"
        "2026-12-17 14:20:00,ELM327,\"192.168.0.10:35000,x\",standing,10,000,9,950,0,120,"
        "unknown,unknown,99,run-2026-12-17_14-20-00.txt\r\n";
    const auto runs = parseRunsIndex(text);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 3u);
    const RunRecord& a = (*runs)[0];
    EXPECT_EQ(a.kind, RunKind::standingStart);
    EXPECT_EQ(a.shownSeconds, 8.8);
    ASSERT_TRUE(a.to100 && a.to60mph);
    EXPECT_NEAR(a.to100->seconds, 8.743, 1e-9);
    EXPECT_NEAR(a.to100->plusMinus, 0.031, 1e-9);
    EXPECT_NEAR(a.to60mph->seconds, 8.251, 1e-9);
    EXPECT_NEAR(a.to60mph->plusMinus, 0.040, 1e-9);
    EXPECT_EQ(a.topKmh, 101);
    EXPECT_EQ(a.file, "run-2026-12-17_14-05-09.txt");
    const RunRecord& b = (*runs)[1];
    EXPECT_EQ(b.link, "K-line cable");
    EXPECT_EQ(b.kind, RunKind::flyingStart);
    EXPECT_EQ(b.shownSeconds, 12.4);
    EXPECT_FALSE(b.to100);
    EXPECT_EQ(b.topKmh, 131);
    const RunRecord& c = (*runs)[2];
    EXPECT_EQ(c.port, "192.168.0.10:35000,x");
    EXPECT_EQ(c.shownSeconds, 10.0);
    ASSERT_TRUE(c.to100);
    EXPECT_NEAR(c.to100->seconds, 9.95, 1e-9);
    EXPECT_FALSE(c.to60mph);
    EXPECT_EQ(c.file, "run-2026-12-17_14-20-00.txt");
}

// One damaged line costs that line: its run gets what its file holds, the runs before and
// after it keep their facts.
TEST(RunsIndexTest, ADamagedLineCostsOnlyThatLine) {
    const std::string good = "ELM327,Demo,standing,8.800,8.743,0.031,8.251,0.040,101,";
    const char* damaged[] = {
        // a number that is none
        "2026-12-17 14:05:00,ELM327,Demo,standing,8.8x0,8.743,0.031,8.251,0.040,101,",
        // a field too few, a field too many
        "2026-12-17 14:05:00,ELM327,Demo,standing,8.800,8.743,8.251,0.040,101,",
        "2026-12-17 14:05:00,ELM327,Demo,standing,8.800,8.743,0.031,8.251,0.040,101,x,",
        // an unknown kind of start
        "2026-12-17 14:05:00,ELM327,Demo,sideways,8.800,8.743,0.031,8.251,0.040,101,",
        // a quote left open: it must not swallow the lines after it
        "2026-12-17 14:05:00,\"ELM327,Demo,standing,8.800,8.743,0.031,8.251,0.040,101,",
        // stray bytes
        "\x01\x02\xff,,,",
    };
    for (const char* line : damaged) {
        Folder f;
        f.put("run-2026-12-17_14-00-00.txt", kRunA);
        f.put("run-2026-12-17_14-05-00.txt", kRunB);
        f.put("run-2026-12-17_14-10-00.txt", kRunA);
        f.put(RunsIndex::kFileName, kHeaderBeforeTheSlip + "2026-12-17 14:00:00," + good +
                                        "run-2026-12-17_14-00-00.txt\r\n" + line +
                                        "run-2026-12-17_14-05-00.txt\r\n2026-12-17 14:10:00," +
                                        good + "run-2026-12-17_14-10-00.txt\r\n");
        const auto runs = f.index.load();
        ASSERT_EQ(runs.size(), 3u) << line;
        EXPECT_EQ(runs[0].kind, RunKind::standingStart) << line;
        EXPECT_EQ(runs[0].port, "Demo") << line;
        EXPECT_EQ(runs[1].kind, RunKind::unknown) << line;  // from its file alone
        EXPECT_EQ(runs[1].shownSeconds, 9.4) << line;
        EXPECT_EQ(runs[2].kind, RunKind::standingStart) << line;
        EXPECT_TRUE(runs[2].to100) << line;
    }
}

// Fields with line breaks, commas and quotes are quoted and read back whole, also when a run
// follows them.
TEST(RunsIndexTest, FieldsWithLineBreaksRoundTrip) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    f.put("run-2026-12-17_14-06-00.txt", kRunB);
    RunRecord odd = standing("run-2026-12-17_14-05-09.txt");
    odd.link = "ELM327\r\nv1.5";
    odd.port = "OBDII \"Blue\",\nrfcomm0\n";
    ASSERT_TRUE(f.index.add(odd).ok);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-06-00.txt")).ok);
    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].port, "Demo");
    EXPECT_EQ(runs[1].link, odd.link);
    EXPECT_EQ(runs[1].port, odd.port);
    EXPECT_EQ(runs[1].kind, RunKind::standingStart);
}

// Columns are found by their header: another order, a column this version does not know and
// one the index lacks leave the rest readable.
TEST(RunsIndexTest, ReadsColumnsByTheirHeader) {
    const std::string text =
        "file,0-100 km/h +- (s),0-100 km/h (s),braking 100-0 (m),start,finished (local time)\r\n"
        "run-2026-12-17_14-05-09.txt,0.031,8.743,38.5,standing,2026-12-17 14:05:09\r\n";
    const auto runs = parseRunsIndex(text);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    const RunRecord& r = (*runs)[0];
    EXPECT_EQ(r.file, "run-2026-12-17_14-05-09.txt");
    EXPECT_EQ(r.finished, "2026-12-17 14:05:09");
    EXPECT_EQ(r.kind, RunKind::standingStart);
    ASSERT_TRUE(r.to100);
    EXPECT_NEAR(r.to100->seconds, 8.743, 1e-9);
    EXPECT_NEAR(r.to100->plusMinus, 0.031, 1e-9);
    EXPECT_TRUE(r.link.empty());
    EXPECT_FALSE(r.shownSeconds);
    EXPECT_FALSE(r.to60mph);
}

// An index of many runs (over 1 MiB) is read as an index, not taken for damage.
TEST(RunsIndexTest, ReadsALargeIndex) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    std::vector<RunRecord> many;
    for (int n = 2; many.size() < 12000; ++n)
        many.push_back(standing("run-2020-01-01_00-00-00-" + std::to_string(n) + ".txt"));
    many.push_back(standing("run-2026-12-17_14-05-09.txt"));
    const std::string text = runsIndexText(many);
    ASSERT_GT(text.size(), std::size_t{1} << 20);
    f.put(RunsIndex::kFileName, text);
    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, RunKind::standingStart);
    EXPECT_TRUE(runs[0].to100);
}

// Two instances finish runs together: the second reads the index while the first is about to
// write it. With the lock the second waits, and both runs keep their facts.
TEST(RunsIndexTest, TwoWritersBothKeepTheirRunsFacts) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    f.put("run-2026-12-17_14-06-00.txt", kRunB);
    FaultyFileOperations otherFiles;
    RunsIndex other{f.runs, otherFiles};

    std::mutex mutex;
    std::condition_variable changed;
    bool otherWaitsForLock = false;
    bool otherDone = false;
    otherFiles.beforeLock = [&] {
        std::lock_guard<std::mutex> hold(mutex);
        otherWaitsForLock = true;
        changed.notify_all();
    };
    std::thread second;
    f.files.beforeCreate = [&](const std::filesystem::path&) {
        if (second.joinable()) return;
        // The first has read the index and is about to write its own: the second starts
        // now, and the first goes on once the second waits for the lock or has written.
        second = std::thread([&] {
            const SaveResult result = other.add(standing("run-2026-12-17_14-06-00.txt"));
            std::lock_guard<std::mutex> hold(mutex);
            EXPECT_TRUE(result.ok);
            otherDone = true;
            changed.notify_all();
        });
        std::unique_lock<std::mutex> wait(mutex);
        changed.wait(wait, [&] { return otherWaitsForLock || otherDone; });
    };
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-05-09.txt")).ok);
    second.join();

    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].kind, RunKind::standingStart);
    EXPECT_EQ(runs[1].kind, RunKind::standingStart);
}

class RunsIndexFaults : public testing::TestWithParam<DiskFault> {};

// Under every fault the old index stays whole and nothing half-written is left beside it.
TEST_P(RunsIndexFaults, NeverLeavesAHalfWrittenIndex) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-05-09.txt")).ok);
    const std::string before = f.indexText();
    f.put("run-2026-12-17_14-06-00.txt", kRunB);

    GetParam().injectInto(f.files);
    f.files.writeChunk = 7;
    const SaveResult result = f.index.add(standing("run-2026-12-17_14-06-00.txt"));
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("runs.csv"));
    EXPECT_EQ(f.indexText(), before);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(f.runs)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 4);  // two runs, the index and its lock file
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
