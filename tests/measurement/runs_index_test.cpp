#include "archive/runs_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "archive/readings_file.h"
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
// The settings' columns, after the slip's.
const std::string kSettingsHeader = ",speed correction (%),rollout";
const std::string kSlipHeader =
    ",0-200 km/h (s),0-200 km/h +- (s),80-120 km/h (s),80-120 km/h +- (s),100-200 km/h (s),"
    "100-200 km/h +- (s),60 ft (s),60 ft +- (s),100 m (s),100 m +- (s),1/8 mile (s),"
    "1/8 mile +- (s),1/4 mile (s),1/4 mile +- (s),1/8 mile speed (km/h),"
    "1/8 mile speed +- (km/h),1/4 mile speed (km/h),1/4 mile speed +- (km/h),"
    "100-0 km/h braking (s),100-0 km/h braking +- (s),100-0 km/h braking (m),"
    "100-0 km/h braking +- (m)";
// The settings' fields of a run kept before its settings were.
const std::string kUnknownSettings = ",unknown,unknown";
// The slip's fields of a run whose line was written before its run was over.
std::string unknownSlip() {
    std::string fields;
    for (int i = 0; i < 22; ++i) fields += ",unknown";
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
            kSlipHeader + kSettingsHeader +
            "\r\n"
            "2026-12-17 14:05:09,ELM327,Demo,standing,finished,8.800,8.743,0.031,8.251,0.040,101,"
            "run-2026-12-17_14-05-09.txt" +
            unknownSlip() + kUnknownSettings + "\r\n");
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
    slip[SlipMeasure::quarterMile].speedPlusMinus = 0.85;
    slip[SlipMeasure::braking100to0].time = PreciseTime{3.96, 0.05};
    slip[SlipMeasure::braking100to0].distanceM = 38.4567;
    slip[SlipMeasure::braking100to0].distancePlusMinus = 1.25;
    r.slip = slip;
    ASSERT_TRUE(f.index.add(r).ok);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-06-00.txt")).ok);

    // 0-200 and 100-200 km/h, 60 ft, 100 m and 1/8 mile not reached: empty.
    EXPECT_THAT(f.indexText(), HasSubstr("run-2026-12-17_14-05-09.txt,,,4.123,0.046,,,,,,,,,13.500,"
                                         "0.070,,,171.250,0.850,3.960,0.050,38.457,1.250" +
                                         kUnknownSettings + "\r\n"));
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
    EXPECT_NEAR(*back[SlipMeasure::quarterMile].speedPlusMinus, 0.85, 1e-9);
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
                      unknownSlip() + kUnknownSettings + "\r\n"));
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
    RunRecord run = standing("run-2026-12-17_14-05-09.txt");
    run.settings = SlipSettings{3.5, true};
    ASSERT_TRUE(f.index.add(run).ok);
    EXPECT_THAT(
        f.indexText(),
        HasSubstr("\r\n2026-12-17 14:05:09,ELM327,Demo,standing,finished,8.800,8.743,0.031,8.251,"
                  "0.040,101,run-2026-12-17_14-05-09.txt" +
                  unknownSlip() + ",3.500,on\r\n"));
    // The readings file's facts too: a point whatever the language.
    const std::string readings = readingsFileText(
        {}, {}, {"ELM327", "Demo", RunKind::standingStart, SlipSettings{3.5, true}});
    EXPECT_THAT(readings, HasSubstr("speed correction (%),3.5\r\n"));
    const auto facts = readingsFileFacts(readings);
    ASSERT_TRUE(facts && facts->settings);
    EXPECT_EQ(facts->settings->correctionPercent, 3.5);
    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(runs[0].settings);
    EXPECT_EQ(runs[0].settings->correctionPercent, 3.5);
    EXPECT_TRUE(runs[0].settings->rollout);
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

// Two runs as a spreadsheet may save the index: the first with every fact (a port holding a
// semicolon and a comma, a slip with measures reached and not), the second a flying start
// whose line was written before its run was over.
RunRecord fullRun() {
    RunRecord r;
    r.finished = "2026-12-17 14:05:09";
    r.link = "ELM327";
    r.port = "OBDII; Blue, 1";
    r.kind = RunKind::standingStart;
    r.shownSeconds = 8.8;
    r.to100 = PreciseTime{8.743, 0.031};
    r.to60mph = PreciseTime{8.251, 0.04};
    r.topKmh = 101;
    r.file = "run-2026-12-17_14-05-09.txt";
    Slip slip;
    slip[SlipMeasure::from80to120kmh].time = PreciseTime{4.123, 0.046};
    slip[SlipMeasure::feet60].time = PreciseTime{2.105, 0.02};
    slip[SlipMeasure::metres100].time = PreciseTime{5.01, 0.03};
    slip[SlipMeasure::eighthMile].time = PreciseTime{9.87, 0.04};
    slip[SlipMeasure::eighthMile].speedKmh = 140.25;
    slip[SlipMeasure::quarterMile].time = PreciseTime{13.5, 0.07};
    slip[SlipMeasure::quarterMile].speedKmh = 171.25;
    slip[SlipMeasure::braking100to0].time = PreciseTime{3.96, 0.05};
    slip[SlipMeasure::braking100to0].distanceM = 38.457;
    slip[SlipMeasure::braking100to0].distancePlusMinus = 1.25;
    r.slip = slip;
    r.settings = SlipSettings{3.0, false};
    return r;
}

