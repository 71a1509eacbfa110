// The real serial port at work on pseudo-terminals: the test plays the cable's far end on the
// master side while the port opens the slave like a device.

#include "transport/linux_serial_port.h"

#include "transport/port_settings.h"

// The kernel's termios2, to read back the exact rate; <termios.h> must stay out of this file.
#include <asm/termbits.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pseudo_terminal.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using test::PseudoTerminal;
using testing::HasSubstr;
using testing::Not;

// Generous bound for bytes to cross the pseudo-terminal; the tests wait in poll, never sleep.
constexpr std::chrono::milliseconds kCrossing{5000};

// A deadline far away, and a bound well under it: a wait that must return at once and does
// not would blow the bound.
constexpr std::chrono::seconds kFarDeadline{30};
constexpr std::chrono::seconds kAtOnce{10};

// Reads every byte that reaches the port, waiting on waitForInput, until count have come or
// the deadline has passed.
std::vector<std::uint8_t> readFromPort(LinuxSerialPort& port, std::size_t count) {
    std::vector<std::uint8_t> got;
    const auto deadline = steady_clock::now() + kCrossing;
    while (got.size() < count && steady_clock::now() < deadline && !port.lineLost()) {
        port.waitForInput(deadline);
        while (port.inputAvailable() > 0) got.push_back(port.readByte());
    }
    return got;
}

// Waits until at least count bytes are waiting in the port (they cross in one push).
int awaitWaiting(LinuxSerialPort& port, int count) {
    const auto deadline = steady_clock::now() + kCrossing;
    int waiting = port.inputAvailable();
    while (waiting < count && steady_clock::now() < deadline) {
        port.waitForInput(deadline);
        waiting = port.inputAvailable();
    }
    return waiting;
}

termios2 lineSettings(int fd) {
    termios2 settings{};
    EXPECT_EQ(ioctl(fd, TCGETS2, &settings), 0);
    return settings;
}

// A scratch directory for paths that are not serial ports.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "quarvel-port-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

class LinuxSerialPortTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_pty.error(), "");
        ASSERT_FALSE(m_scratch.path().empty());
    }

    void openSlave(int baudRate = 10400) {
        const OpenResult result = m_port.open(m_pty.slavePath(), baudRate);
        ASSERT_TRUE(result.opened) << result.reason;
        ASSERT_EQ(result.reason, "");
    }

    PseudoTerminal m_pty;
    ScratchDirectory m_scratch;
    LinuxSerialPort m_port;
};

// --- Line settings -------------------------------------------------------------------------

class LinuxSerialPortRate : public LinuxSerialPortTest, public testing::WithParamInterface<int> {};

TEST_P(LinuxSerialPortRate, DeviceRunsAtTheAskedRate) {
    openSlave(GetParam());
    const termios2 settings = lineSettings(m_pty.slaveFd());
    EXPECT_EQ(settings.c_ospeed, static_cast<unsigned>(GetParam()));
    EXPECT_EQ(settings.c_ispeed, static_cast<unsigned>(GetParam()));
}

// 10400 has no standard constant; 9600 shows the asked rate is used, not a fixed one.
INSTANTIATE_TEST_SUITE_P(Rates, LinuxSerialPortRate, testing::Values(10400, 9600));

// The ELM327 link's rate search changes the rate of the open port.
TEST_F(LinuxSerialPortTest, SetBaudRateRunsTheOpenPortAtTheNewRateAndDropsWhatCameBefore) {
    openSlave(10400);
    m_pty.sendToPort({0x41, 0x54});
    ASSERT_EQ(awaitWaiting(m_port, 2), 2);

    ASSERT_TRUE(m_port.setBaudRate(38400));
    const termios2 settings = lineSettings(m_pty.slaveFd());
    EXPECT_EQ(settings.c_ospeed, 38400u);
    EXPECT_EQ(settings.c_ispeed, 38400u);
    EXPECT_TRUE(m_port.isOpen());
    // What came at the old rate is noise; what comes at the new one is read.
    EXPECT_EQ(m_port.inputAvailable(), 0);
    m_pty.sendToPort({0x3E});
    EXPECT_EQ(readFromPort(m_port, 1), std::vector<std::uint8_t>{0x3E});
}

TEST_F(LinuxSerialPortTest, SetBaudRateRefusesRatesThatAreNoRatesAndKeepsTheRate) {
    openSlave(10400);
    for (const int rate : {0, -38400}) EXPECT_FALSE(m_port.setBaudRate(rate)) << rate;
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_EQ(lineSettings(m_pty.slaveFd()).c_ospeed, 10400u);
}

