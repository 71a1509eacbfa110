// A pulled cable, end to end: a whole connection runs through the real serial port backend
// (LinuxSerialPort on the slave side of a pseudo-terminal) and the real link and measurement
// code, while the test plays the cable and the car on the master side. In the middle of
// polling the master is closed, as when the USB cable is pulled: the connection must end
// within a second with "No Signal", the port closed, the readouts and the curve left on the
// window, and the program ready to connect again.
//
// No threads: the car answers from inside the port's calls. Writing a byte to the port hands
// it to the master side, where the car reads it, echoes it as the cable does, and sends its
// answer once a request is complete; the bytes then cross the pseudo-terminal back while the
// link waits for them on the real port. A pseudo-terminal carries no line levels, so the car
// takes the tester's 5-baud address as sent and answers it once the tester drops its input
// after the stop bit.
//
// Time: the link's own waits (the 4 s opening pause, the 5-baud bits, the 140 ms pauses) are
// skipped by a clock that jumps over every sleep, so nothing in the test sleeps; the port's
// waits for input and the one-second limit of a read stay on the real clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection_rig.h"
#include "fake_window.h"
#include "kline/kline_link.h"
#include "obd/obd_facts.h"
#include "platform/request_pump.h"
#include "pseudo_terminal.h"
#include "recorders.h"
#include "session/measurement.h"
#include "temporary_directory.h"
#include "transport/linux_serial_port.h"
#include "transport/rscomdec.h"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;
using test::FakeWindow;
using test::PseudoTerminal;
using testing::ElementsAre;
using testing::Pair;

// Generous bound for bytes to cross the pseudo-terminal; waited for in poll, never slept.
constexpr auto kCrossing = 5s;

// The machine's monotonic clock, except that every sleep is skipped: the clock jumps to the
// deadline at once and stays that far ahead.
class SkippingClock final : public Clock {
public:
    TimePoint now() const override { return steady_clock::now() + m_skipped; }
    void sleepUntil(TimePoint deadline) override {
        const TimePoint current = now();
        if (deadline > current) m_skipped += deadline - current;
    }
    bool isHighResolution() const override { return true; }
    std::uint32_t tickCount() const override {
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch())
                .count());
    }
    // A deadline of this clock on the machine's clock, for the real port's waits.
    TimePoint onMachineClock(TimePoint deadline) const { return deadline - m_skipped; }

private:
    Duration m_skipped{};
};

// The cable and the car on the master side of the pseudo-terminal, wrapped around the real
// port on its slave side.
class CarOnTheMaster final : public SerialPort {
public:
    // speeds: the k-th speed answer (from 0) carries speeds[k], the last one repeating.
    CarOnTheMaster(PseudoTerminal& pty, const SkippingClock& clock, std::vector<int> speeds)
        : m_pty(pty), m_clock(clock), m_speeds(std::move(speeds)) {}

    // Called when the tester sends the first byte of the speed request with this index (from
    // 0); the test may pull the cable there.
    std::function<void(int request)> onSpeedRequest;

    mutable bool sawLineLost = false;  // the port reported the lost line while it was open
    int speedAnswers = 0;

    OpenResult open(const std::string& name, int baudRate) override {
        return m_port.open(name, baudRate);
    }
    void close() override { m_port.close(); }
    bool isOpen() const override { return m_port.isOpen(); }

    void setLineLow(bool low) override {
        m_port.setLineLow(low);
        if (low) m_addressSent = true;
    }

    void clearInput() override {
        m_port.clearInput();
        if (m_addressSent && !m_synced) {
            // The stop bit has ended: sync byte and keybytes of an ISO 9141-2 unit. The link
            // looks for them without waiting on the port, so let them cross first.
            m_synced = true;
            send({0x55, 0x08, 0x08});
            awaitWaiting(3);
        }
    }

