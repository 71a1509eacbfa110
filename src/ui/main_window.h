#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/connection.h"
#include "app/link_table.h"
#include "dash/dash_state.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"
#include "platform/request_pump.h"
#include "platform/sound.h"
#include "run/run_state.h"
#include "session/measurement_window.h"
#include "ui/adapter_choices.h"
#include "ui/speed_chart.h"
#include "ui/window_fitter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace quarvel::ui {

class DashWindow;
class LampShape;
class LogWindow;
class RunsWindow;
class InfoDialog;

// What the main window needs from the rest of the program. The references must outlive the
// window.
struct MainWindowServices {
    Clock& clock;  // the waits, the tick count and the simulated car share it
    // Null in the program: each connection runs on a thread of its own. Tests that drive the
    // window on a virtual clock give the window's (scripted) events here: the connection then
    // runs inside the Connect click, on the window's thread, and the link's waits hand them
    // the window's events between bytes.
    RequestPump* events = nullptr;
    Sound& sound;         // the information sound at connection and at the finish
    MessageBoxes& boxes;  // the "Error" boxes
    // The links the adapter box offers, in its order (the program passes linkKinds()); the
    // first is chosen for a port never seen before.
    std::vector<LinkKind> links;
    // Appends the names of the serial ports found on this machine to the list; may throw
    // (std::exception) when the discovery fails, keeping what it appended so far.
    std::function<void(std::vector<std::string>& list)> listPorts;
    // Where a finished run is saved when AutoSave is ticked.
    std::filesystem::path valuesFile;
    // Where the adapter chosen for each port is remembered between starts (an INI file);
    // empty: not remembered.
    std::filesystem::path settingsFile = {};
    // Where every finished run is also kept, one file each (see RunHistory); empty: nowhere.
    std::filesystem::path runsDirectory = {};
    // Where each connection's protocol log is kept, one file each (see ConnectionLogFile);
    // empty: nowhere.
    std::filesystem::path logsDirectory = {};
};

// The main window: the speed and time readouts, the status lamp, the port selector, the
// AutoSave switch, the Connect/Disconnect, Reset and Info buttons and the speed chart.
//
// Its controls lie at fixed places on a client area of 700 x 400 pixels (client). Where the
// screen has room, the window is exactly that client area. On a screen too small for it (e.g.
// 1280 x 1024 at twice the scale, 640 x 512 points) the window is made as large as the
// screen's free area allows and the client area scrolls inside it; the controls keep their
// places on the client area, and Tab scrolls the focused control into view.
//
// The window only shows and asks: a connection runs on a thread of its own (see Connection),
// Connect, Disconnect, Reset and closing the window reach it as requests, and what it has to
// show comes back as MeasurementView calls on the window's thread. The caption of
// connectButton says what a click does: "Disconnect" while a connection is set up or runs,
// "Connect" when none runs or the running one has ended.
//
// The window's behaviour is in main_window.cpp; its fixed form (the controls, their places,
// fonts, design names and tab order) in main_window_form.cpp.
class MainWindow final : public QWidget, public MeasurementView {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The Info dialog that infoButton shows; without one, Info does nothing. Its Log button
    // opens this window's Log window.
    void setInfoDialog(InfoDialog* form2);
    // The Runs window that the Runs button shows; without one, the button does nothing.
    void setRunsWindow(RunsWindow* runs) { m_runs = runs; }
    // The Dash that the Dash button shows; without one, the button does nothing. It shows
    // Dash(), which this window keeps up to date.
    void setDashWindow(DashWindow* dash) { m_dashWindow = dash; }
    DashState& dashState() { return m_dash; }

    // The window's only child: a frameless scroll area, with scroll bars only when the
    // client area does not fit, that holds the fixed client area.
    QScrollArea* scrollArea = nullptr;
    // The client area of 700 x 400 pixels: the controls' parent, and what the chart paints on.
    QWidget* client = nullptr;

    // Sizes the window for room (see WindowFitter::fitInto). Done when the window is created
    // and when it moves to another screen; a test may call it with a room of its choice.
    void fitInto(QSize room) { m_fitter->fitInto(room); }

    // The controls, in the order they are created: later ones lie over earlier ones.
    QWidget* chartArea = nullptr;     // marks the chart area (the chart itself is the window's)
    QLabel* portCaption = nullptr;    // "Port:", caption of the port selector
    LampShape* statusLamp = nullptr;  // status lamp: red, yellow while connecting, green
    QLabel* speedReadout = nullptr;   // speed readout in km/h, big digits
    QLabel* speedUnit = nullptr;      // "km/h"
    QLabel* timeReadout = nullptr;    // time readout in seconds, big digits
    QLabel* timeUnit = nullptr;       // "Sec."
    QLabel* statusWord = nullptr;     // status word beside the lamp: STOP, WAIT, GO
    QLabel* statusText = nullptr;     // status text: "Init.", "Connected.", "Reconnected."
    QLabel* pidLine = nullptr;        // under the status text: the unit's supported-PID mask
    QPlainTextEdit* protocolLog = nullptr;  // hidden protocol log, never shown
    QPushButton* connectButton = nullptr;   // Connect / Disconnect, the window's default button
    QComboBox* portSelector = nullptr;      // serial port selector; a typed name is used too
    QPushButton* infoButton = nullptr;      // Info
    QCheckBox* autoSaveBox = nullptr;       // AutoSave
    QPushButton* resetButton = nullptr;     // Reset
    QComboBox* adapterSelector = nullptr;   // the adapter on the port: one entry per link offered
    QLabel* adapterCaption = nullptr;       // "Adapter:", caption of the adapter box
    QLabel* preciseTimeLine = nullptr;      // under the time readout: "8.74 s ± 0.03"
    QPushButton* runsButton = nullptr;      // below the chart, right: opens the Runs window
    QPushButton* dashButton = nullptr;      // under Info: opens the Dash
    QPushButton* logButton = nullptr;       // left of the adapter box: opens the Log window

