#include "car_session.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <regex>
#include <stdexcept>

#include "app/disconnect.h"
#include "archive/measured_values_file.h"
#include "connection_rig.h"
#include "kline/kline_link.h"
#include "obd/obd_facts.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "run/readout_format.h"
#include "run/run_state.h"
#include "run/tick_count.h"
#include "scripted_event_pump.h"
#include "session/measurement.h"
#include "session/measurement_window.h"
#include "simcar/car_ground_truth.h"
#include "simcar/simulated_car.h"
#include "temporary_directory.h"
#include "transport/rscomdec.h"

namespace quarvel::test {

namespace {

using namespace std::chrono_literals;

}  // namespace

double readoutMs(const std::string& text) {
    std::string normal = text;
    std::replace(normal.begin(), normal.end(), ',', '.');
    try {
        return std::stod(normal) * 1000.0;
    } catch (...) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

std::optional<PreciseLineMs> preciseLineMs(const std::string& line) {
    static const std::regex pattern("^precise 0-100: (\\d+[.,]\\d\\d) s \u00B1 (\\d+[.,]\\d\\d)$");
    std::smatch match;
    if (!std::regex_match(line, match, pattern)) return std::nullopt;
    return PreciseLineMs{readoutMs(match[1].str()), readoutMs(match[2].str())};
}

class CarSession::Impl final : public MeasurementWindow {
public:
    explicit Impl(Options options) : m_options(std::move(options)) {
        m_clock.setTickOffset(m_options.tickOffset);
        if (m_options.elm327) {
            m_adapter = &m_rig.plugNew<SimulatedElm327>(m_rig.clock, *m_options.elm327);
            m_truth = m_adapter;
            m_rig.useElm327();
            return;
        }
        m_car = &m_rig.plugNew<SimulatedCar>(m_rig.clock, m_options.scenario);
        m_truth = m_car;
        // The unit's own view of each speed answer, before the line may corrupt it.
        auto hook = m_car->scenario().answerHook;
        m_car->scenario().answerHook = [this, hook](const EcuScenario::Bytes& request,
                                                    const EcuScenario::Bytes& answer) {
            if (request.size() > 4 && request[4] == obd::kPidSpeed && answer.size() > 5)
                m_meantSpeed = answer[answer.size() - 2];
            return hook ? hook(request, answer) : answer;
        };
    }

    void run() {
        const Clock::TimePoint connectAt = m_clock.now();
        m_pump.at(connectAt + m_disconnectAfter.value_or(m_options.length),
                  [this] { clickDisconnect(); });
        if (m_options.onHour) scheduleHour(connectAt, 1);
        m_measurement.RunMeasurement();
        m_lasted = m_clock.now() - connectAt;
    }

    // --- MeasurementWindow ---------------------------------------------------------------

    std::string PortName() const override { return m_options.portName; }
    bool AutoSave() const override { return m_options.autoSave; }
    bool DisconnectRequested() const override {
        const_cast<Impl*>(this)->endOfPass();
        return m_connectFlag;
    }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override {}
    // The loop also looks at the flag after the wake-up and after the supported-PID request;
    // the first polling pass starts when the PID line is shown.
    void ShowPidLine(const std::string& text) override {
        m_pidLine = text;
        m_lastPassEnd = m_clock.now();
        m_passHadReading = false;
    }
    void ShowSpeed(const std::string&) override {
        ++m_readings;
        m_passHadReading = true;
        checkSavedFile();
        if (m_state->StartTick != 0 && !m_runActive) runStarted();
    }
    void ShowTime(const std::string& text) override { runFinished(text); }
    // Kept like the runs: not in a session that hands its runs to onRun.
    void ShowPreciseTime(const std::string& text) override {
        if (!m_options.onRun) m_preciseLines.push_back(text);
    }
    void ShowStatus(const std::string& text) override { m_statuses.push_back(text); }
    void PlotSample(const TSample&) override {}
    void ShowDisconnected() override {
        m_connectFlag = true;
        m_disconnectedLook = true;
    }

    // --- State ---------------------------------------------------------------------------

    Options m_options;
    std::optional<Clock::Duration> m_disconnectAfter;
    ConnectionRig m_rig{RigParts{.window = this}};
    VirtualClock& m_clock = m_rig.clock;
    ScriptedEventPump& m_pump = m_rig.pump;
    SimulatedCar* m_car = nullptr;         // plugged in without Options::elm327
    SimulatedElm327* m_adapter = nullptr;  // plugged in with it
    CarGroundTruth* m_truth = nullptr;     // whichever of the two
    RunState* const m_state = m_rig.state;
    Measurement& m_measurement = m_rig.measurement;

    bool m_connectFlag = false;
    bool m_disconnectedLook = false;
    std::string m_pidLine;
    std::vector<std::string> m_preciseLines;
    std::vector<std::string> m_statuses;
    std::optional<int> m_meantSpeed;  // the last speed the K-line unit meant to send
    bool m_runActive = false;
    TimedRun m_current;
    std::optional<TimedRun> m_awaitingFile;
    std::string m_expectedFile;
    std::vector<TimedRun> m_runs;
    int m_runsTimed = 0;

    long long m_passes = 0;
    long long m_passesWithoutReading = 0;
    long long m_readings = 0;
    bool m_passHadReading = false;
    std::optional<Clock::TimePoint> m_lastPassEnd;
    Clock::Duration m_shortest = Clock::Duration::max();
    Clock::Duration m_longest{};
    Clock::Duration m_sum{};
    Clock::Duration m_lasted{};

private:
    void clickDisconnect() { Disconnect(m_rig.log, m_rig.port, *this); }

    void scheduleHour(Clock::TimePoint connectAt, int hour) {
        m_pump.at(connectAt + std::chrono::hours{hour}, [this, connectAt, hour] {
            m_options.onHour(hour);
            scheduleHour(connectAt, hour + 1);
        });
    }

    void endOfPass() {
        if (!m_lastPassEnd) return;  // polling has not started
        const Clock::TimePoint now = m_clock.now();
        const Clock::Duration pass = now - *m_lastPassEnd;
        m_shortest = std::min(m_shortest, pass);
        m_longest = std::max(m_longest, pass);
        m_sum += pass;
        ++m_passes;
        if (!m_passHadReading) ++m_passesWithoutReading;
        m_lastPassEnd = now;
        m_passHadReading = false;
    }

    // The drive cycle's run that had left 0 km/h last before t.
    int cycleRunAt(Clock::TimePoint t) {
        const auto linkUp = m_truth->linkUpTime();
        return linkUp ? m_truth->driveCycle().runAt(t - *linkUp) : -1;
    }

    void runStarted() {
        m_runActive = true;
        m_current = TimedRun{};
        m_current.startTick = m_state->StartTick;
        m_current.falseStart = m_meantSpeed && *m_meantSpeed <= 0;
        m_current.cycleRun = cycleRunAt(m_clock.now());
    }

    void runFinished(const std::string& shown) {
        if (!m_runActive) runStarted();  // started and finished in the same pass
        TimedRun& run = m_current;
        run.stopTick = m_state->StopTick;
        run.elapsedMs = tickDifference(run.stopTick, run.startTick);
        run.shown = shown;
        run.shownMs = readoutMs(shown);
        run.falseFinish = m_meantSpeed && *m_meantSpeed < 100;
        run.across2To31 = run.startTick < 0x80000000u && run.stopTick >= 0x80000000u;
        run.acrossWrap = run.stopTick < run.startTick;
        if (run.cycleRun >= 0) {
            const RunMoments truth = m_truth->driveCycle().run(run.cycleRun);
            run.trueMs =
                std::chrono::duration<double, std::milli>(truth.reached100 - truth.firstKmh)
                    .count();
        }
        ++m_runsTimed;
        if (m_options.autoSave) {
            // The finish sample is in place and SampleCount not yet cleared: this is the file
            // the save must leave behind.
            m_expectedFile = measuredValuesText(*m_state, DecimalSeparator());
            m_awaitingFile = run;
        } else {
            report(run);
        }
        // The run in progress now: a clock started early by a corrupted reading was counted
        // against the run before.
        scheduleReset(cycleRunAt(m_clock.now()));
    }

    // Right after the pass that finished: the save has run.
    void checkSavedFile() {
        if (!m_awaitingFile) return;
        TimedRun run = *m_awaitingFile;
        m_awaitingFile.reset();
        run.fileChecked = true;
        run.fileProblem =
            takeSavedFile(m_rig.file, m_expectedFile, run.elapsedMs, m_rig.dir.entries());
        report(run);
    }

    // A session of hours hands its runs to onRun and keeps none: its memory stays flat.
    void report(const TimedRun& run) {
        if (m_options.onRun)
            m_options.onRun(run);
        else
            m_runs.push_back(run);
    }

    // Reset while the car stands before its next run.
    void scheduleReset(int cycleRun) {
        const auto linkUp = m_truth->linkUpTime();
        Clock::TimePoint when = m_clock.now();
        if (linkUp && cycleRun >= 0)
            when = std::max(when, *linkUp + m_truth->driveCycle().standBefore(cycleRun + 1));
        m_pump.at(when, [this] {
            m_state->reset();
            m_runActive = false;
        });
    }
};

CarSession::CarSession(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}
CarSession::~CarSession() = default;

void CarSession::disconnectAfter(Clock::Duration delay) {
    m_impl->m_disconnectAfter = delay;
}
void CarSession::run() {
    m_impl->run();
}

const std::vector<std::pair<std::string, std::string>>& CarSession::messages() const {
    return m_impl->m_rig.boxes.shown;
}
const std::vector<TimedRun>& CarSession::runs() const {
    return m_impl->m_runs;
}
int CarSession::runsTimed() const {
    return m_impl->m_runsTimed;
}
long long CarSession::passes() const {
    return m_impl->m_passes;
}
Clock::Duration CarSession::shortestPass() const {
    return m_impl->m_shortest;
}
Clock::Duration CarSession::longestPass() const {
    return m_impl->m_longest;
}
Clock::Duration CarSession::meanPass() const {
    if (m_impl->m_passes == 0) return {};
    return std::chrono::duration_cast<Clock::Duration>(m_impl->m_sum / m_impl->m_passes);
}
long long CarSession::passesWithoutReading() const {
    return m_impl->m_passesWithoutReading;
}
long long CarSession::readings() const {
    return m_impl->m_readings;
}
Clock::Duration CarSession::lasted() const {
    return m_impl->m_lasted;
}
const std::vector<std::string>& CarSession::log() const {
    return m_impl->m_rig.log.lines;
}
const std::string& CarSession::pidLine() const {
    return m_impl->m_pidLine;
}
const std::vector<std::string>& CarSession::preciseLines() const {
    return m_impl->m_preciseLines;
}
const std::vector<std::string>& CarSession::statuses() const {
    return m_impl->m_statuses;
}
bool CarSession::endedDisconnected() const {
    return m_impl->m_disconnectedLook;
}
bool CarSession::portClosed() const {
    return !m_impl->m_rig.port.IsOpen();
}

Elm327Link& CarSession::elm327Link() {
    if (m_impl->m_adapter == nullptr) throw std::logic_error("the session runs the K-line link");
    return m_impl->m_rig.elm327;
}
SimulatedElm327& CarSession::adapter() {
    if (m_impl->m_adapter == nullptr) throw std::logic_error("the session runs the K-line link");
    return *m_impl->m_adapter;
}

std::string takeSavedFile(const std::filesystem::path& file, const std::string& expected,
                          std::int32_t elapsedMs, const std::set<std::string>& folder) {
    std::string problem;
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) {
        problem = "no file";
    } else {
        const std::string saved = readFileBytes(file);
        if (saved != expected) problem = "the file differs from the run";
        const std::string finishLine = formatHundredths(elapsedMs / 10, ".") + ";";
        const auto lastLine = saved.rfind("\r\n", saved.size() - 3);
        if (lastLine == std::string::npos ||
            saved.compare(lastLine + 2, finishLine.size(), finishLine) != 0)
            problem += " the finish line does not hold the time measured";
        std::filesystem::remove(file, error);
    }
    for (const std::string& name : folder) {
        if (name != file.filename().string()) problem += " stray file " + name;
    }
    return problem;
}

std::uint32_t tickOffsetForRunAcross(std::uint32_t boundaryTick, Clock::Duration near,
                                     const EcuScenario& scenario) {
    const DriveCycle cycle(scenario.drive);
    CarSession::Options options;
    options.scenario = scenario;
    options.autoSave = false;
    options.length = 15s + cycle.run(0).reached100;
    std::optional<TimedRun> first;
    options.onRun = [&first](const TimedRun& run) {
        if (!first) first = run;
    };
    CarSession probe(options);
    probe.run();
    if (!first) return 0;
    // With offset 0 the tick count is the milliseconds since Connect.
    const auto start = std::chrono::milliseconds{first->startTick};
    const auto k = std::max<long long>(0, (near - start + cycle.period() / 2) / cycle.period());
    const auto middle = std::chrono::duration_cast<std::chrono::milliseconds>(
        start + k * cycle.period() + std::chrono::milliseconds{first->elapsedMs / 2});
    return boundaryTick - static_cast<std::uint32_t>(middle.count());
}

}  // namespace quarvel::test
