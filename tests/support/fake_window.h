#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/disconnect.h"
#include "link/protocol_log.h"
#include "session/measurement_window.h"
#include "transport/rscomdec.h"

namespace quarvel::test {

// The main window as a connection sees it, with what it was shown recorded. clickDisconnect()
// does what the real Disconnect click does: logs "Aus", closes the port, and sets the
// connection flag back to "Connect".
class FakeWindow final : public MeasurementWindow {
public:
    enum class Look { Connecting, Blocked, Connected, Disconnected };

    std::string portName = "Demo";
    bool autoSave = true;
    std::string decimalSeparator = ".";
    bool captionReadsConnect = false;  // false: "Disconnect", a connection runs

    Look look = Look::Connecting;
    std::string pidLine;
    std::vector<std::string> statuses;  // what the status line was told besides its looks
    std::string speedText = "0";
    std::string timeText = "0";
    bool timeBlack = false;
    std::vector<std::string> speedsShown;
    std::vector<std::pair<int, int>> plotted;  // the samples plotted: (Time, Speed)
    int disconnectedLooks = 0;
    std::vector<ShortRun> shortRuns;  // the launches kept short, as the window was told

    std::string PortName() const override { return portName; }
    bool AutoSave() const override { return autoSave; }
    bool DisconnectRequested() const override { return captionReadsConnect; }
    std::string DecimalSeparator() const override { return decimalSeparator; }
    void ShowBlocked() override { look = Look::Blocked; }
    void ShowConnected() override { look = Look::Connected; }
    void ShowPidLine(const std::string& text) override { pidLine = text; }
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowSpeed(const std::string& text) override {
        speedText = text;
        speedsShown.push_back(text);
    }
    void ShowTime(const std::string& text) override {
        timeText = text;
        timeBlack = true;
    }
    void PlotSample(const TSample& sample) override {
        plotted.emplace_back(sample.Time, sample.Speed);
    }
    void RunEndedShort(const ShortRun& run) override { shortRuns.push_back(run); }
    void ShowDisconnected() override {
        look = Look::Disconnected;
        captionReadsConnect = true;
        ++disconnectedLooks;
    }

    void clickDisconnect(RSCOMdec& port, ProtocolLog& log) { Disconnect(log, port, *this); }
};

}  // namespace quarvel::test