RunRecord flyingRun() {
    RunRecord r;
    r.finished = "2026-12-17 14:10:00";
    r.link = "K-line cable";
    r.port = "ttyUSB0";
    r.kind = RunKind::flyingStart;
    r.shownSeconds = 12.4;
    r.topKmh = 131;
    r.file = "run-2026-12-17_14-10-00.txt";
    return r;
}

// A run kept short, for the third run of a sequence.
RunRecord shortRun() {
    RunRecord r;
    r.finished = "2026-12-17 14:20:00";
    r.link = "ELM327";
    r.port = "Demo";
    r.kind = RunKind::standingStart;
    r.end = RunEnd::cutShort;
    r.to60mph = PreciseTime{7.96, 0.035};
    r.topKmh = 97;
    r.file = "run-2026-12-17_14-20-00.txt";
    Slip slip;
    slip[SlipMeasure::feet60].time = PreciseTime{2.2, 0.025};
    r.slip = slip;
    return r;
}

void expectSameTime(const std::optional<PreciseTime>& got, const std::optional<PreciseTime>& want,
                    const char* what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (!want) return;
    EXPECT_NEAR(got->seconds, want->seconds, 1e-9) << what;
    EXPECT_NEAR(got->plusMinus, want->plusMinus, 1e-9) << what;
}

void expectSameFigure(const std::optional<double>& got, const std::optional<double>& want,
                      const char* what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-9) << what;
    }
}

// Every fact of a run, as it was written.
void expectSameFacts(const RunRecord& got, const RunRecord& want) {
    SCOPED_TRACE(want.file);
    ASSERT_EQ(got.settings.has_value(), want.settings.has_value());
    if (want.settings) {
        EXPECT_EQ(got.settings->correctionPercent, want.settings->correctionPercent);
        EXPECT_EQ(got.settings->rollout, want.settings->rollout);
    }
    EXPECT_EQ(got.file, want.file);
    EXPECT_EQ(got.finished, want.finished);
    EXPECT_EQ(got.link, want.link);
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.end, want.end);
    expectSameFigure(got.shownSeconds, want.shownSeconds, "shown");
    expectSameTime(got.to100, want.to100, "0-100 km/h");
    expectSameTime(got.to60mph, want.to60mph, "0-60 mph");
    EXPECT_EQ(got.topKmh, want.topKmh);
    ASSERT_EQ(got.slip.has_value(), want.slip.has_value());
    if (!want.slip) return;
    for (std::size_t i = 0; i < kSlipMeasures; ++i) {
        const auto m = static_cast<SlipMeasure>(i);
        SCOPED_TRACE(slipMeasureName(m));
        expectSameTime((*got.slip)[m].time, (*want.slip)[m].time, "time");
        expectSameFigure((*got.slip)[m].speedKmh, (*want.slip)[m].speedKmh, "speed");
        expectSameFigure((*got.slip)[m].distanceM, (*want.slip)[m].distanceM, "metres");
        expectSameFigure((*got.slip)[m].distancePlusMinus, (*want.slip)[m].distancePlusMinus,
                         "metres +-");
    }
}

// The index of fullRun and flyingRun as this program writes it.
const std::string kOurHeader =
    "finished (local time),link,port,start,end,shown time (s),0-100 km/h (s),"
    "0-100 km/h +- (s),0-60 mph (s),0-60 mph +- (s),top speed (km/h),file" +
    kSlipHeader + kSettingsHeader + "\r\n";
const std::string kOurIndex =
    kOurHeader +
    "2026-12-17 14:05:09,ELM327,\"OBDII; Blue, 1\",standing,finished,8.800,8.743,0.031,8.251,"
    "0.040,101,run-2026-12-17_14-05-09.txt,,,4.123,0.046,,,2.105,0.020,5.010,0.030,9.870,0.040,"
    "13.500,0.070,140.250,,171.250,,3.960,0.050,38.457,1.250,3.000,off\r\n"
    "2026-12-17 14:10:00,K-line cable,ttyUSB0,flying,finished,12.400,unknown,unknown,unknown,"
    "unknown,131,run-2026-12-17_14-10-00.txt" +
    unknownSlip() + kUnknownSettings + "\r\n";

// The same index opened in a spreadsheet under a German desktop and saved as CSV: a byte-order
// mark, semicolons, decimal commas without trailing zeros, every text quoted, the finish in
// the desktop's own form.
const std::string kGermanSpreadsheetIndex =
    "\xEF\xBB\xBF"
    "\"finished (local time)\";\"link\";\"port\";\"start\";\"end\";\"shown time (s)\";"
    "\"0-100 km/h (s)\";\"0-100 km/h +- (s)\";\"0-60 mph (s)\";\"0-60 mph +- (s)\";"
    "\"top speed (km/h)\";\"file\";\"0-200 km/h (s)\";\"0-200 km/h +- (s)\";\"80-120 km/h (s)\";"
    "\"80-120 km/h +- (s)\";\"100-200 km/h (s)\";\"100-200 km/h +- (s)\";\"60 ft (s)\";"
    "\"60 ft +- (s)\";\"100 m (s)\";\"100 m +- (s)\";\"1/8 mile (s)\";\"1/8 mile +- (s)\";"
    "\"1/4 mile (s)\";\"1/4 mile +- (s)\";\"1/8 mile speed (km/h)\";\"1/4 mile speed (km/h)\";"
    "\"100-0 km/h braking (s)\";\"100-0 km/h braking +- (s)\";\"100-0 km/h braking (m)\";"
    "\"100-0 km/h braking +- (m)\";\"speed correction (%)\";\"rollout\"\r\n"
    "\"17.12.2026 14:05\";\"ELM327\";\"OBDII; Blue, 1\";\"standing\";\"finished\";8,8;8,743;"
    "0,031;8,251;0,04;101;\"run-2026-12-17_14-05-09.txt\";;;4,123;0,046;;;2,105;0,02;5,01;0,03;"
    "9,87;0,04;13,5;0,07;140,25;171,25;3,96;0,05;38,457;1,25;3;\"off\"\r\n"
    "\"17.12.2026 14:10\";\"K-line cable\";\"ttyUSB0\";\"flying\";\"finished\";12,4;\"unknown\";"
    "\"unknown\";\"unknown\";\"unknown\";131;\"run-2026-12-17_14-10-00.txt\";\"unknown\";"
    "\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\";"
    "\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\";"
    "\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\";\"unknown\"\r\n";