TEST_F(LinuxSerialPortTest, LineIsRaw8N1WithoutFlowControl) {
    openSlave();
    const termios2 s = lineSettings(m_pty.slaveFd());
    EXPECT_EQ(s.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(s.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(s.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u);
    EXPECT_EQ(s.c_oflag & OPOST, 0u);
    EXPECT_EQ(s.c_cc[VMIN], 0);
    EXPECT_EQ(s.c_cc[VTIME], 0);
}

// --- Bytes both ways -----------------------------------------------------------------------

// Bytes a cooked terminal would change or swallow: NUL, ^C, LF, CR, XON, XOFF, DEL, 0xFF, and
// the K-line's own 0x33 and 0x55.
const std::vector<std::uint8_t> kAwkwardBytes{0x00, 0x03, 0x0A, 0x0D, 0x11,
                                              0x13, 0x7F, 0xFF, 0x33, 0x55};

TEST_F(LinuxSerialPortTest, WrittenBytesArriveUnchanged) {
    openSlave();
    for (const std::uint8_t byte : kAwkwardBytes) m_port.writeByte(byte);
    EXPECT_EQ(m_pty.receiveFromPort(kAwkwardBytes.size(), kCrossing), kAwkwardBytes);
}

TEST_F(LinuxSerialPortTest, ReceivedBytesAreReadUnchangedInOrder) {
    openSlave();
    m_pty.sendToPort(kAwkwardBytes);
    EXPECT_EQ(readFromPort(m_port, kAwkwardBytes.size()), kAwkwardBytes);
    EXPECT_EQ(m_port.inputAvailable(), 0);
    EXPECT_FALSE(m_port.lineLost());
}

TEST_F(LinuxSerialPortTest, InputAvailableCountsAndClearInputDropsWaitingBytes) {
    openSlave();
    m_pty.sendToPort({0x08, 0x08, 0x94});
    ASSERT_EQ(awaitWaiting(m_port, 3), 3);

    m_port.clearInput();
    EXPECT_EQ(m_port.inputAvailable(), 0);

    // The port goes on receiving after the flush, and what was dropped stays dropped.
    m_pty.sendToPort({0x6B});
    EXPECT_EQ(readFromPort(m_port, 1), std::vector<std::uint8_t>{0x6B});
    EXPECT_FALSE(m_port.lineLost());
}

TEST_F(LinuxSerialPortTest, ReadByteOnAnEmptyQueueReturnsZeroAndKeepsTheLine) {
    openSlave();
    EXPECT_EQ(m_port.readByte(), 0);
    EXPECT_FALSE(m_port.lineLost());
    m_pty.sendToPort({0xC1});
    EXPECT_EQ(readFromPort(m_port, 1), std::vector<std::uint8_t>{0xC1});
}

TEST_F(LinuxSerialPortTest, LineLowIsAcceptedAndTheLineStillWorks) {
    openSlave();
    m_port.setLineLow(true);
    m_port.setLineLow(false);
    EXPECT_FALSE(m_port.lineLost());
    m_port.writeByte(0x33);
    EXPECT_EQ(m_pty.receiveFromPort(1, kCrossing), std::vector<std::uint8_t>{0x33});
}

// --- Waiting -------------------------------------------------------------------------------

TEST_F(LinuxSerialPortTest, WaitForInputTimesOutNotBeforeTheDeadline) {
    openSlave();
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(20);
    m_port.waitForInput(deadline);
    EXPECT_GE(steady_clock::now(), deadline);
    EXPECT_EQ(m_port.inputAvailable(), 0);
}

TEST_F(LinuxSerialPortTest, WaitForInputWakesWhenAByteArrives) {
    openSlave();
    m_pty.sendToPort({0x55});
    const auto start = steady_clock::now();
    m_port.waitForInput(start + kFarDeadline);
    EXPECT_LT(steady_clock::now() - start, kAtOnce);
    EXPECT_EQ(m_port.inputAvailable(), 1);
}

TEST_F(LinuxSerialPortTest, WaitForInputWithAPastDeadlineReturnsAtOnce) {
    openSlave();
    const auto start = steady_clock::now();
    m_port.waitForInput(start - std::chrono::seconds(1));
    EXPECT_LT(steady_clock::now() - start, kAtOnce);
}

// --- Closed ports --------------------------------------------------------------------------

void expectHarmlessWhenClosed(LinuxSerialPort& port) {
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.lineLost());
    port.setLineLow(true);
    port.setLineLow(false);
    port.writeByte(0x33);
    port.clearInput();
    EXPECT_EQ(port.inputAvailable(), 0);
    EXPECT_EQ(port.readByte(), 0);
    EXPECT_FALSE(port.setBaudRate(38400));  // no rate to change
    const auto start = steady_clock::now();
    port.waitForInput(start + kFarDeadline);
    EXPECT_LT(steady_clock::now() - start, kAtOnce);
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(LinuxSerialPortTest, NeverOpenedPortIsHarmless) {
    LinuxSerialPort never;
    expectHarmlessWhenClosed(never);
}

TEST_F(LinuxSerialPortTest, ClosedPortIsHarmlessAndClosingTwiceIsToo) {
    openSlave();
    m_pty.sendToPort({0x01, 0x02});
    m_port.close();
    m_port.close();
    expectHarmlessWhenClosed(m_port);
}

TEST_F(LinuxSerialPortTest, ClosingReleasesTheDeviceForTheNextOpen) {
    openSlave();
    m_port.close();
    LinuxSerialPort next;
    const OpenResult result = next.open(m_pty.slavePath(), 10400);
    EXPECT_TRUE(result.opened) << result.reason;
}

TEST_F(LinuxSerialPortTest, ReopeningAnOpenPortClosesItFirst) {
    openSlave();
    // Were the first descriptor kept, its lock would make the second open busy.
    const OpenResult again = m_port.open(m_pty.slavePath(), 10400);
    ASSERT_TRUE(again.opened) << again.reason;
    m_pty.sendToPort({0x5A});
    EXPECT_EQ(readFromPort(m_port, 1), std::vector<std::uint8_t>{0x5A});
}

// --- Sharing the cable ---------------------------------------------------------------------

TEST_F(LinuxSerialPortTest, ASecondPortOnTheSameDeviceIsToldItIsBusy) {
    openSlave();
    LinuxSerialPort second;
    const OpenResult result = second.open(m_pty.slavePath(), 10400);
    EXPECT_FALSE(result.opened);
    EXPECT_FALSE(second.isOpen());
    EXPECT_THAT(result.reason, HasSubstr("in use by another program"));
    // The refused open left the first port working.
    m_port.writeByte(0x42);
    EXPECT_EQ(m_pty.receiveFromPort(1, kCrossing), std::vector<std::uint8_t>{0x42});
}

TEST_F(LinuxSerialPortTest, ExclusiveModeIsHeldWhileOpenAndLeftOnClose) {
    openSlave();
    int exclusive = -1;
    ASSERT_EQ(ioctl(m_pty.slaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    m_port.close();
    ASSERT_EQ(ioctl(m_pty.slaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

// --- Names and paths -----------------------------------------------------------------------

// A path that is no serial port, made in the scratch directory; the check afterwards shows
// that the refusal left the file system as it was.
struct NotAPort {
    const char* label;
    std::function<std::string(const fs::path& scratch)> make;  // returns the name to open
    const char* reasonHas;
    std::function<void(const fs::path& scratch)> checkAfter;
};

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void regularFileUntouched(const fs::path& scratch) {
    EXPECT_EQ(readFile(scratch / "file"), "measured");
}

void nothingCreated(const fs::path& scratch) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "missing")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "target")));
}

const NotAPort kNotAPort[] = {
    {"RegularFile",
     [](const fs::path& s) {
         writeFile(s / "file", "measured");
         return (s / "file").string();
     },
     "is not a serial port (it is a regular file)", regularFileUntouched},
    {"SymlinkToRegularFile",
     [](const fs::path& s) {
         writeFile(s / "file", "measured");
         fs::create_symlink(s / "file", s / "link");
         return (s / "link").string();
     },
     "is not a serial port (it is a regular file)", regularFileUntouched},
    {"Directory", [](const fs::path& s) { return s.string(); },
     "is not a serial port (it is a directory)", [](const fs::path&) {}},
    {"Fifo",
     [](const fs::path& s) {
         // Opening a FIFO for reading alone would block until a writer comes.
         EXPECT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);
         return (s / "fifo").string();
     },
     "is not a serial port (it is a named pipe)",
     [](const fs::path& s) { EXPECT_TRUE(fs::is_fifo(s / "fifo")); }},
    {"Socket",
     [](const fs::path& s) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (s / "socket").string();
         path.copy(address.sun_path, sizeof address.sun_path - 1);
         EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
         return path;
     },
     "is not a serial port (it is a socket)", [](const fs::path&) {}},
    {"MissingPath", [](const fs::path& s) { return (s / "missing").string(); },
     "There is no device", nothingCreated},
    {"DanglingSymlink",
     [](const fs::path& s) {
         fs::create_symlink(s / "target", s / "missing");
         return (s / "missing").string();
     },
     "There is no device",
     [](const fs::path& s) { EXPECT_FALSE(fs::exists(fs::symlink_status(s / "target"))); }},
    {"MissingDirectory", [](const fs::path& s) { return (s / "nodir" / "ttyUSB0").string(); },
     "There is no device",
     [](const fs::path& s) { EXPECT_FALSE(fs::exists(fs::symlink_status(s / "nodir"))); }},
    {"DevNull", [](const fs::path&) { return std::string("/dev/null"); },
     "/dev/null is not a serial port", [](const fs::path&) {}},
    // A name without a slash is a device under /dev.
    {"NameUnderDev", [](const fs::path&) { return std::string("null"); },
     "/dev/null is not a serial port", [](const fs::path&) {}},
    {"NameUnderDevMissing", [](const fs::path&) { return std::string("quarvel-no-such-tty"); },
     "There is no device /dev/quarvel-no-such-tty",
     [](const fs::path&) {
         EXPECT_FALSE(fs::exists(fs::symlink_status("/dev/quarvel-no-such-tty")));
     }},
    {"EmptyName", [](const fs::path&) { return std::string(); }, "No port name was given",
     [](const fs::path&) {}},
};

