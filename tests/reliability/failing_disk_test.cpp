// A failing disk: the device fills up at the write or at the flush, or fails at the rename,
// while a connection is measuring; the file is a symbolic link; the kernel itself refuses a
// write halfway. The earlier file is never damaged, nothing is written through a link, no
// temporary file is left, and the user is told which file failed and why.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "archive/measured_values_file.h"
#include "connection_rig.h"
#include "fake_window.h"
#include "faulty_file_operations.h"
#include "kline/kline_link.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "scripted_event_pump.h"
#include "session/measurement.h"
#include "simcar/simulated_car.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DiskFault;
using test::FaultyFileOperations;
using test::readFileBytes;
using test::TemporaryDirectory;
using test::writeFileBytes;
using testing::HasSubstr;
using testing::StartsWith;

constexpr char kName[] = "measured_values.txt";
const std::string kEarlier = "ms;km/h\r\n0.00;7\r\n9.99;100\r\n";

// --- During a connection ------------------------------------------------------------------

// A connection to the simulated car saving through a file system with a fault injected; the
// car runs twice, with a Reset while it stands between the runs.
struct DiskRig : test::ConnectionRig {
    DiskRig() : ConnectionRig(test::RigParts{.faultyDisk = true}) {}

    SimulatedCar& car = plugNew<SimulatedCar>(clock);

    // Runs the connection; `betweenRuns` runs while the car stands after its first run, just
    // before the Reset click.
    void run(std::function<void()> betweenRuns) {
        pump.at(Clock::TimePoint{} + 25s, [this, betweenRuns] {
            const Clock::TimePoint linkUp = *car.linkUpTime();
            const RunMoments second = car.driveCycle().run(1);
            pump.at(linkUp + second.leftZero - 2s, [this, betweenRuns] {
                betweenRuns();
                state->reset();
            });
            pump.at(linkUp + second.reached100 + 2s, [this] { window.clickDisconnect(port, log); });
        });
        measurement.RunMeasurement();
    }
};

class FailingDiskTest : public testing::TestWithParam<DiskFault> {};

