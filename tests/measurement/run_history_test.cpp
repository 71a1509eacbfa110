/*
 * Checks that finished runs are kept as files, using a real temporary directory and file
 * operations that can be told to fail at a chosen step. HistoryRig ties these to a clock the tests
 * set by hand; the time must be set before keep(), because the file name is made from it. Results
 * are judged from the disk itself, by the names present and the bytes in the files, as well as by
 * the returned SaveResult.
 */
#include "archive/run_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "faulty_file_operations.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

using test::DiskFault;
using test::FaultyFileOperations;
using test::readFileBytes;
using test::writeFileBytes;
using testing::HasSubstr;

// The two texts differ so that a file's bytes tell which run it holds, and their \r\n would show
// up any newline translation.
const std::string kRunA = "ms;km/h\r\n0.00;3\r\n8.25;101\r\n";
const std::string kRunB = "ms;km/h\r\n0.00;110\r\n";

std::tm finishedAt(int hour, int minute, int second) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so the fields 126 and 11 must come out as
    // 2026-12 in the file name.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;  // December
    t.tm_mday = 7;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The order of the members matters: history is built from runs and files, so it comes after them,
// and data is destroyed last.
struct HistoryRig {
    test::TemporaryDirectory data;
    std::filesystem::path runs = data / "Quarvel" / "runs";  // neither exists yet
    FaultyFileOperations files;
    std::tm now = finishedAt(14, 5, 9);
    // The lambda reads now at each call, so assigning rig.now changes the next name. It captures
    // this, so a copied or moved rig would still read the old one's clock.
    RunHistory history{runs, files, [this] { return now; }};

    // Lists whatever is in the directory, so comparing the whole set also exposes leftover
    // temporary files. A missing directory counts as empty, because directory_iterator would throw
    // on it.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        if (!std::filesystem::exists(runs)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(runs))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST(RunHistoryTest, KeepsEachRunInAFileNamedByItsDateAndTime) {
    HistoryRig rig;
    // This first keep() also has to create both missing levels of the directory.
    ASSERT_TRUE(rig.history.keep(kRunA).ok);
    rig.now = finishedAt(14, 6, 0);
    ASSERT_TRUE(rig.history.keep(kRunB).ok);

    EXPECT_EQ(rig.entries(), (std::set<std::string>{"run-2026-12-07_14-05-09.txt",
                                                    "run-2026-12-07_14-06-00.txt"}));
    // Byte for byte the text it was given: the measured values file's format.
    EXPECT_EQ(readFileBytes(rig.runs / "run-2026-12-07_14-05-09.txt"), kRunA);
    EXPECT_EQ(readFileBytes(rig.runs / "run-2026-12-07_14-06-00.txt"), kRunB);
}

TEST(RunHistoryTest, NeverOverwritesARunKeptUnderTheSameName) {
    HistoryRig rig;
    ASSERT_TRUE(rig.history.keep(kRunA).ok);
    ASSERT_TRUE(rig.history.keep(kRunB).ok);  // the same second: a Reset at 100 km/h
    ASSERT_TRUE(rig.history.keep(kRunB).ok);
    // A name taken by something else than a run, too.
    rig.now = finishedAt(9, 0, 0);
    // A directory holds the name here, so a check for regular files alone would miss it; the run
    // must move on to the suffix -2.
    std::filesystem::create_directory(rig.runs / "run-2026-12-07_09-00-00.txt");
    ASSERT_TRUE(rig.history.keep(kRunA).ok);

    EXPECT_EQ(rig.entries(),
              (std::set<std::string>{"run-2026-12-07_14-05-09.txt", "run-2026-12-07_14-05-09-2.txt",
                                     "run-2026-12-07_14-05-09-3.txt", "run-2026-12-07_09-00-00.txt",
                                     "run-2026-12-07_09-00-00-2.txt"}));
    EXPECT_EQ(readFileBytes(rig.runs / "run-2026-12-07_14-05-09.txt"), kRunA);
    EXPECT_EQ(readFileBytes(rig.runs / "run-2026-12-07_14-05-09-2.txt"), kRunB);
    EXPECT_EQ(readFileBytes(rig.runs / "run-2026-12-07_09-00-00-2.txt"), kRunA);
}

class RunHistoryFaultTest : public testing::TestWithParam<DiskFault> {};

TEST_P(RunHistoryFaultTest, AFailureIsReportedAndLeavesTheKeptRunsAsTheyWere) {
    HistoryRig rig;
    ASSERT_TRUE(rig.history.keep(kRunA).ok);
    const std::set<std::string> before = rig.entries();
    // The fault comes after the first run is stored, so there is something a failed save could
    // damage. The directory exists by then too, so the createDirectory case relies on keep() going
    // through that step every time.
    GetParam().injectInto(rig.files);
    rig.now = finishedAt(15, 0, 0);

    const SaveResult result = rig.history.keep(kRunB);

    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(rig.runs.string()));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(GetParam().error)));
    EXPECT_EQ(rig.entries(), before);  // no stump, no temporary file
    EXPECT_EQ(readFileBytes(rig.runs / "run-2026-12-07_14-05-09.txt"), kRunA);

    // Room again: the next run is kept.
    rig.files.failAt = FaultyFileOperations::Step::none;
    EXPECT_TRUE(rig.history.keep(kRunB).ok);
    // The clock still stands at 15:00:00, and the plain name without -2 shows that the failed
    // attempt did not use it up.
    EXPECT_EQ(readFileBytes(rig.runs / "run-2026-12-07_15-00-00.txt"), kRunB);
}

// The rows follow a save from making the directory to the final rename. A full disk may be
// reported as late as the flush, so writes that went through do not yet mean success.
INSTANTIATE_TEST_SUITE_P(
    Faults, RunHistoryFaultTest,
    testing::Values(
        DiskFault{"NoRightToMakeTheDirectory", FaultyFileOperations::Step::createDirectory, EACCES,
                  0},
        DiskFault{"WriteProtected", FaultyFileOperations::Step::create, EACCES, 0},
        DiskFault{"DiskFullAtTheFirstWrite", FaultyFileOperations::Step::write, ENOSPC, 0},
        DiskFault{"DiskFullAtTheFlush", FaultyFileOperations::Step::sync, ENOSPC, 0},
        DiskFault{"DeviceFailsAtTheClose", FaultyFileOperations::Step::close, EIO, 0},
        DiskFault{"DeviceFailsAtTheNaming", FaultyFileOperations::Step::rename, EIO, 0}),
    [](const testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

TEST(RunHistoryTest, AFileWhereTheDirectoryShouldBeIsReported) {
    HistoryRig rig;
    // Only the parent is made, so that a plain file can take the place of the runs directory. It
    // must survive the failed save unchanged.
    std::filesystem::create_directories(rig.runs.parent_path());
    writeFileBytes(rig.runs, "not a directory");
    const SaveResult result = rig.history.keep(kRunA);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(rig.runs.string()));
    EXPECT_EQ(readFileBytes(rig.runs), "not a directory");
}

}  // namespace
}  // namespace quarvel
