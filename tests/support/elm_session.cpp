#include "elm_session.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "car_session.h"
#include "connection_rig.h"
#include "measurement/disconnect.h"
#include "measurement/measured_values_file.h"
#include "measurement/measurement.h"
#include "measurement/measurement_window.h"
#include "measurement/run_state.h"
#include "measurement/tick_count.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "scripted_event_pump.h"
#include "transport/rscomdec.h"

namespace quarvel::test {

class ElmSession::Impl final : public MeasurementWindow {
public:
    explicit Impl(Options options)
        : m_options(std::move(options)),
          m_adapter(m_rig.plugNew<SimulatedElm327>(m_rig.clock, m_options.profile)) {
        m_rig.useElm327();
    }

    void run() {
        const Clock::TimePoint connectAt = m_rig.clock.now();
        m_rig.pump.at(connectAt + (m_disconnectAfter ? *m_disconnectAfter : m_options.length),
                      [this] { clickDisconnect(); });
        m_rig.measurement.RunMeasurement();
        m_lasted = m_rig.clock.now() - connectAt;
    }

    std::string PortName() const override { return m_options.portName; }
    bool AutoSave() const override { return true; }
    bool DisconnectRequested() const override { return m_connectFlag; }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override {}
    void ShowPidLine(const std::string& text) override { m_pidLine = text; }
    void ShowSpeed(const std::string&) override {
        ++m_readings;
        checkSavedFile();
    }
    void ShowTime(const std::string& text) override { runFinished(text); }
    void PlotSample(const TSample&) override {}
    void ShowDisconnected() override {
        m_connectFlag = true;
        m_disconnectedLook = true;
    }

    void clickDisconnect() { Disconnect(m_rig.log, m_rig.port, *this); }

    // The drive cycle's run that had left 0 km/h last before t.
    int cycleRunAt(Clock::TimePoint t) {
        const auto linkUp = m_adapter.linkUpTime();
        return linkUp ? m_adapter.driveCycle().runAt(t - *linkUp) : -1;
    }

    void runFinished(const std::string& shown) {
        Run run;
        run.shown = shown;
        run.shownMs = readoutMs(shown);
        const int k = cycleRunAt(m_rig.clock.now());
        if (k >= 0) {
            const RunMoments truth = m_adapter.driveCycle().run(k);
            run.trueMs =
                std::chrono::duration<double, std::milli>(truth.reached100 - truth.firstKmh)
                    .count();
        }
        m_expectedFile = measuredValuesText(*m_rig.state, DecimalSeparator());
        m_elapsedMs = tickDifference(m_rig.state->StopTick, m_rig.state->StartTick);
        m_awaiting = run;
        // Reset while the car stands before its next run.
        const auto linkUp = m_adapter.linkUpTime();
        Clock::TimePoint when = m_rig.clock.now();
        if (linkUp && k >= 0)
            when = std::max(when, *linkUp + m_adapter.driveCycle().standBefore(k + 1));
        m_rig.pump.at(when, [this] { m_rig.state->reset(); });
    }

    void checkSavedFile() {
        if (!m_awaiting) return;
        Run run = *m_awaiting;
        m_awaiting.reset();
        run.fileProblem =
            takeSavedFile(m_rig.file, m_expectedFile, m_elapsedMs, m_rig.dir.entries());
        run.fileCorrect = run.fileProblem.empty();
        m_runs.push_back(run);
    }

    Options m_options;
    std::optional<Clock::Duration> m_disconnectAfter;
    ConnectionRig m_rig{RigParts{.window = this}};
    SimulatedElm327& m_adapter;

    bool m_connectFlag = false;
    bool m_disconnectedLook = false;
    std::string m_pidLine;
    long long m_readings = 0;
    std::optional<Run> m_awaiting;
    std::string m_expectedFile;
    std::int32_t m_elapsedMs = 0;
    std::vector<Run> m_runs;
    Clock::Duration m_lasted{};
};

ElmSession::ElmSession(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}
ElmSession::~ElmSession() = default;

void ElmSession::run() {
    m_impl->run();
}
const std::vector<std::pair<std::string, std::string>>& ElmSession::messages() const {
    return m_impl->m_rig.boxes.shown;
}
const std::vector<ElmSession::Run>& ElmSession::runs() const {
    return m_impl->m_runs;
}
const std::vector<std::string>& ElmSession::log() const {
    return m_impl->m_rig.log.lines;
}
const std::string& ElmSession::pidLine() const {
    return m_impl->m_pidLine;
}
bool ElmSession::endedDisconnected() const {
    return m_impl->m_disconnectedLook;
}
bool ElmSession::portClosed() const {
    return !m_impl->m_rig.port.IsOpen();
}
Clock::Duration ElmSession::lasted() const {
    return m_impl->m_lasted;
}
long long ElmSession::readings() const {
    return m_impl->m_readings;
}
Elm327Link& ElmSession::link() {
    return m_impl->m_rig.elm327;
}
SimulatedElm327& ElmSession::adapter() {
    return m_impl->m_adapter;
}
void ElmSession::disconnectAfter(Clock::Duration delay) {
    m_impl->m_disconnectAfter = delay;
}

}  // namespace quarvel::test