    void writeByte(std::uint8_t byte) override {
        const bool firstOfSpeedRequest = m_linkUp && m_frame.empty() && m_pidAnswered;
        if (firstOfSpeedRequest && onSpeedRequest) onSpeedRequest(speedRequests++);
        m_port.writeByte(byte);
        if (m_port.lineLost() || m_pty.masterFd() < 0) return;
        const std::vector<std::uint8_t> heard = m_pty.receiveFromPort(1, kCrossing);
        if (heard.size() != 1) return;
        send({heard[0]});  // the cable's echo
        if (!m_linkUp) {
            // The inverted keybyte 2; the unit answers with its inverted address.
            m_linkUp = heard[0] == 0xF7;
            if (m_linkUp) send({0xCC});
            return;
        }
        m_frame.push_back(heard[0]);
        if (m_frame.size() == 6) answer();
    }

    int inputAvailable() override { return m_port.inputAvailable(); }
    std::uint8_t readByte() override { return m_port.readByte(); }
    void waitForInput(Clock::TimePoint deadline) override {
        m_port.waitForInput(m_clock.onMachineClock(deadline));
    }
    bool lineLost() const override {
        const bool lost = m_port.lineLost();
        if (lost && m_port.isOpen()) sawLineLost = true;
        return lost;
    }

    int speedRequests = 0;

private:
    void send(std::vector<std::uint8_t> bytes) { m_pty.sendToPort(bytes); }

    void awaitWaiting(int count) {
        const auto deadline = steady_clock::now() + kCrossing;
        while (m_port.inputAvailable() < count && steady_clock::now() < deadline)
            m_port.waitForInput(deadline);
    }

    // 48 6B 10 41 <pid> <data> <checksum>
    void answer() {
        const std::uint8_t pid = m_frame[4];
        m_frame.clear();
        std::vector<std::uint8_t> bytes{0x48, 0x6B, 0x10, 0x41, pid};
        if (pid == 0x00) {
            bytes.insert(bytes.end(), {0xBE, 0x1F, 0xA8, 0x13});
            m_pidAnswered = true;
        } else {
            const std::size_t k = std::min<std::size_t>(speedAnswers++, m_speeds.size() - 1);
            bytes.push_back(static_cast<std::uint8_t>(m_speeds[k]));
        }
        bytes.push_back(obd::checksum(bytes));
        send(bytes);
    }

    PseudoTerminal& m_pty;
    const SkippingClock& m_clock;
    std::vector<int> m_speeds;
    LinuxSerialPort m_port;
    bool m_addressSent = false;
    bool m_synced = false;
    bool m_linkUp = false;
    bool m_pidAnswered = false;
    std::vector<std::uint8_t> m_frame;
};

// The window's events: whatever the test has queued runs at the next pump.
struct QueuedEvents final : RequestPump {
    std::vector<std::function<void()>> queued;
    void takePendingRequests() override {
        auto now = std::move(queued);
        queued.clear();
        for (auto& event : now) event();
    }
};

// The message boxes, with the moment each was shown on the machine's clock.
struct TimedBoxes final : MessageBoxes {
    std::vector<std::pair<std::string, std::string>> shown;
    std::vector<steady_clock::time_point> at;
    void showMessage(const std::string& title, const std::string& text) override {
        shown.emplace_back(title, text);
        at.push_back(steady_clock::now());
    }
    void showNotice(const std::string& title, const std::string& text) override {
        showMessage(title, text);
    }
};

// One program: the objects that live as long as the window, and connect again and again.
struct Program {
    SkippingClock clock;
    QueuedEvents events;
    TimedBoxes boxes;
    // The cables plugged in so far, the last one in use; they outlive the port.
    std::vector<std::unique_ptr<CarOnTheMaster>> cables;
    test::ConnectionRig rig{test::RigParts{.clock = &clock, .events = &events, .boxes = &boxes}};
    FakeWindow& window = rig.window;
    test::RecordingLog& log = rig.log;
    RSCOMdec& port = rig.port;
    RunState* const state = rig.state;

    CarOnTheMaster& plugIn(PseudoTerminal& pty, std::vector<int> speeds) {
        cables.push_back(std::make_unique<CarOnTheMaster>(pty, clock, std::move(speeds)));
        rig.plug(*cables.back());
        return *cables.back();
    }