struct SavedIndex {
    const char* name;
    std::string text;
    std::vector<std::string> otherColumns;  // columns a new index would not keep
};

void PrintTo(const SavedIndex& c, std::ostream* os) {
    *os << c.name;
}

const SavedIndex kSavedIndexes[] = {
    {"OursCommaAndPoint", kOurIndex, {}},
    {"GermanSpreadsheet", kGermanSpreadsheetIndex, {}},
    // Tabs, LF line ends, points, nothing quoted: a port with a comma and a semicolon needs
    // no quotes between tabs.
    {"Tabs",
     "finished (local time)\tlink\tport\tstart\tend\tshown time (s)\t0-100 km/h (s)\t"
     "0-100 km/h +- (s)\t0-60 mph (s)\t0-60 mph +- (s)\ttop speed (km/h)\tfile\t0-200 km/h (s)\t"
     "0-200 km/h +- (s)\t80-120 km/h (s)\t80-120 km/h +- (s)\t100-200 km/h (s)\t"
     "100-200 km/h +- (s)\t60 ft (s)\t60 ft +- (s)\t100 m (s)\t100 m +- (s)\t1/8 mile (s)\t"
     "1/8 mile +- (s)\t1/4 mile (s)\t1/4 mile +- (s)\t1/8 mile speed (km/h)\t"
     "1/4 mile speed (km/h)\t100-0 km/h braking (s)\t100-0 km/h braking +- (s)\t"
     "100-0 km/h braking (m)\t100-0 km/h braking +- (m)\tspeed correction (%)\trollout\n"
     "2026-12-17 14:05:09\tELM327\tOBDII; Blue, 1\tstanding\tfinished\t8.8\t8.743\t0.031\t8.251\t"
     "0.04\t101\trun-2026-12-17_14-05-09.txt\t\t\t4.123\t0.046\t\t\t2.105\t0.02\t5.01\t0.03\t"
     "9.87\t0.04\t13.5\t0.07\t140.25\t171.25\t3.96\t0.05\t38.457\t1.25\t3\toff\n"
     "2026-12-17 14:10:00\tK-line cable\tttyUSB0\tflying\tfinished\t12.4\tunknown\tunknown\t"
     "unknown\tunknown\t131\trun-2026-12-17_14-10-00.txt\tunknown\tunknown\tunknown\tunknown\t"
     "unknown\tunknown\tunknown\tunknown\tunknown\tunknown\tunknown\tunknown\tunknown\tunknown\t"
     "unknown\tunknown\tunknown\tunknown\tunknown\tunknown\tunknown\tunknown\n",
     {}},
    // A comma between fields and decimal commas in quotes, as a spreadsheet writes them when
    // its separator is a comma under a decimal-comma language.
    {"CommasWithQuotedDecimalCommas",
     kOurHeader +
         "2026-12-17 14:05:09,ELM327,\"OBDII; Blue, 1\",standing,finished,\"8,8\",\"8,743\","
         "\"0,031\",\"8,251\",\"0,04\",101,run-2026-12-17_14-05-09.txt,,,\"4,123\",\"0,046\",,,"
         "\"2,105\",\"0,02\",\"5,01\",\"0,03\",\"9,87\",\"0,04\",\"13,5\",\"0,07\",\"140,25\","
         ",\"171,25\",,\"3,96\",\"0,05\",\"38,457\",\"1,25\",\"3,0\",off\r\n"
         "2026-12-17 14:10:00,K-line cable,ttyUSB0,flying,finished,\"12,4\",unknown,unknown,"
         "unknown,unknown,131,run-2026-12-17_14-10-00.txt" +
         unknownSlip() + kUnknownSettings + "\r\n",
     {}},
    // The columns in another order (the slip first, the rest backwards), LF line ends.
    {"ReorderedColumns",
     "rollout,speed correction (%)," + std::string(kSlipHeader, 1) +
         ",file,top speed (km/h),0-60 mph +- (s),0-60 mph (s),0-100 km/h +- (s),0-100 km/h (s),"
         "shown time (s),end,start,port,link,finished (local time)\n"
         "off,3.000,,,4.123,0.046,,,2.105,0.020,5.010,0.030,9.870,0.040,13.500,0.070,140.250,,"
         "171.250,,3.960,"
         "0.050,38.457,1.250,run-2026-12-17_14-05-09.txt,101,0.040,8.251,0.031,8.743,8.800,"
         "finished,standing,\"OBDII; Blue, 1\",ELM327,2026-12-17 14:05:09\n" +
         "unknown,unknown" + unknownSlip() +
         ",run-2026-12-17_14-10-00.txt,131,unknown,unknown,unknown,unknown,12.400,finished,"
         "flying,ttyUSB0,K-line cable,2026-12-17 14:10:00\n",
     {}},
    // The German spreadsheet with a column the driver added after the file's, filled for one
    // run, and an empty line at the end.
    {"GermanSpreadsheetWithANotesColumn",
     "\xEF\xBB\xBF"
     "finished (local time);link;port;start;end;shown time (s);0-100 km/h (s);0-100 km/h +- (s);"
     "0-60 mph (s);0-60 mph +- (s);top speed (km/h);file;notes;0-200 km/h (s);0-200 km/h +- (s);"
     "80-120 km/h (s);80-120 km/h +- (s);100-200 km/h (s);100-200 km/h +- (s);60 ft (s);"
     "60 ft +- (s);100 m (s);100 m +- (s);1/8 mile (s);1/8 mile +- (s);1/4 mile (s);"
     "1/4 mile +- (s);1/8 mile speed (km/h);1/4 mile speed (km/h);100-0 km/h braking (s);"
     "100-0 km/h braking +- (s);100-0 km/h braking (m);100-0 km/h braking +- (m);"
     "speed correction (%);rollout\r\n"
     "2026-12-17 14:05:09;ELM327;\"OBDII; Blue, 1\";standing;finished;8,8;8,743;0,031;8,251;"
     "0,04;101;run-2026-12-17_14-05-09.txt;\"new tyres; 2 up\";;;4,123;0,046;;;2,105;0,02;5,01;"
     "0,03;9,87;0,04;13,5;0,07;140,25;171,25;3,96;0,05;38,457;1,25;3,0;off\r\n"
     "2026-12-17 14:10:00;K-line cable;ttyUSB0;flying;finished;12,4;unknown;unknown;unknown;"
     "unknown;131;run-2026-12-17_14-10-00.txt;;unknown;unknown;unknown;unknown;unknown;unknown;"
     "unknown;unknown;unknown;unknown;unknown;unknown;unknown;unknown;unknown;unknown;unknown;"
     "unknown;unknown;unknown;unknown;unknown\r\n"
     "\r\n",
     {"notes"}},
};