    // Connect when connectButton reads "Connect", else Disconnect. A Connect click that comes
    // while an earlier connection is still finishing its last pass is held back and takes
    // effect when that connection has ended.
    void connectClick();
    // Shows the Info dialog modally.
    void infoClick();
    // Shows the Runs window (it does not block; a connection goes on).
    void runsClick();
    // Shows the Dash (it does not block; a connection goes on).
    void dashClick();
    // Shows the Log window (it does not block; a connection goes on).
    void logClick();
    // Reset: the run's clock cleared; once the connection has taken it (between two bytes),
    // an empty chart, both readouts "0", the time readout gray.
    void resetClick();
    // The adapter chosen beside the port selector: its row in MainWindowServices::links.
    std::size_t chosenLink() const;
    // Fills the port selector: the ports found, then "Demo"; selects the first entry, so a
    // machine without a cable opens on the demo car. A failed discovery is shown in an
    // "Error" box and leaves nothing selected. Runs once, when the window is created.
    void fillPortSelector();
    // Paints the chart inside area (client coordinates) from the retained chart image.
    void paintChart(QPainter& painter, const QRect& area);

    // What a Connect click hands the connection: the port named in the selector (the list
    // entry picked or the name typed, trimmed; empty when blank), AutoSave, the user's decimal
    // separator and the adapter chosen.
    std::string PortName() const;
    bool AutoSave() const;
    std::string DecimalSeparator() const;
    std::string AdapterName() const;

    // MeasurementView: what a connection shows in the window.
    void ShowBlocked() override;
    void ShowConnected() override;
    void ShowStatus(const std::string& text) override;
    void ShowPidLine(const std::string& text) override;
    void ShowSpeed(const std::string& text) override;
    void ShowTime(const std::string& text) override;
    void ShowPreciseTime(const std::string& text) override;
    // Keeps the Dash up to date; when its re-arm is due, does what Reset does.
    void ShowReading(int kmh, std::uint32_t tick, const RunClock& clock) override;
    void RunSettled(const RunFacts& facts, bool shown) override;
    void PlotSample(const TSample& sample) override;
    // The Disconnected look: red lamp, "STOP", status texts emptied, "Connect", both
    // readouts gray with their texts kept, Info, selector and AutoSave enabled, Reset
    // disabled, the arrow cursor. The chart and the run's values stay.
    void ShowDisconnected() override;
    void ShowLinkLost(const std::string& why) override;
    void RunEndedShort(const ShortRun& run) override;
    // A run kept or listed: the Runs window, when open, lists it at once.
    void RunsChanged(const RunRecord& run) override;

    // One line of the adapter dialogue appended to the hidden log and the Log window.
    void appendLine(const std::string& line);
    // The Log window: the dialogue with the adapter, as it happens.
    LogWindow* logWindow() const { return m_logWindow.get(); }

    const SpeedChart& chart() const { return m_chart; }
    // The run's state; read it while no connection runs.
    const RunState& runState() const { return m_connection.state(); }
    // A connection runs (states Connecting and Connected), until it has ended.
    bool connectionRunning() const { return m_connection.running(); }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class MainWindowClient;
    void createControls();
    // Paints the client area: the chart at the client area's device pixel ratio.
    void paintClient(QPainter& painter, const QRect& area);
    void refreshDash();
    void fitPortListToEntries();
    void postToWindow(std::function<void()> call);
    void startConnection();
    void askToDisconnect();
    // The connection has ended: the Dash told, the adapter remembered, a held Connect or a
    // close carried out.
    void connectionEnded(bool portRefused);
    // The connection took a Reset: the run's views cleared.
    void resetTaken();
    void showConnecting();
    void setWaitCursor();
    void restoreCursor();
    // The adapter for the port picked in the selector (see AdapterChoices). Typing a name
    // keeps the choice.
    void recallAdapter();
    void chooseNetworkLinkForNetworkName();

    MainWindowServices m_services;
    Connection m_connection;
    ConnectionChoice m_running;  // what the running (or the last) connection was started with
    AdapterChoices m_adapters;
    std::unique_ptr<WindowFitter> m_fitter;
    SpeedChart m_chart;
    DashState m_dash;
    DashWindow* m_dashWindow = nullptr;
    InfoDialog* m_infoDialog = nullptr;
    std::unique_ptr<LogWindow> m_logWindow;
    RunsWindow* m_runs = nullptr;

    bool m_connectHeld = false;      // a Connect click waits for the running connection to end
    bool m_disconnectAsked = false;  // the user ended the running connection
    bool m_closeRequested = false;   // the window closes when the running connection has ended
    bool m_waitCursor = false;       // this window has put up the wait cursor
    bool m_watchingScreen = false;   // fitToScreen follows the window to another screen
};

}  // namespace quarvel::ui