TEST_P(FailingDiskTest, TheUserIsToldTheEarlierFileStaysAndMeasuringGoesOn) {
    const DiskFault& fault = GetParam();
    DiskRig rig;
    writeFileBytes(rig.file, kEarlier);
    fault.injectInto(rig.files);
    rig.files.writeChunk = 16;  // several writes, so that the disk can fill up midway

    std::string fileAfterFault;
    std::set<std::string> entriesAfterFault;
    std::string timeAfterFault;
    rig.run([&] {
        fileAfterFault = readFileBytes(rig.file);
        entriesAfterFault = rig.dir.entries();
        timeAfterFault = rig.window.timeText;
        rig.files.failAt = FaultyFileOperations::Step::none;  // room on the disk again
    });

    // The first run was timed, and its save failed with a message naming the file and why.
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_EQ(rig.boxes.shown[0].first, "Error");
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr(rig.file.string()));
    EXPECT_THAT(rig.boxes.shown[0].second, HasSubstr(std::strerror(fault.error)));
    EXPECT_NE(timeAfterFault, "0");
    // The earlier file is byte for byte as it was, and nothing else is in the directory.
    EXPECT_EQ(fileAfterFault, kEarlier);
    EXPECT_EQ(entriesAfterFault, std::set<std::string>{kName});
    // The connection went on: the second run was timed and saved.
    EXPECT_EQ(rig.sound.played, 3);  // link up, two finishes
    EXPECT_THAT(readFileBytes(rig.file), StartsWith("ms;km/h\r\n"));
    EXPECT_NE(readFileBytes(rig.file), kEarlier);
    EXPECT_EQ(rig.dir.entries(), std::set<std::string>{kName});
    EXPECT_EQ(rig.window.look, test::FakeWindow::Look::Disconnected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingDiskTest,
    testing::Values(
        DiskFault{"DiskFullAtTheFirstWrite", FaultyFileOperations::Step::write, ENOSPC, 0},
        DiskFault{"DiskFullMidway", FaultyFileOperations::Step::write, ENOSPC, 3},
        DiskFault{"DiskFullAtTheFlush", FaultyFileOperations::Step::sync, ENOSPC, 0},
        DiskFault{"DeviceFailsAtTheRename", FaultyFileOperations::Step::rename, EIO, 0}),
    [](const testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

// --- The file itself ----------------------------------------------------------------------

std::unique_ptr<RunState> aRun() {
    auto state = std::make_unique<RunState>();
    for (int i = 0; i < 12; ++i) state->Samples[static_cast<std::size_t>(i)] = {25 * i, 3 + 8 * i};
    state->Samples[12] = {318, 101};
    state->SampleCount = 12;
    return state;
}

// "measured_values.txt" is a symbolic link to somewhere else. The save replaces the link by
// the new file and never writes to, creates or removes what the link points to.
struct LinkTarget {
    const char* name;
    std::function<fs::path(const fs::path& elsewhere)> make;  // returns the link's target
    std::function<void(const fs::path& target)> unchanged;
};

void PrintTo(const LinkTarget& target, std::ostream* os) {
    *os << target.name;
}

class SymbolicLinkTest : public testing::TestWithParam<LinkTarget> {};

TEST_P(SymbolicLinkTest, IsReplacedAndWhatItPointsToIsLeftAlone) {
    TemporaryDirectory dir;
    TemporaryDirectory elsewhere;
    const fs::path target = GetParam().make(elsewhere.path());
    fs::create_symlink(target, dir / kName);
    const auto run = aRun();

    const SaveResult result = SaveMeasuredValues(*run, dir / kName, ".");

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / kName)));
    EXPECT_EQ(readFileBytes(dir / kName), measuredValuesText(*run, "."));
    EXPECT_EQ(dir.entries(), std::set<std::string>{kName});
    GetParam().unchanged(target);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SymbolicLinkTest,
    testing::Values(
        LinkTarget{"AFileElsewhere",
                   [](const fs::path& e) {
                       writeFileBytes(e / "precious.txt", "do not touch");
                       return e / "precious.txt";
                   },
                   [](const fs::path& t) { EXPECT_EQ(readFileBytes(t), "do not touch"); }},
        // A dangling link: following it would create a file where the link points.
        LinkTarget{"AMissingFileElsewhere", [](const fs::path& e) { return e / "not-there.txt"; },
                   [](const fs::path& t) { EXPECT_FALSE(fs::exists(fs::symlink_status(t))); }},
        LinkTarget{"ADirectory",
                   [](const fs::path& e) {
                       fs::create_directory(e / "folder");
                       writeFileBytes(e / "folder" / "inside.txt", "kept");
                       return e / "folder";
                   },
                   [](const fs::path& t) {
                       EXPECT_EQ(readFileBytes(t / "inside.txt"), "kept");
                       EXPECT_EQ(std::distance(fs::directory_iterator(t), fs::directory_iterator()),
                                 1);
                   }}),
    [](const testing::TestParamInfo<LinkTarget>& info) { return std::string(info.param.name); });

// The kernel itself refuses the write halfway (the file size limit stands in for a full
// device: a short write, then an error), through the machine's own file calls.
TEST(RealWriteFailureTest, AWriteRefusedHalfwayLeavesTheEarlierFileAndNoTemporaryFile) {
    TemporaryDirectory dir;
    const fs::path file = dir / kName;
    writeFileBytes(file, kEarlier);
    const auto run = aRun();
    ASSERT_GT(measuredValuesText(*run, ".").size(), 64u);

    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);  // an error, not a signal
    rlimit limited = previous;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const SaveResult result = SaveMeasuredValues(*run, file, ".");
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(file.string()));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(EFBIG)));
    EXPECT_EQ(readFileBytes(file), kEarlier);
    EXPECT_EQ(dir.entries(), std::set<std::string>{kName});
}

}  // namespace
}  // namespace quarvel
