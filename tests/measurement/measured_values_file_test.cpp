/*
 * Checks the text made from a run and how that text reaches the disk. The first tests compare
 * measuredValuesText byte for byte on hand-made run states. The save tests then call
 * SaveMeasuredValues in a temporary directory and look at the result, the bytes of the file and
 * the directory listing, where a forgotten temporary file would show up as an extra entry. Tests
 * that need a misbehaving disk set up a FaultyFileOperations first and pass it as the last
 * argument.
 */
#include "archive/measured_values_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>

#include "faulty_file_operations.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

using test::DiskFault;
using test::FaultyFileOperations;
using test::readFileBytes;
using test::TemporaryDirectory;
using test::writeFileBytes;
using testing::HasSubstr;

constexpr char kName[] = "measured_values.txt";
constexpr char kOldContent[] = "ms;km/h\r\n0.00;3\r\n7.50;104\r\n";

// A finished run: samples, then the finish sample at index SampleCount.
std::unique_ptr<RunState> runWith(std::initializer_list<TSample> samples) {
    auto state = std::make_unique<RunState>();
    std::size_t i = 0;
    // Nothing here bounds i, so the list must not hold more entries than Samples does.
    for (const TSample& sample : samples) state->Samples[i++] = sample;
    // The finish sample is not counted: five entries give 4, a single one gives 0.
    state->SampleCount = static_cast<std::int32_t>(samples.size()) - 1;
    return state;
}

TEST(MeasuredValuesTextTest, HeaderThenOneLinePerSampleAndTheFinishLineEachEndingInCrLf) {
    // Times are in hundredths of a second, whatever the header says: 802 becomes 8.02, its
    // fraction padded to two digits.
    const auto state = runWith({{0, 2}, {23, 5}, {47, 8}, {802, 97}, {825, 101}});
    EXPECT_EQ(measuredValuesText(*state, "."),
              "ms;km/h\r\n0.00;2\r\n0.23;5\r\n0.47;8\r\n8.02;97\r\n8.25;101\r\n");
    EXPECT_EQ(measuredValuesText(*state, ","),
              "ms;km/h\r\n0,00;2\r\n0,23;5\r\n0,47;8\r\n8,02;97\r\n8,25;101\r\n");
}

TEST(MeasuredValuesTextTest, SameTickStartAndFinishGivesHeaderAndTheFinishLine) {
    // SampleCount is 0 here, yet the entry at index 0 is the finish sample and still gets its
    // line.
    const auto state = runWith({{0, 104}});
    EXPECT_EQ(measuredValuesText(*state, "."), "ms;km/h\r\n0.00;104\r\n");
}

TEST(MeasuredValuesTextTest, NegativeValuesAndCountsAreWrittenSafely) {
    // -5 has a whole part of 0, which carries no sign, so the minus of -0.05 must be written
    // separately.
    auto state = runWith({{-5, -1}, {12345, 255}});
    EXPECT_EQ(measuredValuesText(*state, "."), "ms;km/h\r\n-0.05;-1\r\n123.45;255\r\n");
    // A negative count leaves no valid finish index either, so the header stands alone.
    state->SampleCount = -3;
    EXPECT_EQ(measuredValuesText(*state, "."), "ms;km/h\r\n");
}

TEST(MeasuredValuesTextTest, NeverReadsPastTheBuffer) {
    auto state = std::make_unique<RunState>();
    // A recognisable last entry shows where reading stopped; the untouched entry before it prints
    // as 0.00;0.
    state->Samples.back() = {4200, 123};
    state->SampleCount = kSampleCapacity + 50;
    const std::string text = measuredValuesText(*state, ".");
    // The header and kSampleCapacity lines, the last entry of the buffer last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kSampleCapacity + 1);
    EXPECT_THAT(text, testing::EndsWith("\r\n0.00;0\r\n42.00;123\r\n"));
}

class SaveTest : public testing::Test {
protected:
    // Must stay declared before file, whose initialiser uses it.
    TemporaryDirectory dir;
    std::filesystem::path file = dir / kName;
    std::unique_ptr<RunState> run = runWith({{0, 4}, {25, 9}, {850, 100}});
    const std::string expected = "ms;km/h\r\n0.00;4\r\n0.25;9\r\n8.50;100\r\n";
};

TEST_F(SaveTest, CreatesTheFileWithExactlyTheTextAndNothingBeside) {
    const SaveResult result = SaveMeasuredValues(*run, file, ".");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(readFileBytes(file), expected);
    EXPECT_EQ(dir.entries(), std::set<std::string>{kName});
}

TEST_F(SaveTest, ReplacesAnEarlierLongerFileLeavingNoStump) {
    writeFileBytes(file, std::string(5000, 'x'));
    const SaveResult result = SaveMeasuredValues(*run, file, ".");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(readFileBytes(file), expected);
    EXPECT_EQ(dir.entries(), std::set<std::string>{kName});
}