void PrintTo(const NotAPort& c, std::ostream* os) {
    *os << c.label;
}

class LinuxSerialPortRefuses : public LinuxSerialPortTest,
                               public testing::WithParamInterface<NotAPort> {};

TEST_P(LinuxSerialPortRefuses, WithAPlainReasonAndNothingChanged) {
    const NotAPort& c = GetParam();
    const std::string name = c.make(m_scratch.path());
    const OpenResult result = m_port.open(name, 10400);
    EXPECT_FALSE(result.opened);
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_THAT(result.reason, HasSubstr(c.reasonHas));
    c.checkAfter(m_scratch.path());
}

INSTANTIATE_TEST_SUITE_P(Table, LinuxSerialPortRefuses, testing::ValuesIn(kNotAPort),
                         [](const testing::TestParamInfo<NotAPort>& info) {
                             return info.param.label;
                         });

TEST_F(LinuxSerialPortTest, RefusesANameWithAZeroByte) {
    // Cut at the zero byte the name would be the pseudo-terminal, which opens.
    const std::string name = m_pty.slavePath() + std::string(1, '\0') + "junk";
    const OpenResult result = m_port.open(name, 10400);
    EXPECT_FALSE(result.opened);
    EXPECT_THAT(result.reason, HasSubstr("zero byte"));
}