    // What the Connect click does before it starts the connection.
    void connect(const std::string& device) {
        window.portName = device;
        window.captionReadsConnect = false;
        window.look = FakeWindow::Look::Connecting;
        rig.connect();
    }
};

enum class PullAt { whileTheRequestGoesOut, inThePauseAfterAnAnswer };

void PrintTo(PullAt at, std::ostream* os) {
    *os << (at == PullAt::whileTheRequestGoesOut ? "while the request goes out"
                                                 : "in the pause after an answer");
}

class PulledCableTest : public testing::TestWithParam<PullAt> {};

TEST_P(PulledCableTest, EndsWithinASecondWithNoSignalAndTheProgramConnectsAgain) {
    PseudoTerminal pty;
    PseudoTerminal again;
    ASSERT_EQ(pty.error(), "");
    ASSERT_EQ(again.error(), "");
    Program program;
    CarOnTheMaster& car = program.plugIn(pty, {0, 0, 12, 22, 32, 42, 52, 60});
    std::optional<steady_clock::time_point> pulledAt;
    const auto pull = [&] {
        pty.closeMaster();
        pulledAt = steady_clock::now();
    };
    car.onSpeedRequest = [&](int request) {
        if (request != 6) return;
        if (GetParam() == PullAt::whileTheRequestGoesOut) {
            pull();
        } else {
            // The pause after this request's answer.
            program.events.queued.push_back(pull);
        }
    };

    program.connect(pty.slavePath());

    ASSERT_TRUE(pulledAt.has_value());
    ASSERT_THAT(program.boxes.shown, ElementsAre(Pair("Error", "No Signal")));
    EXPECT_LT(program.boxes.at[0] - *pulledAt, 1s);
    EXPECT_TRUE(car.sawLineLost);  // seen as a hang-up, not waited out as a silent unit
    EXPECT_FALSE(car.isOpen());    // closed by the connection's error path
    EXPECT_FALSE(program.port.IsOpen());
    EXPECT_EQ(program.window.look, FakeWindow::Look::Disconnected);
    EXPECT_TRUE(program.window.captionReadsConnect);
    // The run in hand stays on the window: its readouts and its curve.
    const std::size_t readings = GetParam() == PullAt::whileTheRequestGoesOut ? 6 : 7;
    ASSERT_EQ(program.window.speedsShown.size(), readings);
    EXPECT_EQ(program.window.speedText, program.window.speedsShown.back());
    EXPECT_EQ(program.window.plotted.size(), readings - 2);  // from the first reading above 0
    EXPECT_NE(program.state->StartTick, 0u);

    // Plugged in again: a new connection comes up and measures until the user disconnects
    // (the car is already past 100 km/h: the run starts and finishes in the first pass).
    CarOnTheMaster& secondCar = program.plugIn(again, {100});
    secondCar.onSpeedRequest = [&](int request) {
        if (request == 3) {
            program.events.queued.push_back(
                [&] { program.window.clickDisconnect(program.port, program.log); });
        }
    };
    program.connect(again.slavePath());

    EXPECT_EQ(program.boxes.shown.size(), 1u);  // nothing new
    EXPECT_EQ(program.window.pidLine, "PID: BE1FA813");
    EXPECT_EQ(program.window.speedsShown.back(), "100");
    EXPECT_NE(program.window.timeText, "0");
    EXPECT_FALSE(secondCar.isOpen());
    EXPECT_EQ(program.window.look, FakeWindow::Look::Disconnected);
}

INSTANTIATE_TEST_SUITE_P(Moments, PulledCableTest,
                         testing::Values(PullAt::whileTheRequestGoesOut,
                                         PullAt::inThePauseAfterAnAnswer),
                         [](const testing::TestParamInfo<PullAt>& info) {
                             return info.param == PullAt::whileTheRequestGoesOut
                                        ? std::string("WhileTheRequestGoesOut")
                                        : std::string("InThePauseAfterAnAnswer");
                         });

}  // namespace
}  // namespace quarvel
