/*
 * Checks the readings collected during a run, their text form and the file stored next to the
 * run's own. Readings go one by one into RunReadings, which drops surplus standstill and decides
 * when the run is over. readingsFileText and parseReadingsFile are tested as a round trip, and
 * keepReadings on a real temporary directory with injected faults. Times are built from fixed
 * offsets, so no test waits or depends on the real clock.
 */
#include "session/run_readings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/run_history.h"
#include "faulty_file_operations.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using test::DiskFault;
using test::FaultyFileOperations;
using test::readFileBytes;
using test::writeFileBytes;
using testing::HasSubstr;

// Counts from the clock's epoch, so equal offsets give equal time points.
Clock::TimePoint at(std::chrono::microseconds t) {
    return Clock::TimePoint{} + t;
}

// Readings 100 ms apart from `first` on, each answered 30 ms after its request.
std::vector<SpeedReading> polled(std::vector<int> speeds, std::chrono::milliseconds first = 0ms) {
    std::vector<SpeedReading> readings;
    auto t = std::chrono::duration_cast<std::chrono::microseconds>(first);
    for (const int kmh : speeds) {
        readings.push_back(SpeedReading{at(t), at(t + 30ms), kmh});
        t += 100ms;
    }
    return readings;
}

std::vector<int> speedsOf(const RunReadings& run) {
    std::vector<int> speeds;
    for (const SpeedReading& r : run.readings()) speeds.push_back(r.kmh);
    return speeds;
}

TEST(RunReadingsTest, KeepsTheStandstillBeforeAndTheRunUntilTheCarStandsAgain) {
    struct Case {
        const char* name;
        std::vector<int> fed;
        std::vector<int> kept;
        bool over;
    };
    // In the first case the single 0 after 40 does not end the run, because 5 follows. The two
    // after 20 do: both are kept, and the later 0 and 7 are dropped. In the second, ten zeros
    // shrink to eight. In the last, two zeros end nothing, because the car has not moved yet.
    const Case cases[] = {
        {"two readings of 0 end it",
         {0, 0, 3, 40, 0, 5, 20, 0, 0, 0, 7},
         {0, 0, 3, 40, 0, 5, 20, 0, 0},
         true},
        {"only the last 8 readings of 0 before the start",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 9},
         {0, 0, 0, 0, 0, 0, 0, 0, 2, 9},
         false},
        {"a flying start", {80, 90, 100}, {80, 90, 100}, false},
        {"no movement", {0, 0}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunReadings run;
        // Feeding goes on after the run is over, so late readings must be ignored rather than
        // stored.
        for (const SpeedReading& r : polled(c.fed)) run.reading(r);
        EXPECT_EQ(speedsOf(run), c.kept);
        EXPECT_EQ(run.over(), c.over);
    }
}

TEST(RunReadingsTest, EndsTwoMinutesAfterTheFirstMovementAndForgetsOnRestart) {
    RunReadings run;
    run.reading(SpeedReading{at(0s), at(30ms), 0});
    // Readings run on to 129 s, past the limit. The two minutes count from the first movement at 1
    // s, not from the 0 at 0 s, and the reading exactly 120 s later still belongs to the run.
    for (auto t = 1s; t < 130s; t += 1s) run.reading(SpeedReading{at(t), at(t + 30ms), 50});
    ASSERT_TRUE(run.over());
    EXPECT_EQ(run.readings().back().earliest, at(121s));  // 120 s after the start at 1 s
    run.restart();
    EXPECT_TRUE(run.readings().empty());
    EXPECT_FALSE(run.over());
}

TEST(RunReadingsFileTest, HoldsEveryReadingWithItsSpanRoundedOutwardsAndReadsBack) {
    const Clock::TimePoint origin = at(10s);
    const std::vector<SpeedReading> readings{
        {at(9'899'600us), at(9'931'200us), 0},
        {at(10'000'000us), at(10'030'000us), 1},
        {at(11'234'400us), at(11'260'100us), 27},
    };
    // For the first reading the request is at -0.1004 s and goes down to -0.101, the answer at
    // -0.0688 s goes up to -0.068, and the time column is their middle, -0.0846, to the nearest
    // millisecond: -0.085. Cutting off digits instead would move the negative start inwards.
    const std::string text = readingsFileText(readings, origin);
    EXPECT_EQ(text,
              "time (s),speed (km/h),request sent (s),answer began (s)\r\n"
              "-0.085,0,-0.101,-0.068\r\n"
              "0.015,1,0.000,0.030\r\n"
              "1.247,27,1.234,1.261\r\n");
    const auto back = parseReadingsFile(text, origin);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        EXPECT_EQ((*back)[i].kmh, readings[i].kmh);
        // The span read back must enclose the original one, at the cost of less than 1 ms at its
        // start.
        EXPECT_LE((*back)[i].earliest, readings[i].earliest);
        EXPECT_GE((*back)[i].latest, readings[i].latest);
        EXPECT_LT(readings[i].earliest - (*back)[i].earliest, 1ms);
    }
}

