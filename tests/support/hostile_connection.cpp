#include "hostile_connection.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/disconnect.h"
#include "connection_rig.h"
#include "elm327/elm327_link.h"
#include "kline/kline_link.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "run/readout_format.h"
#include "run/run_state.h"
#include "run/tick_count.h"
#include "scripted_event_pump.h"
#include "scripted_unit_port.h"
#include "session/measurement.h"
#include "temporary_directory.h"
#include "transport/rscomdec.h"

namespace quarvel::test {

namespace {

constexpr char kValuesFile[] = "measured_values.txt";
constexpr std::size_t kMaxViolations = 20;

// Chart bounds: 30 s of samples (Time in hundredths of a second), speeds 0..255 km/h.
constexpr int kChartLastTime = 3000;
constexpr int kChartTopSpeed = 255;

bool allOf(const std::string& text, int (*is)(int)) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [is](unsigned char c) { return is(c) != 0; });
}

bool isUpperHex(const std::string& text) {
    return allOf(text, [](int c) { return (std::isdigit(c) || (c >= 'A' && c <= 'F')) ? 1 : 0; });
}

// A decimal integer with an optional minus sign, as the file and the readouts write them.
bool parseInteger(const std::string& text, long long& value) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (!allOf(digits, [](int c) { return std::isdigit(c); }) || digits.size() > 12) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    value = std::stoll(digits) * (negative ? -1 : 1);
    return true;
}

// A time field: hundredths written with the separator before the last two digits.
bool parseHundredths(const std::string& text, const std::string& separator, long long& value) {
    if (text.size() < separator.size() + 3) return false;
    const std::size_t cut = text.size() - 2 - separator.size();
    if (text.compare(cut, separator.size(), separator) != 0) return false;
    const std::string fraction = text.substr(text.size() - 2);
    if (!allOf(fraction, [](int c) { return std::isdigit(c); })) return false;
    std::string whole = text.substr(0, cut);
    long long seconds = 0;
    if (whole == "-0") {
        // "-0.05": a negative time under one second.
        value = -std::stoll(fraction);
        return true;
    }
    if (!parseInteger(whole, seconds)) return false;
    value = seconds * 100 + (seconds < 0 ? -1 : 1) * std::stoll(fraction);
    return true;
}

class Checker {
public:
    void fail(const std::string& what) {
        if (m_seen.insert(what).second && violations.size() < kMaxViolations)
            violations.push_back(what);
    }
    std::vector<std::string> violations;

private:
    std::set<std::string> m_seen;
};

// The main window as the connection sees it; it records what it is shown and checks each
// item as it comes.
class HarnessWindow final : public MeasurementWindow {
public:
    HarnessWindow(const UnitScript& script, const RunState& state, Checker& checker,
                  std::function<void()> observe)
        : m_script(script), m_state(state), m_checker(checker), m_observe(std::move(observe)) {}

    bool connectFlag = false;  // the caption reads "Connect": the user asked to end
    bool disconnectedLook = false;
    std::string pidLine;
    std::vector<std::string> timesShown;
    // The samples plotted (Time, Speed) since the run in hand began (cleared by Reset and by
    // each finish).
    std::vector<std::pair<int, int>> runCurve;
    // The elapsed milliseconds of a finish whose file is not yet checked.
    std::optional<std::int32_t> finishToCheck;

    std::string PortName() const override { return "Unit"; }
    bool AutoSave() const override { return m_script.autoSave; }
    bool DisconnectRequested() const override {
        m_observe();
        return connectFlag;
    }
    std::string DecimalSeparator() const override { return m_script.decimalSeparator; }
    void ShowBlocked() override { m_checker.fail("the port was refused"); }
    void ShowConnected() override { m_observe(); }
    void ShowPidLine(const std::string& text) override {
        m_observe();
        pidLine = text;
        const std::string digits = text.rfind("PID: ", 0) == 0 ? text.substr(5) : std::string();
        if (!isUpperHex(digits) || digits.size() < 4 || digits.size() > 8)
            m_checker.fail("malformed supported-PID line \"" + text + "\"");
    }
    void ShowSpeed(const std::string& text) override {
        m_observe();
        long long v = -1;
        if (!parseInteger(text, v) || v < 0 || v > 255)
            m_checker.fail("speed readout \"" + text + "\" is no reading of a byte");
    }
    void ShowTime(const std::string& text) override {
        m_observe();
        timesShown.push_back(text);
        if (m_state.StartTick == 0 || m_state.StopTick == 0) {
            m_checker.fail("a time was shown for a run that has not finished");
            return;
        }
        const std::int32_t elapsed = tickDifference(m_state.StopTick, m_state.StartTick);
        if (text != formatElapsedSeconds(elapsed, m_script.decimalSeparator))
            m_checker.fail("the time shown is not the time between start and stop");
        finishToCheck = elapsed;
    }
    void PlotSample(const TSample& sample) override {
        m_observe();
        if (sample.Time < 0 || sample.Time > kChartLastTime || sample.Speed < 0 ||
            sample.Speed > kChartTopSpeed)
            m_checker.fail("curve point off the chart");
        runCurve.emplace_back(sample.Time, sample.Speed);
    }
    void ShowDisconnected() override {
        connectFlag = true;
        disconnectedLook = true;
    }

private:
    const UnitScript& m_script;
    const RunState& m_state;
    Checker& m_checker;
    std::function<void()> m_observe;
};