class SavedIndexTest : public testing::TestWithParam<SavedIndex> {};

// Whatever the spreadsheet did, every fact of both runs reads back, and nothing is taken for
// damage.
TEST_P(SavedIndexTest, ReadsBackEveryFact) {
    const auto reading = readRunsIndex(GetParam().text);
    ASSERT_TRUE(reading);
    ASSERT_EQ(reading->runs.size(), 2u);
    expectSameFacts(reading->runs[0], fullRun());
    expectSameFacts(reading->runs[1], flyingRun());
    EXPECT_EQ(reading->damagedLines, 0u);
    EXPECT_EQ(reading->otherColumns, GetParam().otherColumns);
}

INSTANTIATE_TEST_SUITE_P(Saved, SavedIndexTest, testing::ValuesIn(kSavedIndexes),
                         [](const auto& info) { return std::string(info.param.name); });

// What the program writes is the first row of that table.
TEST(RunsIndexTest, WritesTheIndexOfTheSpreadsheetTable) {
    EXPECT_EQ(runsIndexText({fullRun(), flyingRun()}), kOurIndex);
}

// The local time an index is set aside at in these tests.
std::tm decemberEighteenth() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 18;
    t.tm_hour = 10;
    t.tm_min = 15;
    t.tm_sec = 3;
    return t;
}

constexpr char kSetAside[] = "runs-set-aside-2026-12-18_10-15-03.csv";

const std::string kShortRunFile = "ms;km/h\r\n0.00;3\r\n7.96;97\r\nend;cut short\r\n";

// The runs folder of a sequence of runs: the two runs of the table and a short third one.
struct SequenceFolder : Folder {
    RunsIndex dated{runs, files, decemberEighteenth};