TEST_F(SaveTest, ASymbolicLinkIsReplacedAndItsTargetNeverWritten) {
    const std::filesystem::path target = dir / "precious.txt";
    writeFileBytes(target, "do not touch");
    std::error_code linkError;
    // The overload with an error code does not throw, so a system that refuses links skips the
    // test instead of failing it.
    std::filesystem::create_symlink(target, file, linkError);
    if (linkError)
        GTEST_SKIP() << "this file system makes no symbolic links: " << linkError.message();

    const SaveResult result = SaveMeasuredValues(*run, file, ".");
    ASSERT_TRUE(result.ok) << result.error;
    // Opening the link for writing would have changed this file; the save has to replace the link
    // itself.
    EXPECT_EQ(readFileBytes(target), "do not touch");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readFileBytes(file), expected);
    EXPECT_EQ(dir.entries(), (std::set<std::string>{kName, "precious.txt"}));
}

TEST_F(SaveTest, ShortWritesAndTakenTemporaryNamesStillGiveTheWholeFile) {
    FaultyFileOperations files;
    // The text is 35 bytes long, so a save that took one short write for the whole would leave a
    // truncated file.
    files.writeChunk = 3;
    files.existingNames = 2;
    const SaveResult result = SaveMeasuredValues(*run, file, ".", files);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(readFileBytes(file), expected);
    // Two names refused as taken plus the one that worked.
    ASSERT_EQ(files.created.size(), 3u);
    EXPECT_NE(files.created[0], files.created[1]);
    // The temporary file belongs beside its target, because a rename cannot cross file systems.
    for (const auto& name : files.created) EXPECT_EQ(name.parent_path(), dir.path());
    EXPECT_EQ(dir.entries(), std::set<std::string>{kName});
}

// A fault at each step of the save: the earlier file stays byte for byte, no temporary file
// is left behind, and the message names the file and the system's reason.
class SaveFaultTest : public SaveTest, public testing::WithParamInterface<DiskFault> {};

TEST_P(SaveFaultTest, LeavesTheEarlierFileIntactAndNoTemporaryFile) {
    writeFileBytes(file, kOldContent);
    FaultyFileOperations files;
    GetParam().injectInto(files);
    files.writeChunk = 4;  // several writes, so a failure can come after some went through

    const SaveResult result = SaveMeasuredValues(*run, file, ".", files);

    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(file.string()));
    // The reason must be that of the step that failed, not of any clean-up after it.
    EXPECT_THAT(result.error, HasSubstr(std::strerror(GetParam().error)));
    EXPECT_EQ(readFileBytes(file), kOldContent);
    EXPECT_EQ(dir.entries(), std::set<std::string>{kName});
}

// The last number separates the two write faults: 0 for the first write, 3 for one midway. Flush
// and close fail after the text was written, so success may not be reported before both are
// through.
INSTANTIATE_TEST_SUITE_P(
    EachStep, SaveFaultTest,
    testing::Values(DiskFault{"DirectoryNotWritable", FaultyFileOperations::Step::create, EACCES,
                              0},
                    DiskFault{"DiskFullAtFirstWrite", FaultyFileOperations::Step::write, ENOSPC, 0},
                    DiskFault{"DiskFullMidway", FaultyFileOperations::Step::write, ENOSPC, 3},
                    DiskFault{"FlushFails", FaultyFileOperations::Step::sync, EIO, 0},
                    DiskFault{"CloseFails", FaultyFileOperations::Step::close, ENOSPC, 0},
                    DiskFault{"RenameFails", FaultyFileOperations::Step::rename, EACCES, 0}),
    [](const testing::TestParamInfo<DiskFault>& info) { return std::string(info.param.name); });

TEST_F(SaveTest, ADirectoryInTheFilesPlaceIsLeftAloneAndReported) {
    std::filesystem::create_directory(file);
    // Content inside makes any removal or replacement of the directory visible.
    writeFileBytes(file / "inside.txt", "kept");

    const SaveResult result = SaveMeasuredValues(*run, file, ".");

    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(file.string()));
    EXPECT_EQ(readFileBytes(file / "inside.txt"), "kept");
    EXPECT_EQ(dir.entries(), std::set<std::string>{kName});
}

TEST_F(SaveTest, AMissingDirectoryIsReportedWithTheSystemsReason) {
    const SaveResult result = SaveMeasuredValues(*run, dir / "gone" / kName, ".");
    EXPECT_FALSE(result.ok);
    // The message must name the path the caller asked for, not a temporary name.
    EXPECT_THAT(result.error, HasSubstr((dir / "gone" / kName).string()));
    EXPECT_THAT(result.error, HasSubstr(std::strerror(ENOENT)));
}

}  // namespace
}  // namespace quarvel
