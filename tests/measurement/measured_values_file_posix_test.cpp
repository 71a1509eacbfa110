// The save on a POSIX file system: what only POSIX has to say about the new file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "archive/measured_values_file.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

using test::readFileBytes;
using test::TemporaryDirectory;
using test::writeFileBytes;

constexpr char kName[] = "measured_values.txt";

class PosixSaveTest : public testing::Test {
protected:
    PosixSaveTest() {
        run->Samples[0] = {0, 4};
        run->Samples[1] = {25, 9};
        run->Samples[2] = {850, 100};
        run->SampleCount = 2;
    }
    TemporaryDirectory dir;
    std::filesystem::path file = dir / kName;
    std::unique_ptr<RunState> run = std::make_unique<RunState>();
    const std::string expected = "ms;km/h\r\n0.00;4\r\n0.25;9\r\n8.50;100\r\n";
};

TEST_F(PosixSaveTest, ReplacesAnEarlierFileWithModeSubjectToUmask) {
    writeFileBytes(file, std::string(5000, 'x'));  // longer than the new text: no stump left
    const mode_t oldMask = umask(027);
    const SaveResult result = SaveMeasuredValues(*run, file, ".");
    umask(oldMask);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(readFileBytes(file), expected);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.entries(), std::set<std::string>{kName});
}

}  // namespace
}  // namespace quarvel