TEST(RunReadingsFileTest, RefusesWhatIsNoReadingsFile) {
    const std::string header = "time (s),speed (km/h),request sent (s),answer began (s)\r\n";
    // In order: empty text, another header, a field too few, a field too many, decimal commas that
    // split into seven fields, a speed that is no number, an answer before its request, and a
    // negative speed.
    for (const std::string& text :
         {std::string(), std::string("ms;km/h\r\n0.00;7\r\n"), header + "0.015,1,0.000\r\n",
          header + "0.015,1,0.000,0.030,9\r\n", header + "0,015,1,0,000,0,030\r\n",
          header + "0.015,x,0.000,0.030\r\n", header + "0.015,1,0.040,0.030\r\n",
          header + "0.015,-1,0.000,0.030\r\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseReadingsFile(text));
    }
    // A header without rows is a valid file with no readings.
    EXPECT_TRUE(parseReadingsFile(header));
}

TEST(RunReadingsFileTest, IsNamedAfterItsRunFile) {
    // The ending .txt gives way to .readings.csv while a suffix such as -2 stays, so runs from the
    // same second get separate readings files.
    EXPECT_EQ(readingsFileName("run-2026-12-17_14-05-09.txt"),
              "run-2026-12-17_14-05-09.readings.csv");
    EXPECT_EQ(readingsFileName("run-2026-12-17_14-05-09-2.txt"),
              "run-2026-12-17_14-05-09-2.readings.csv");
}

struct ReadingsRig {
    test::TemporaryDirectory data;
    std::filesystem::path runs = data / "runs";
    FaultyFileOperations files;
    // No clock is passed, since keepReadings takes its name from the run file.
    RunHistory history{runs, files};
    const std::string text = readingsFileText(polled({0, 0, 4, 12, 25, 0, 0}), {});

    // Unlike HistoryRig's version this needs the directory to exist, or directory_iterator throws.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(runs))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST(RunReadingsFileTest, IsWrittenWholeAndNeverOverwritten) {
    ReadingsRig rig;
    // A write may take fewer bytes than asked, so saving has to carry on until the whole text is
    // out.
    rig.files.writeChunk = 7;  // many short writes
    ASSERT_TRUE(rig.history.keepReadings("run-2026-12-17_14-05-09.txt", rig.text).ok);
    const auto file = rig.runs / "run-2026-12-17_14-05-09.readings.csv";
    EXPECT_EQ(readFileBytes(file), rig.text);

    // Where keep() would move on to a numbered name, keepReadings refuses: the name ties the file
    // to its run, and another number would point to a different one.
    const SaveResult again = rig.history.keepReadings("run-2026-12-17_14-05-09.txt", "other");
    EXPECT_FALSE(again.ok);
    EXPECT_THAT(again.error, HasSubstr(file.string()));
    EXPECT_EQ(readFileBytes(file), rig.text);
    EXPECT_EQ(rig.entries(), std::set<std::string>{file.filename().string()});
}

class ReadingsFileOnAFailingDisk : public testing::TestWithParam<DiskFault> {};

TEST_P(ReadingsFileOnAFailingDisk, LeavesNothingBehindAndSaysWhy) {
    ReadingsRig rig;
    // Made beforehand because entries() is called even though nothing gets stored.
    std::filesystem::create_directories(rig.runs);
    GetParam().injectInto(rig.files);
    // Small chunks spread the text over several writes, so a disk can fill up with part of the
    // file already written.
    rig.files.writeChunk = 16;
    const SaveResult result = rig.history.keepReadings("run-2026-12-17_14-05-09.txt", rig.text);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("run-2026-12-17_14-05-09.readings.csv"));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(GetParam().error)));
    EXPECT_TRUE(rig.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadingsFileOnAFailingDisk,
    testing::Values(DiskFault{"no right to create", FaultyFileOperations::Step::create, EACCES, 0},
                    DiskFault{"disk full midway", FaultyFileOperations::Step::write, ENOSPC, 3},
                    DiskFault{"flush fails", FaultyFileOperations::Step::sync, EIO, 0},
                    DiskFault{"close fails", FaultyFileOperations::Step::close, EIO, 0},
                    DiskFault{"rename fails", FaultyFileOperations::Step::rename, EIO, 0}),
    [](const auto& info) {
        std::string name;
        // GoogleTest does not accept spaces in test names, so "disk full midway" becomes
        // disk_full_midway. Names that differ only in such characters would clash.
        for (const char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace quarvel
