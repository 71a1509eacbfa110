#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "connection_rig.h"
#include "session/measurement_window.h"
#include "simcar/simulated_car.h"

namespace quarvel::test {

// The window of a connection that ends itself after a given number of polling passes (or
// when the test sets `disconnect`), noting each pass and reading with its moment on the
// connection's clock.
class PassCountingWindow final : public MeasurementWindow {
public:
    void setClock(const Clock& clock) { m_clock = &clock; }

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
        // The loop also looks at the flag after the wake-up and after the supported-PID
        // request; a polling pass ends with the look after the PID line is shown.
        if (!connectedLook || pidLine.empty()) return disconnect;
        auto& self = const_cast<PassCountingWindow&>(*this);
        self.passEnds.push_back(m_clock->now());
        return disconnect || static_cast<int>(passEnds.size()) >= passesWanted;
    }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override { connectedLook = true; }
    void ShowPidLine(const std::string& text) override { pidLine = text; }
    void ShowSpeed(const std::string& text) override {
        speeds.emplace_back(m_clock->now(), std::stoi(text));
    }
    void ShowTime(const std::string& text) override {
        times.emplace_back(m_clock->now(), text);
        if (onTime) onTime();
    }
    void PlotSample(const TSample&) override {}
    void ShowDisconnected() override {
        disconnectedLook = true;
        disconnect = true;
    }

private:
    const Clock* m_clock = nullptr;
};

// One whole connection of the real measurement loop and K-line link to the simulated car
// ("Demo") on the rig's virtual clock, the window counting passes: opening pause,
// initialisation, supported PIDs, polling.
struct TimedConnection {
    explicit TimedConnection(EcuScenario scenario, RigParts parts = {})
        : rig(withWindow(parts)), car(rig.plugNew<SimulatedCar>(rig.clock, std::move(scenario))) {
        window.setClock(rig.clock);
    }

    void run() {
        connectedAt = rig.clock.now();
        rig.connect();
        endedAt = rig.clock.now();
    }

    PassCountingWindow window;
    ConnectionRig rig;
    SimulatedCar& car;
    Clock::TimePoint connectedAt{};
    Clock::TimePoint endedAt{};

private:
    RigParts withWindow(RigParts parts) {
        parts.window = &window;
        return parts;
    }
};

}  // namespace quarvel::test