    SequenceFolder() {
        put(fullRun().file, kRunA);
        put(flyingRun().file, "ms;km/h\r\n0.00;60\r\n12.40;131\r\n");
    }
    // The third run is kept.
    void keepShortRun() { put(shortRun().file, kShortRunFile); }
    // The folder's entries but the lock file.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(runs))
            if (e.path().filename() != RunsIndex::kLockFileName)
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// As in Demo: two runs indexed, the index opened in a spreadsheet under a German desktop and
// saved, then a third run. The new index is ours again (commas, points), with every fact of
// all three runs, and nothing needed setting aside.
TEST(RunsIndexTest, ASpreadsheetSavedIndexKeepsEveryFactWhenTheNextRunIsAdded) {
    SequenceFolder f;
    ASSERT_TRUE(f.dated.add(fullRun()).ok);
    ASSERT_TRUE(f.dated.add(flyingRun()).ok);
    ASSERT_EQ(f.indexText(), kOurIndex);
    f.put(RunsIndex::kFileName, kGermanSpreadsheetIndex);
    f.keepShortRun();

    const SaveResult added = f.dated.add(shortRun());

    ASSERT_TRUE(added.ok) << added.error;
    EXPECT_EQ(added.notice, "");
    const std::string text = f.indexText();
    EXPECT_EQ(text.rfind(kOurHeader, 0), 0u) << "our header, no byte-order mark";
    EXPECT_EQ(std::count(text.begin(), text.end(), ';'), 1) << "no semicolon but the port's";
    EXPECT_THAT(text, HasSubstr(",8.800,8.743,0.031,8.251,0.040,101,"));
    const auto back = parseRunsIndex(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    expectSameFacts((*back)[0], fullRun());
    expectSameFacts((*back)[1], flyingRun());
    expectSameFacts((*back)[2], shortRun());
    EXPECT_EQ(f.entries(), (std::vector<std::string>{fullRun().file, flyingRun().file,
                                                     shortRun().file, "runs.csv"}));
}

struct KeptIndex {
    const char* name;
    std::string text;
    const char* told;  // what the notice says the index held
};

void PrintTo(const KeptIndex& c, std::ostream* os) {
    *os << c.name;
}

const KeptIndex kKeptIndexes[] = {
    {"NoHeaderWeKnow", "garbage\r\nmore garbage\r\n", "no index this program can read"},
    {"AnotherProgramsCsv", "date,amount,payee\r\n2026-12-01,12.50,Bakery\r\n",
     "no index this program can read"},
    {"ASeparatorWeCannotFind",
     "finished (local time)|link|port|start|file\r\n2026-12-17 14:05:09|ELM327|Demo|standing|"
     "run-2026-12-17_14-05-09.txt\r\n",
     "no index this program can read"},
    {"EmptyFile", "", "no index this program can read"},
    // A line cut off before its end (as a write the power cut would leave): the index is not
    // whole, so the run's line is not appended after it.
    {"ALastLineItCannotRead",
     kOurHeader +
         "2026-12-17 14:05:09,ELM327,Demo,standing,finished,8.8 s,8.743,0.031,8.251,"
         "0.040,101,run-2026-12-17_14-05-09.txt" +
         unknownSlip(),
     "held a line it could not read"},
    {"AColumnItDoesNotKeep", kSavedIndexes[5].text, "held the column \"notes\" it does not keep"},
};

class KeptIndexTest : public testing::TestWithParam<KeptIndex> {};

// An index the next one would not carry over whole is set aside beside it, byte for byte,
// before the new one is written from what could be read and the run files; the notice says
// where it went. A name taken already is never written over.
TEST_P(KeptIndexTest, IsSetAsideBeforeANewOneIsWritten) {
    for (const bool nameTaken : {false, true}) {
        SCOPED_TRACE(nameTaken ? "name taken" : "name free");
        SequenceFolder f;
        f.put(RunsIndex::kFileName, GetParam().text);
        const std::string earlier = "an earlier index set aside\r\n";
        if (nameTaken) f.put(kSetAside, earlier);
        f.keepShortRun();
        const std::string asideName =
            nameTaken ? "runs-set-aside-2026-12-18_10-15-03-2.csv" : kSetAside;

        const SaveResult added = f.dated.add(shortRun());

        ASSERT_TRUE(added.ok) << added.error;
        EXPECT_EQ(readFileBytes(f.runs / asideName), GetParam().text);
        if (nameTaken) {
            EXPECT_EQ(readFileBytes(f.runs / kSetAside), earlier);
        }
        EXPECT_THAT(added.notice, HasSubstr(GetParam().told));
        EXPECT_THAT(added.notice, HasSubstr("\"" + (f.runs / asideName).string() + "\""));
        EXPECT_THAT(added.notice, HasSubstr("\"" + f.index.indexFile().string() + "\""));
        // The new index: the added run with its facts and the lines that could be read; no other
        // run's file is read for it, and every run is still listed.
        const auto back = parseRunsIndex(f.indexText());
        ASSERT_TRUE(back);
        ASSERT_FALSE(back->empty());
        expectSameFacts(back->back(), shortRun());
        EXPECT_EQ(f.index.load().size(), 3u);
        // Written anew, it is carried over whole next time: nothing more is set aside.
        const SaveResult again = f.dated.rewrite();
        EXPECT_TRUE(again.ok);
        EXPECT_EQ(again.notice, "");
        EXPECT_EQ(f.entries().size(), nameTaken ? 6u : 5u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, KeptIndexTest, testing::ValuesIn(kKeptIndexes),
                         [](const auto& info) { return std::string(info.param.name); });

// Rewriting after a run was deleted keeps the same rule.
TEST(RunsIndexTest, ARewriteSetsAsideAnIndexItCannotRead) {
    SequenceFolder f;
    f.put(RunsIndex::kFileName, "garbage\r\n");
    const SaveResult rewritten = f.dated.rewrite();
    ASSERT_TRUE(rewritten.ok);
    EXPECT_EQ(readFileBytes(f.runs / kSetAside), "garbage\r\n");
    EXPECT_THAT(rewritten.notice, HasSubstr(kSetAside));
}

struct ReadFault {
    const char* name;
    int error;
    bool directory;  // the index's name is a directory's, not a fault planted
};

void PrintTo(const ReadFault& c, std::ostream* os) {
    *os << c.name;
}

class IndexReadFaults : public testing::TestWithParam<ReadFault> {};

// An index that is there but cannot be read is never written over, nor set aside: the add and
// the rewrite fail with the system's reason, and the run files stay as they are.
TEST_P(IndexReadFaults, LeaveTheIndexAsItIs) {
    const ReadFault& c = GetParam();
    SequenceFolder f;
    f.keepShortRun();
    if (c.directory) {
        std::filesystem::create_directory(f.index.indexFile());
    } else {
        f.put(RunsIndex::kFileName, kOurIndex);
        f.files.failAt = FaultyFileOperations::Step::read;
        f.files.error = c.error;
    }
    const auto before = f.entries();

    for (const SaveResult& result : {f.dated.add(shortRun()), f.dated.rewrite()}) {
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.error, HasSubstr("Could not read the runs index"));
        EXPECT_THAT(result.error, HasSubstr(f.index.indexFile().string()));
        EXPECT_THAT(result.error, HasSubstr(std::strerror(c.error)));
        EXPECT_EQ(result.notice, "");
    }
    EXPECT_EQ(f.entries(), before);
    if (!c.directory) {
        EXPECT_EQ(f.indexText(), kOurIndex);
    }
    EXPECT_EQ(readFileBytes(f.runs / shortRun().file), kShortRunFile);
    // The Runs window still lists every run, from its file.
    EXPECT_EQ(f.dated.load().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Read, IndexReadFaults,
                         testing::Values(ReadFault{"NoAccess", EACCES, false},
                                         ReadFault{"DeviceError", EIO, false},
                                         ReadFault{"ADirectory", EISDIR, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// When the index cannot be set aside, the new one is not written either.
TEST(RunsIndexTest, AnIndexThatCannotBeSetAsideIsLeftAsItIs) {
    SequenceFolder f;
    f.put(RunsIndex::kFileName, "garbage\r\n");
    f.keepShortRun();
    f.files.failAt = FaultyFileOperations::Step::rename;
    f.files.error = EACCES;
    const SaveResult added = f.dated.add(shortRun());
    EXPECT_FALSE(added.ok);
    EXPECT_THAT(added.error, HasSubstr("Could not set the runs index aside"));
    EXPECT_THAT(added.error, HasSubstr(std::strerror(EACCES)));
    EXPECT_EQ(f.indexText(), "garbage\r\n");
    EXPECT_FALSE(std::filesystem::exists(f.runs / kSetAside));
}

class RunsIndexFaults : public testing::TestWithParam<DiskFault> {};

// Under every fault the old index stays whole and nothing half-written is left beside it: an
// index written anew (here one a spreadsheet saved with LF line ends) and one appended to.
TEST_P(RunsIndexFaults, NeverLeavesAHalfWrittenIndex) {
    for (const bool appended : {false, true}) {
        SCOPED_TRACE(appended ? "appended" : "written anew");
        Folder f;
        f.put("run-2026-12-17_14-05-09.txt", kRunA);
        ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-05-09.txt")).ok);
        std::string before = f.indexText();
        if (!appended) {
            std::erase(before, '\r');
            f.put(RunsIndex::kFileName, before);
        }
        f.put("run-2026-12-17_14-06-00.txt", kRunB);

        GetParam().injectInto(f.files);
        f.files.writeChunk = 7;
        const SaveResult result = f.index.add(standing("run-2026-12-17_14-06-00.txt"));
        const bool reached = !appended || (GetParam().step != FaultyFileOperations::Step::create &&
                                           GetParam().step != FaultyFileOperations::Step::rename);
        if (!reached) {
            // An append creates and renames nothing.
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_EQ(parseRunsIndex(f.indexText())->size(), 2u);
            continue;
        }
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
}

INSTANTIATE_TEST_SUITE_P(
    Disk, RunsIndexFaults,
    testing::Values(DiskFault{"create", FaultyFileOperations::Step::create, EACCES, 0},
                    DiskFault{"write", FaultyFileOperations::Step::write, ENOSPC, 2},
                    DiskFault{"sync", FaultyFileOperations::Step::sync, EIO, 0},
                    DiskFault{"close", FaultyFileOperations::Step::close, EIO, 0},
                    DiskFault{"rename", FaultyFileOperations::Step::rename, EXDEV, 0}),
    [](const testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

// An index that cannot be opened to write at its end is written anew instead.
TEST(RunsIndexTest, AnIndexThatCannotBeOpenedAtItsEndIsWrittenAnew) {
    Folder f;
    f.put("run-2026-12-17_14-05-09.txt", kRunA);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-05-09.txt")).ok);
    f.put("run-2026-12-17_14-06-00.txt", kRunB);
    f.files.failAt = FaultyFileOperations::Step::openAt;
    const std::size_t createsBefore = f.files.created.size();
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-06-00.txt")).ok);
    EXPECT_EQ(f.files.created.size(), createsBefore + 1) << "written beside and renamed";
    const auto back = parseRunsIndex(f.indexText());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].file, "run-2026-12-17_14-06-00.txt");
}

// What a run was kept with, at the top of its readings file: read back whole, with the
// readings below still read; a readings file written before these lines has them unknown.
TEST(ReadingsFileTest, KeepsWhatTheRunWasKeptWithAboveItsReadings) {
    const Clock::TimePoint origin{};
    const std::vector<SpeedReading> readings = {
        {origin + std::chrono::milliseconds{100}, origin + std::chrono::milliseconds{140}, 0},
        {origin + std::chrono::milliseconds{200}, origin + std::chrono::milliseconds{230}, 7}};
    struct Case {
        ReadingsFacts facts;
    };
    const ReadingsFacts cases[] = {
        {"K-line cable", "ttyUSB0", RunKind::standingStart, SlipSettings{3.0, false}},
        {"ELM327", "Wi-Fi, 192.168.0.10", RunKind::stoppedOnTheWay, SlipSettings{-1.5, true}},
        {"ELM327", "Demo", RunKind::flyingStart, std::nullopt},
    };
    for (const ReadingsFacts& c : cases) {
        const std::string text = readingsFileText(readings, origin, c);
        const auto facts = readingsFileFacts(text);
        ASSERT_TRUE(facts) << text;
        EXPECT_EQ(facts->link, c.link);
        EXPECT_EQ(facts->port, c.port);
        EXPECT_EQ(facts->kind, c.kind);
        ASSERT_EQ(facts->settings.has_value(), c.settings.has_value()) << text;
        if (c.settings) {
            EXPECT_EQ(facts->settings->correctionPercent, c.settings->correctionPercent);
            EXPECT_EQ(facts->settings->rollout, c.settings->rollout);
        }
        const auto back = parseReadingsFile(text, origin);
        ASSERT_TRUE(back) << text;
        ASSERT_EQ(back->size(), 2u);
        EXPECT_EQ((*back)[1].kmh, 7);
    }
    // As written before: the header first, every fact unknown.
    const std::string old =
        "time (s),speed (km/h),request sent (s),answer began (s)\r\n"
        "0.120,0,0.100,0.140\r\n";
    const auto facts = readingsFileFacts(old);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->link.empty());
    EXPECT_EQ(facts->kind, RunKind::unknown);
    EXPECT_FALSE(facts->settings);
    EXPECT_TRUE(parseReadingsFile(old));
    EXPECT_FALSE(readingsFileFacts("ms;km/h\r\n0.00;3\r\n"));
}

// Where a run's index line is missing or damaged, its facts come from its own files: the run
// file, and what the readings file says it was kept with, its figures worked out at the
// settings kept there.
TEST(RunsIndexTest, AMissingOrDamagedLineIsWorkedOutFromTheRunsFiles) {
    const std::string file = "run-2026-12-17_14-05-09.txt";
    const std::string header = runsIndexText({});
    const std::string indexes[] = {
        "",      // no index
        header,  // no line for the run
        header +
            "2026-12-17 14:05:09,ELM327,Demo,standing,finished,8,8xx,0.031,8.251,"
            "0.040,101," +
            file + "\r\n",  // a damaged line
    };
    for (const std::string& index : indexes) {
        Folder f;
        f.put(file, kRunA);
        const Clock::TimePoint origin{};
        const std::vector<SpeedReading> readings = {
            {origin, origin + std::chrono::milliseconds{30}, 0},
            {origin + std::chrono::milliseconds{50}, origin + std::chrono::milliseconds{80}, 12}};
        f.put(readingsFileName(file), readingsFileText(readings, origin,
                                                       {"ELM327", "Demo", RunKind::standingStart,
                                                        SlipSettings{3.0, true}}));
        if (!index.empty()) f.put(RunsIndex::kFileName, index);
        std::optional<SlipSettings> workedAt;
        std::size_t readingsSeen = 0;
        f.index.workOutWith([&](RunRecord& run, const std::vector<SpeedReading>& r) {
            workedAt = run.settings;
            readingsSeen = r.size();
            run.to100 = PreciseTime{8.5, 0.05};
        });
        const auto runs = f.index.load();
        ASSERT_EQ(runs.size(), 1u) << index;
        EXPECT_EQ(runs[0].link, "ELM327");
        EXPECT_EQ(runs[0].port, "Demo");
        EXPECT_EQ(runs[0].kind, RunKind::standingStart);
        EXPECT_EQ(runs[0].shownSeconds, 8.8);
        EXPECT_EQ(runs[0].topKmh, 101);
        ASSERT_TRUE(runs[0].settings && workedAt);
        EXPECT_EQ(workedAt->correctionPercent, 3.0);
        EXPECT_TRUE(workedAt->rollout);
        EXPECT_EQ(readingsSeen, 2u);
        ASSERT_TRUE(runs[0].to100);
        EXPECT_EQ(runs[0].to100->seconds, 8.5);

        // Rebuilt, the index holds them.
        ASSERT_TRUE(f.index.rebuild().ok);
        const auto back = parseRunsIndex(f.indexText());
        ASSERT_TRUE(back && back->size() == 1u) << f.indexText();
        EXPECT_EQ((*back)[0].link, "ELM327");
        ASSERT_TRUE((*back)[0].to100 && (*back)[0].settings);
        EXPECT_EQ((*back)[0].to100->seconds, 8.5);
        EXPECT_EQ((*back)[0].settings->correctionPercent, 3.0);
    }
}

// The index is the cache the runs are listed and added through: adding a run keeps every
// other run's line as it is, without reading its files (a run file changed behind its back
// stays listed with its line's facts), and drops the lines of runs whose files are gone.
TEST(RunsIndexTest, AddingARunReadsNoOtherRunsFiles) {
    Folder f;
    f.put("run-2026-12-17_14-00-00.txt", kRunA);
    f.put("run-2026-12-17_14-01-00.txt", kRunA);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-00-00.txt")).ok);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-01-00.txt")).ok);
    // Its file now holds no run: read, it would be listed as unreadable and left out.
    f.put("run-2026-12-17_14-00-00.txt", "rubbish");
    std::filesystem::remove(f.runs / "run-2026-12-17_14-01-00.txt");
    f.put("run-2026-12-17_14-05-09.txt", kRunB);
    ASSERT_TRUE(f.index.add(standing("run-2026-12-17_14-05-09.txt")).ok);
    // Appended: the line of the run whose file went stays until the index is written anew.
    const auto back = parseRunsIndex(f.indexText());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u) << f.indexText();
    EXPECT_EQ((*back)[0].file, "run-2026-12-17_14-00-00.txt");
    EXPECT_EQ((*back)[0].kind, RunKind::standingStart);
    EXPECT_EQ((*back)[2].file, "run-2026-12-17_14-05-09.txt");
    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs[1].readable);
    EXPECT_EQ(runs[1].link, "ELM327");
}

// Adding to an index that is ours and whole leaves every byte before the new line as it was:
// a run's line is appended, or written over the last line when that is the run's own (indexed
// at its finish, then brought up to date). A run put in again after another keeps its earlier
// line too: the later counts, and a rewrite keeps that one alone.
TEST(RunsIndexTest, AddsARunAtTheEndOfAWholeIndex) {
    Folder f;
    const std::string a = "run-2026-12-17_14-00-00.txt";
    const std::string b = "run-2026-12-17_14-01-00.txt";
    f.put(a, kRunA);
    f.put(b, kRunB);
    RunRecord atFinish = standing(a);
    atFinish.topKmh = 101;
    RunRecord over = standing(a);
    over.topKmh = 140;
    over.link = "K-line cable";

    ASSERT_TRUE(f.index.add(atFinish).ok);
    const std::string first = f.indexText();
    ASSERT_TRUE(f.index.add(over).ok);
    const std::string replaced = f.indexText();
    EXPECT_EQ(replaced.size(),
              first.size() + std::string("K-line cable").size() - std::string("ELM327").size())
        << replaced;
    ASSERT_EQ(parseRunsIndex(replaced)->size(), 1u);
    EXPECT_EQ(parseRunsIndex(replaced)->front().topKmh, 140);

    ASSERT_TRUE(f.index.add(standing(b)).ok);
    const std::string appended = f.indexText();
    EXPECT_EQ(appended.rfind(replaced, 0), 0u) << "the lines before are left as they were";

    RunRecord again = over;
    again.topKmh = 150;
    ASSERT_TRUE(f.index.add(again).ok);
    EXPECT_EQ(f.indexText().rfind(appended, 0), 0u);
    ASSERT_EQ(parseRunsIndex(f.indexText())->size(), 3u);
    auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].file, a);
    EXPECT_EQ(runs[1].topKmh, 150) << "the later line counts";