TEST_F(LinuxSerialPortTest, RefusesRatesThatAreNoRates) {
    for (const int rate : {0, -10400}) {
        const OpenResult result = m_port.open(m_pty.slavePath(), rate);
        EXPECT_FALSE(result.opened) << rate;
        EXPECT_FALSE(m_port.isOpen()) << rate;
        EXPECT_THAT(result.reason, HasSubstr("is not a baud rate")) << rate;
    }
}

TEST_F(LinuxSerialPortTest, SymlinkToTheDeviceIsFollowed) {
    // As /dev/serial/by-id/... names are.
    const fs::path link = m_scratch.path() / "usb-FTDI_FT232R-if00-port0";
    fs::create_symlink(m_pty.slavePath(), link);
    const OpenResult result = m_port.open(link.string(), 10400);
    ASSERT_TRUE(result.opened) << result.reason;
    m_port.writeByte(0x33);
    EXPECT_EQ(m_pty.receiveFromPort(1, kCrossing), std::vector<std::uint8_t>{0x33});
}

// A device the user may not open. The advice to join the owning group is given only where
// that group may read and write the device; otherwise joining it would not help.
struct Forbidden {
    mode_t mode;
    bool adviseGroup;
};

void PrintTo(const Forbidden& f, std::ostream* os) {
    *os << std::oct << "mode 0" << f.mode;
}

class LinuxSerialPortForbidden : public LinuxSerialPortTest,
                                 public testing::WithParamInterface<Forbidden> {};