// Every call on the port is a moment to check the shared state.
class ObservedPort final : public SerialPort {
public:
    // elm327: the port stands for an ELM327 adapter's, which takes every rate the link asks
    // for and has one to search when rateSearch.
    ObservedPort(SerialPort& port, std::function<void()> observe, bool elm327 = false,
                 bool rateSearch = false)
        : m_port(port), m_observe(std::move(observe)), m_elm327(elm327), m_rateSearch(rateSearch) {}

    OpenResult open(const std::string& name, int baudRate) override {
        m_observe();
        return m_port.open(name, baudRate);
    }
    void close() override {
        m_observe();
        m_port.close();
    }
    bool isOpen() const override { return m_port.isOpen(); }
    void setLineLow(bool low) override {
        m_observe();
        m_port.setLineLow(low);
    }
    void writeByte(std::uint8_t byte) override {
        m_observe();
        m_port.writeByte(byte);
    }
    int inputAvailable() override {
        m_observe();
        return m_port.inputAvailable();
    }
    std::uint8_t readByte() override {
        m_observe();
        return m_port.readByte();
    }
    void clearInput() override {
        m_observe();
        m_port.clearInput();
    }
    void waitForInput(Clock::TimePoint deadline) override {
        m_observe();
        m_port.waitForInput(deadline);
    }
    bool lineLost() const override { return m_port.lineLost(); }
    bool setBaudRate(int baudRate) override {
        m_observe();
        return m_elm327 ? m_port.isOpen() : m_port.setBaudRate(baudRate);
    }
    bool hasBaudRate() const override { return m_elm327 ? m_rateSearch : m_port.hasBaudRate(); }

private:
    SerialPort& m_port;
    std::function<void()> m_observe;
    bool m_elm327;
    bool m_rateSearch;
};

class ObservedPump final : public RequestPump {
public:
    ObservedPump(ScriptedEventPump& pump, std::function<void()> observe)
        : m_pump(pump), m_observe(std::move(observe)) {}
    void takePendingRequests() override {
        m_observe();
        m_pump.takePendingRequests();
        m_observe();
    }

private:
    ScriptedEventPump& m_pump;
    std::function<void()> m_observe;
};

// The file saved at a finish, against the curve drawn for the run and the time shown.
void checkSavedRun(const std::filesystem::path& file, const HarnessWindow& window,
                   const UnitScript& script, std::int32_t elapsedMs, Checker& checker) {
    std::error_code error;
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(file, error));
    if (!script.autoSave) {
        if (exists) checker.fail("a file was saved with AutoSave off");
        return;
    }
    if (!exists) {
        checker.fail("a finished run was not saved");
        return;
    }
    const std::string text = readFileBytes(file);
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
        lines.push_back(text.substr(from, end - from));
    if (from != text.size()) checker.fail("the saved file does not end with CR LF");
    if (lines.size() < 2 || lines[0] != "ms;km/h") {
        checker.fail("the saved file lacks its header or its finish line");
        return;
    }
    const std::size_t samples = lines.size() - 2;  // data lines before the finish line
    if (samples != window.runCurve.size())
        checker.fail("the saved file's samples differ in number from the curve drawn");

    long long previousTime = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const auto semicolon = line.find(';');
        long long time = 0;
        long long speed = 0;
        if (semicolon == std::string::npos || line.find_first_of("\r\n") != std::string::npos ||
            !parseHundredths(line.substr(0, semicolon), script.decimalSeparator, time) ||
            !parseInteger(line.substr(semicolon + 1), speed)) {
            checker.fail("malformed line in the saved file: \"" + line + "\"");
            return;
        }
        if (i > 1 && time < previousTime) checker.fail("times decrease in the saved file");
        previousTime = time;
        const bool finishLine = i + 1 == lines.size();
        if (finishLine ? speed < 100 : (speed >= 100 || speed < 0))
            checker.fail("a speed in the saved file breaks the finish rule");
        if (i == 1 && speed <= 0) checker.fail("the saved run starts at a standstill");
        if (!finishLine && i - 1 < window.runCurve.size()) {
            const auto [curveTime, curveSpeed] = window.runCurve[i - 1];
            if (curveTime != time || curveSpeed != speed)
                checker.fail("a saved sample differs from the curve point drawn for it");
        }
        // The finish line's time is the elapsed milliseconds divided by 10, truncated.
        if (finishLine && time != elapsedMs / 10)
            checker.fail("the saved finish line does not hold the time between start and stop");
    }
}

// What the ELM327 link may end a connection with.
bool isElm327Message(const std::string& text) {
    for (const char* start : {"No Signal", "No ELM327 answered on Unit", "The ELM327 said ",
                              "The ELM327 on Unit ", "The car does not report its speed"}) {
        if (text.rfind(start, 0) == 0) return true;
    }
    return false;
}

