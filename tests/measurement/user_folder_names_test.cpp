#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>

#include "archive/atomic_file.h"
#include "archive/run_history.h"
#include "platform/file_operations.h"
#include "platform/path_text.h"
#include "temporary_directory.h"

namespace quarvel {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

// A folder name as UTF-8 text; its path is made from char8_t text, so that it is spelt as the
// system spells it (UTF-16 on Windows, these bytes on Linux).
struct FolderName {
    const char* utf8;
    std::filesystem::path path() const {
        const std::string text = utf8;
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    }
};

// The system's separator between folder names, as text.
const std::string kSeparator(1, static_cast<char>(std::filesystem::path::preferred_separator));

std::tm someMoment() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 3;
    t.tm_hour = 9;
    return t;
}

// A user's data folder under a profile of that name: <temporary>/<name>/Quarvel.
class UserFolderNameTest : public testing::TestWithParam<FolderName> {
protected:
    test::TemporaryDirectory data;
    std::filesystem::path quarvel = data.path() / GetParam().path() / "Quarvel";
};

// What the core says of a path is UTF-8 whatever the code page: "Jürgen" as its letters,
// never the code page's byte for "ü", and no exception for a letter the code page lacks.
TEST_P(UserFolderNameTest, APathReadsAsUtf8Text) {
    EXPECT_EQ(pathText(GetParam().path()), GetParam().utf8);
    EXPECT_THAT(pathText(quarvel), HasSubstr(std::string(GetParam().utf8)));
    EXPECT_THAT(pathText(quarvel), EndsWith("Quarvel"));
}

// A run is kept in the profile's folder itself (the folder made, the file written through a
// temporary name beside it), not in one of another spelling.
TEST_P(UserFolderNameTest, ARunIsKeptInTheProfilesFolder) {
    RunHistory history(quarvel / "runs", systemFileOperations(), someMoment);
    std::filesystem::path keptAs;
    const SaveResult kept = history.keep("ms;km/h\r\n0.00;3\r\n8.25;101\r\n", &keptAs);
    ASSERT_TRUE(kept.ok) << kept.error;
    EXPECT_EQ(keptAs.parent_path(), quarvel / "runs");
    EXPECT_TRUE(std::filesystem::is_regular_file(keptAs));
    // The profile holds the data folder and nothing else has appeared beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.path()),
                            std::filesystem::directory_iterator{}),
              1);
    EXPECT_TRUE(std::filesystem::is_directory(quarvel / "runs"));

    // A file whose own name is outside ASCII too, saved through its temporary sibling.
    const std::filesystem::path export_ = quarvel / (GetParam().path() += ".csv");
    ASSERT_TRUE(writeFileAtomically(export_, "a;b\r\n", Placing::replace, "Could not save").ok);
    EXPECT_EQ(test::readFileBytes(export_), "a;b\r\n");
}

// A failure names the folder in UTF-8, as the message box shows it.
TEST_P(UserFolderNameTest, AFailureNamesTheFolderAsTheUserSpellsIt) {
    std::filesystem::create_directories(quarvel);
    test::writeFileBytes(quarvel / "runs", "not a directory");
    RunHistory history(quarvel / "runs", systemFileOperations(), someMoment);
    const SaveResult result = history.keep("ms;km/h\r\n");
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr(std::string(GetParam().utf8)));
    EXPECT_THAT(saveFailureText("Could not save", quarvel / "runs.csv", ENOSPC),
                HasSubstr(std::string(GetParam().utf8) + kSeparator + "Quarvel"));
}

INSTANTIATE_TEST_SUITE_P(Names, UserFolderNameTest,
                         testing::Values(FolderName{"Quarvel user"},
                                         FolderName{"J\u00fcrgen Gro\u00df"},
                                         FolderName{"\u0141\u00f3d\u017a"},
                                         FolderName{"\u042f\u0440\u043e\u0441\u043b\u0430\u0432"},
                                         FolderName{"\u6771\u4eac"}));

}  // namespace
}  // namespace quarvel