    ASSERT_TRUE(f.index.rewrite().ok);
    const auto back = parseRunsIndex(f.indexText());
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].file, a);
    EXPECT_EQ((*back)[0].topKmh, 150);
}

// A damaged line inside an index that is ours and whole stays as it is when a run is appended
// (nothing is lost, so nothing is set aside); the index is set aside when it is written anew.
TEST(RunsIndexTest, ADamagedLineIsKeptByAnAppendAndSetAsideByARewrite) {
    SequenceFolder f;
    const std::string damaged =
        kOurHeader +
        "2026-12-17 14:05:09,ELM327,Demo,standing,finished,8.8 s,8.743,0.031,8.251,"
        "0.040,101,run-2026-12-17_14-05-09.txt" +
        unknownSlip() + "\r\n";
    f.put(RunsIndex::kFileName, damaged);
    f.keepShortRun();
    const SaveResult added = f.dated.add(shortRun());
    ASSERT_TRUE(added.ok) << added.error;
    EXPECT_EQ(added.notice, "");
    EXPECT_EQ(f.indexText().rfind(damaged, 0), 0u);
    EXPECT_EQ(f.index.load().size(), 3u);

    const SaveResult rewritten = f.dated.rewrite();
    ASSERT_TRUE(rewritten.ok) << rewritten.error;
    EXPECT_THAT(rewritten.notice, HasSubstr("held a line it could not read"));
    EXPECT_EQ(readFileBytes(f.runs / kSetAside).rfind(damaged, 0), 0u);
}

// Hundreds of runs, some indexed, some not, some finished in the same second: every run file
// of the folder is listed, newest first.
TEST(RunsIndexTest, ListsEveryRunFileOfAFullFolder) {
    Folder f;
    std::vector<RunRecord> indexed;
    for (int i = 0; i < 241; ++i) {
        char name[64];
        if (i < 200) {
            std::snprintf(name, sizeof name, "run-2026-12-%02d_%02d-%02d-00.txt", 1 + i / 24,
                          i % 24, i % 60);
        } else {
            std::snprintf(name, sizeof name, "run-2026-12-31_23-59-59-%d.txt", i - 198);
        }
        f.put(name, kRunA);
        if (i % 3 != 0) indexed.push_back(standing(name));
    }
    f.put(RunsIndex::kFileName, runsIndexText(indexed));
    const auto runs = f.index.load();
    ASSERT_EQ(runs.size(), 241u);
    EXPECT_EQ(runs[0].file, "run-2026-12-31_23-59-59-42.txt");
    for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_NE(runs[i - 1].file, runs[i].file);
}

}  // namespace
}  // namespace quarvel
