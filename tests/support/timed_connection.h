#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kline/kline_link.h"
#include "kline/rscomdec.h"
#include "measurement/measurement.h"
#include "measurement/measurement_window.h"
#include "measurement/run_state.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "scripted_event_pump.h"
#include "simcar/borrowed_port.h"
#include "simcar/simulated_car.h"

namespace quarvel::test {

// The window of a connection that ends itself after a given number of polling passes (or
// when the test sets `disconnect`), noting each pass and reading with its moment.
class PassCountingWindow final : public MeasurementWindow {
public:
    explicit PassCountingWindow(const Clock& clock) : m_clock(clock) {}

    int passesWanted = 20;
    bool autoSave = false;
    bool disconnect = false;
    bool connectedLook = false;
    bool disconnectedLook = false;
    std::string pidLine;
    std::vector<Clock::TimePoint> passEnds;
    std::vector<std::pair<Clock::TimePoint, int>> speeds;  // (moment shown, km/h)
    std::vector<std::pair<Clock::TimePoint, std::string>> times;
    std::function<void()> onTime;  // after each time shown (the finish of a run)

    std::string PortName() const override { return "Demo"; }
    bool AutoSave() const override { return autoSave; }
    bool DisconnectRequested() const override {
        auto& self = const_cast<PassCountingWindow&>(*this);
        self.passEnds.push_back(m_clock.now());
        return disconnect || static_cast<int>(passEnds.size()) >= passesWanted;
    }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override { connectedLook = true; }
    void ShowPidLine(const std::string& text) override { pidLine = text; }
    void ShowSpeed(const std::string& text) override {
        speeds.emplace_back(m_clock.now(), std::stoi(text));
    }
    void ShowTime(const std::string& text) override {
        times.emplace_back(m_clock.now(), text);
        if (onTime) onTime();
    }
    void PlotTo(int, int) override {}
    void ShowDisconnected() override {
        disconnectedLook = true;
        disconnect = true;
    }

private:
    const Clock& m_clock;
};

// One whole connection of the real measurement loop and K-line link to the simulated car
// ("Demo") on the virtual clock: opening pause, initialisation, supported PIDs, polling.
struct TimedConnection {
    explicit TimedConnection(EcuScenario scenario,
                             std::filesystem::path valuesFile = "measured_values.txt")
        : car(clock, std::move(scenario)),
          measurement(*state, link, clock, window, sound, boxes, std::move(valuesFile)) {}

    void run() {
        connectedAt = clock.now();
        measurement.RunMeasurement();
        endedAt = clock.now();
    }

    VirtualClock clock;
    ScriptedEventPump pump{clock};
    SimulatedCar car;
    RSCOMdec port{[this](const std::string&) { return BorrowedPort::of(car); }};
    RecordingLog log;
    RecordingMessageBoxes boxes;
    RecordingSound sound;
    KLineLink link{port, clock, pump, boxes, log};
    PassCountingWindow window{clock};
    std::unique_ptr<RunState> state = std::make_unique<RunState>();
    Measurement measurement;
    Clock::TimePoint connectedAt{};
    Clock::TimePoint endedAt{};
};

}  // namespace quarvel::test
