// Names and paths: whatever the user types into the port selector, the program opens nothing
// but a terminal device as its port, and never creates, changes or holds on to another kind
// of file. Each name goes through RSCOMdec with the program's own port factory.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "app/port_factory.h"
#include "platform/virtual_clock.h"
#include "pseudo_terminal.h"
#include "temporary_directory.h"
#include "transport/rscomdec.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;
using test::writeFileBytes;
using testing::HasSubstr;

// What a directory holds, closely enough to see any change: each entry's type, size,
// modification time and, for regular files, content.
using Snapshot = std::map<std::string, std::tuple<mode_t, off_t, long long, std::string>>;

Snapshot snapshot(const fs::path& directory) {
    Snapshot entries;
    for (const auto& entry : fs::directory_iterator(directory)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        const long long mtime = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec;
        std::string content;
        if (S_ISREG(info.st_mode)) content = test::readFileBytes(entry.path());
        entries[entry.path().filename().string()] =
            std::make_tuple(info.st_mode, S_ISREG(info.st_mode) ? info.st_size : 0, mtime, content);
    }
    return entries;
}

std::set<std::string> namesIn(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

int openDescriptors() {
    return static_cast<int>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The first block device under /dev, if the machine shows one.
std::optional<std::string> someBlockDevice() {
    for (const auto& entry : fs::directory_iterator("/dev")) {
        if (fs::is_block_file(fs::symlink_status(entry.path()))) return entry.path().string();
    }
    return std::nullopt;
}

class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& to) : m_previous(fs::current_path()) {
        fs::current_path(to);
    }
    ~WorkingDirectory() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

// A name the port selector might hold; made in a scratch directory laid out as
//   scratch/file (a measured values file), scratch/fifo, scratch/work (the working
//   directory while the port is opened).
struct HostileName {
    const char* label;
    std::function<std::optional<std::string>(const fs::path& scratch)> name;  // none: skip
    const char* reasonHas;
};

void PrintTo(const HostileName& n, std::ostream* os) {
    *os << n.label;
}

const HostileName kHostileNames[] = {
    {"DotDot", [](const fs::path&) { return std::string(".."); }, "is not a serial port"},
    {"DotDotToAFile", [](const fs::path&) { return std::string("../file"); },
     "is not a serial port"},
    {"DotDotToNothing", [](const fs::path&) { return std::string("../missing"); },
     "There is no device"},
    {"DotDotDotDot", [](const fs::path&) { return std::string("...."); }, "There is no device"},
    {"AbsolutePathToAFile", [](const fs::path& s) { return (s / "file").string(); },
     "is not a serial port (it is a regular file)"},
    {"Directory", [](const fs::path& s) { return s.string(); }, "is not a serial port"},
    {"Fifo", [](const fs::path& s) { return (s / "fifo").string(); }, "(it is a named pipe)"},
    {"LinkToDevNull",
     [](const fs::path& s) {
         fs::create_symlink("/dev/null", s / "work" / "ttyUSB0");
         return std::string("./ttyUSB0");
     },
     "is not a serial port"},
    {"DevNull", [](const fs::path&) { return std::string("/dev/null"); }, "is not a serial port"},
    {"Null", [](const fs::path&) { return std::string("null"); }, "is not a serial port"},
    {"Zero", [](const fs::path&) { return std::string("zero"); }, ""},
    {"Full", [](const fs::path&) { return std::string("full"); }, ""},
    {"Random", [](const fs::path&) { return std::string("random"); }, ""},
    {"KernelLog", [](const fs::path&) { return std::string("kmsg"); }, ""},
    {"BlockDevice", [](const fs::path&) { return someBlockDevice(); }, "(it is a block device)"},
    {"FileNameAndNewline", [](const fs::path& s) { return (s / "file").string() + "\n"; },
     "There is no device"},
    {"DeviceNameAndNewline", [](const fs::path&) { return std::string("ttyS0\n"); },
     "There is no device"},
    {"DemoInOtherCase", [](const fs::path&) { return std::string("demo"); }, "There is no device"},
    {"DemoAndNewline", [](const fs::path&) { return std::string("Demo\n"); }, "There is no device"},
};

class PortNameTest : public testing::TestWithParam<HostileName> {
protected:
    void SetUp() override {
        writeFileBytes(m_scratch / "file", "ms;km/h\r\n8.80;100\r\n");
        ASSERT_EQ(::mkfifo((m_scratch / "fifo").c_str(), 0600), 0);
        fs::create_directory(m_scratch / "work");
    }

    TemporaryDirectory m_scratch;
    VirtualClock m_clock;
    RSCOMdec m_com{[this](const std::string& name) { return makeSerialPort(name, m_clock); }};
};

TEST_P(PortNameTest, IsRefusedAndLeavesEveryFileAsItWas) {
    const std::optional<std::string> name = GetParam().name(m_scratch.path());
    if (!name) GTEST_SKIP() << "this machine shows no such file";
    const Snapshot scratchBefore = snapshot(m_scratch.path());
    const Snapshot workBefore = snapshot(m_scratch / "work");
    // Only the names: other programs change the times of /dev's terminals all the while.
    const std::set<std::string> devBefore = namesIn("/dev");
    const int descriptorsBefore = openDescriptors();

    int opened = 0;
    {
        WorkingDirectory inWork(m_scratch / "work");
        const auto start = std::chrono::steady_clock::now();
        opened = m_com.OPENCOM(*name + ":10400,N,8,1");
        // Refused at once: nothing waited on a pipe or a device.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }

    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(m_com.IsOpen());
    EXPECT_FALSE(m_com.LastOpenError().empty());
    EXPECT_THAT(m_com.LastOpenError(), HasSubstr(GetParam().reasonHas));
    EXPECT_EQ(openDescriptors(), descriptorsBefore);  // nothing is held open
    EXPECT_EQ(snapshot(m_scratch.path()), scratchBefore);
    EXPECT_EQ(snapshot(m_scratch / "work"), workBefore);
    EXPECT_EQ(namesIn("/dev"), devBefore);
    // Nobody holds the pipe's reading end: a writer finds no reader.
    const int writer = ::open((m_scratch / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(errno, ENXIO);
    if (writer >= 0) ::close(writer);
}

INSTANTIATE_TEST_SUITE_P(Names, PortNameTest, testing::ValuesIn(kHostileNames),
                         [](const testing::TestParamInfo<HostileName>& info) {
                             return std::string(info.param.label);
                         });

// The counterparts: a terminal device opens, and only the exact name "Demo" is the simulated
// car.
TEST(PortNameOpensTest, ATerminalDeviceAndTheDemoCarOpen) {
    VirtualClock clock;
    RSCOMdec com([&clock](const std::string& name) { return makeSerialPort(name, clock); });
    test::PseudoTerminal pty;
    ASSERT_EQ(pty.error(), "");

    EXPECT_NE(com.OPENCOM(pty.slavePath() + ":10400,N,8,1"), 0) << com.LastOpenError();
    com.CLOSECOM();
    EXPECT_NE(com.OPENCOM("Demo:10400,N,8,1"), 0) << com.LastOpenError();
    com.CLOSECOM();
}

}  // namespace
}  // namespace quarvel