// The ELM327 link logs the dialogue: printable lines of bounded length.
bool isElm327LogLine(const std::string& line) {
    return !line.empty() && line.size() <= Elm327Link::kMaxLineLength + 16 &&
           std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool isLogLine(const std::string& line) {
    static const std::set<std::string> markers = {
        "-slow-", "-end slow-", "-fast-", "-end fast-", "-again-", "-woken again-", "Aus"};
    if (markers.count(line) != 0) return true;
    return line == "FFFFFFFF" ||
           (isUpperHex(line) && line.size() <= 2 && (line.size() == 1 || line[0] != '0'));
}

}  // namespace

HostileConnectionResult runHostileConnection(const UnitScript& script) {
    HostileConnectionResult result;
    Checker checker;

    VirtualClock clock;
    clock.setTickOffset(script.tickOffset);
    const Clock::TimePoint connectAt = clock.now();
    ScriptedEventPump events(clock);
    // One buffer for all connections of the process, cleared for each: a fuzzer runs many
    // thousands, and mapping and faulting in a fresh 800 kB each time would dominate.
    static const std::unique_ptr<RunState> state = std::make_unique<RunState>();
    state->Samples.fill(TSample{});
    state->reset();

    // The connection rig, once made: the checks read its values file, the clicks its port.
    ConnectionRig* rigPtr = nullptr;
    HarnessWindow* windowPtr = nullptr;
    const auto observe = [&] {
        const std::int32_t count = state->SampleCount;
        if (count < 0 || count > kSampleCapacity - 1)
            checker.fail("SampleCount " + std::to_string(count) + " outside the buffer");
        if (state->StopTick != 0 && state->StartTick == 0)
            checker.fail("the clock stopped without having started");
        if (windowPtr != nullptr && windowPtr->finishToCheck) {
            const std::int32_t elapsed = *windowPtr->finishToCheck;
            windowPtr->finishToCheck.reset();
            checkSavedRun(rigPtr->file, *windowPtr, script, elapsed, checker);
            ++result.filesChecked;
            windowPtr->runCurve.clear();
            std::error_code ignored;
            std::filesystem::remove(rigPtr->file, ignored);  // the next finish must save afresh
        }
    };

    HarnessWindow window(script, *state, checker, observe);
    windowPtr = &window;
    ObservedPump pump(events, observe);

    const auto clickDisconnect = [&] { Disconnect(rigPtr->log, rigPtr->port, window); };
    const auto clickReset = [&] {
        state->reset();
        window.runCurve.clear();
    };

    ScriptedUnitPort unit(clock, script, [&](const UnitReply& reply) {
        if (reply.clickReset) events.at(clock.now(), clickReset);
        if (reply.clickDisconnect) events.at(clock.now(), clickDisconnect);
    });
    ObservedPort observedUnit(unit, observe, script.elm327, script.elm327RateSearch);

    // The link and the measurement read the script's clock and pump through the observers.
    ConnectionRig rig(
        RigParts{.clock = &clock, .events = &pump, .window = &window, .state = state.get()});
    rigPtr = &rig;
    rig.plug(observedUnit);
    events.at(connectAt + kScriptedDisconnect, clickDisconnect);
    // In the ELM327 mode the same port carries the ELM327 link instead.
    if (script.elm327) rig.useElm327();

    try {
        rig.connect();
    } catch (const std::exception& error) {
        checker.fail(std::string("RunMeasurement threw: ") + error.what());
    } catch (...) {
        checker.fail("RunMeasurement threw");
    }
    observe();

    result.lasted = clock.now() - connectAt;
    if (result.lasted > kConnectionBound) checker.fail("the connection outlasted its bound");
    if (unit.isOpen() || rig.port.IsOpen()) checker.fail("the port was left open");
    if (!window.disconnectedLook) checker.fail("the window did not return to Disconnected");
    for (const auto& [title, text] : rig.boxes.shown) {
        // "No ISO" and "No Signal" may carry a second line about the cable.
        const std::string first = text.substr(0, text.find('\n'));
        const bool explained = first.size() < text.size();
        const bool known =
            script.elm327
                ? isElm327Message(text)
                : ((first == "No ISO" || first == "No Signal" || first == "Unknown Keybyte") &&
                   !(explained && first == "Unknown Keybyte"));
        if (title != "Error" || !known)
            checker.fail("unexpected message \"" + title + "\": \"" + text + "\"");
    }
    for (const std::string& line : rig.log.lines) {
        if (!(script.elm327 ? isElm327LogLine(line) : isLogLine(line)))
            checker.fail("malformed protocol log line \"" + line + "\"");
    }
    for (const std::string& name : rig.dir.entries()) {
        if (name != kValuesFile) checker.fail("a stray file was left: " + name);
    }

    result.violations = std::move(checker.violations);
    result.protocol = script.elm327 ? rig.elm327.elmProtocol() : rig.link.protocol();
    result.messages = rig.boxes.shown;
    result.timesShown = window.timesShown;
    result.pidLine = window.pidLine;
    result.repliesTaken = unit.repliesTaken();
    return result;
}

}  // namespace quarvel::test