TEST_P(LinuxSerialPortForbidden, SaysPermissionDeniedAndWhichGroupWouldHelp) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any device; run as a plain user to check";
    struct stat info {};
    ASSERT_EQ(stat(m_pty.slavePath().c_str(), &info), 0);
    const group* owner = getgrgid(info.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::string groupAdvice =
        "must belong to the group \"" + std::string(owner->gr_name) + "\"";
    // The owner's bits decide for the owner, so the test user is shut out by them alone.
    ASSERT_EQ(chmod(m_pty.slavePath().c_str(), GetParam().mode), 0);

    const OpenResult result = m_port.open(m_pty.slavePath(), 10400);
    EXPECT_FALSE(result.opened);
    EXPECT_THAT(result.reason, HasSubstr("may not open " + m_pty.slavePath()));
    EXPECT_THAT(result.reason, HasSubstr("Permission denied"));
    if (GetParam().adviseGroup) {
        EXPECT_THAT(result.reason, HasSubstr(groupAdvice));
    } else {
        EXPECT_THAT(result.reason, Not(HasSubstr("must belong")));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LinuxSerialPortForbidden,
                         testing::Values(Forbidden{0060, true}, Forbidden{0000, false},
                                         Forbidden{0040, false}));

// --- A pulled cable ------------------------------------------------------------------------

// Each operation that reaches the device must notice that it has gone.
struct HangUpProbe {
    const char* label;
    std::function<void(LinuxSerialPort&)> probe;
};

const HangUpProbe kHangUpProbes[] = {
    {"WaitForInput",
     [](LinuxSerialPort& p) { p.waitForInput(steady_clock::now() + kFarDeadline); }},
    {"InputAvailable", [](LinuxSerialPort& p) { p.inputAvailable(); }},
    {"ReadByte", [](LinuxSerialPort& p) { p.readByte(); }},
    {"WriteByte", [](LinuxSerialPort& p) { p.writeByte(0x33); }},
    {"SetLineLow", [](LinuxSerialPort& p) { p.setLineLow(true); }},
    {"ClearInput", [](LinuxSerialPort& p) { p.clearInput(); }},
};

void PrintTo(const HangUpProbe& p, std::ostream* os) {
    *os << p.label;
}

class LinuxSerialPortHangUp : public LinuxSerialPortTest,
                              public testing::WithParamInterface<HangUpProbe> {};

TEST_P(LinuxSerialPortHangUp, LineIsLostAndEverythingStaysHarmless) {
    openSlave();
    m_pty.sendToPort({0x48, 0x6B});
    ASSERT_EQ(awaitWaiting(m_port, 2), 2);
    m_pty.closeMaster();

    const auto start = steady_clock::now();
    GetParam().probe(m_port);
    EXPECT_LT(steady_clock::now() - start, kAtOnce);
    EXPECT_TRUE(m_port.lineLost());
    EXPECT_TRUE(m_port.isOpen());

    // Nothing more comes from a dead line, and nothing blocks.
    EXPECT_EQ(m_port.inputAvailable(), 0);
    EXPECT_EQ(m_port.readByte(), 0);
    m_port.writeByte(0x33);
    m_port.setLineLow(true);
    m_port.clearInput();
    EXPECT_FALSE(m_port.setBaudRate(38400));
    const auto waitStart = steady_clock::now();
    m_port.waitForInput(waitStart + kFarDeadline);
    EXPECT_LT(steady_clock::now() - waitStart, kAtOnce);
    EXPECT_TRUE(m_port.lineLost());

    m_port.close();
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_FALSE(m_port.lineLost());
    m_port.close();
}

INSTANTIATE_TEST_SUITE_P(Table, LinuxSerialPortHangUp, testing::ValuesIn(kHangUpProbes),
                         [](const testing::TestParamInfo<HangUpProbe>& info) {
                             return info.param.label;
                         });

// --- Rate tolerance ------------------------------------------------------------------------

struct RateReadBack {
    int asked;
    unsigned readBack;
    bool accepted;
};

void PrintTo(const RateReadBack& r, std::ostream* os) {
    *os << "asked " << r.asked << ", read back " << r.readBack;
}

class BaudRateTolerance : public testing::TestWithParam<RateReadBack> {};

TEST_P(BaudRateTolerance, AcceptsOnlyRatesCloseToTheAskedOne) {
    EXPECT_EQ(isBaudRateWithinTolerance(GetParam().asked, GetParam().readBack),
              GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BaudRateTolerance,
    testing::Values(RateReadBack{10400, 10400, true},
                    RateReadBack{10400, 10472, true},   // a 1.8432 MHz UART's nearest divisor
                    RateReadBack{10400, 10608, true},   // 2 % above, the edge
                    RateReadBack{10400, 10192, true},   // 2 % below, the edge
                    RateReadBack{10400, 10609, false},  // just past the edge
                    RateReadBack{10400, 10191, false},
                    RateReadBack{10400, 9600, false},  // a driver falling back to a table rate
                    RateReadBack{10400, 0, false}, RateReadBack{0, 0, false},
                    RateReadBack{-10400, 10400, false}));

}  // namespace
}  // namespace quarvel
