#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "dash/dash_state.h"
#include "platform/clock.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace quarvel::ui {

// The Dash: the run as the driver reads it from the seat, at arm's length. A banner with the
// state in a word and a colour (Not connected gray, Connecting blue-gray, Stand still and Stop
// red, Ready amber, Go green, Result blue, Link lost orange) and what to do next; the speed in
// km/h or mph (gray when it is the last one read before the link was lost); the time (the
// running clock during Go, the shown time after the finish, or why a run is not timed); under
// it the precise time with its margin and the kind of start; with mph, 0-60 mph beside 0-100
// km/h. Each text is as large as the window's height asks and its label's width allows, so it
// is never cut; it can be shown full screen (F11 or the button; Escape leaves full screen,
// else closes the window). It opens within the free area of its screen, at any scale, and
// beside the main window where there is room (showBeside).
//
// The running clock runs on the program's clock: each refresh (a reading, or the ticker) shows
// it as the clock reads now and sets the ticker for the moment its next tenth is due, so that
// every tenth is shown whatever the pace of the readings.
//
// It only shows what the DashState says. The unit, the re-arm option (which acts only while
// the Dash is open), full screen and the window's place are remembered in the settings file.
class DashWindow final : public QWidget {
    Q_OBJECT
public:
    // state and clock must outlive the window; settingsFile empty: nothing remembered.
    DashWindow(DashState& state, const Clock& clock, std::filesystem::path settingsFile,
               QWidget* parent = nullptr);

    // Shows the state as it is now (the clock's tick count for the running clock).
    void refresh();
    void ToggleFullScreen();
    // Shows the Dash (raised and active); opened anew and not full screen, it is placed beside
    // `other` (the main window) where its screen has room, else within the screen's free area.
    void showBeside(const QWidget& other);

    // The tick count of the program's clock at which the ticker refreshes the running clock
    // for its next tenth; none while nothing runs (or the Dash is hidden).
    std::optional<std::uint32_t> tickerDue() const { return m_tickerDue; }

    // The client size the Dash opens with where the screen has room.
    static constexpr QSize kPreferredSize{800, 480};

    QFrame* bannerFrame = nullptr;
    QLabel* phaseWord = nullptr;  // "Ready"
    QLabel* hintLine = nullptr;   // "the clock starts as the car moves"
    QLabel* speedReadout = nullptr;
    QLabel* speedUnit = nullptr;        // "km/h" or "mph"
    QLabel* timeReadout = nullptr;      // "8.8", the running clock, or "flying start — not timed"
    QLabel* timeCaption = nullptr;      // "0-100 km/h (s)"
    QLabel* preciseTimeLine = nullptr;  // "precise 0-100: 8.88 s ± 0.21"
    QLabel* sixtyLine = nullptr;        // "0-60 mph: 8.2 s" (mph only)
    QLabel* kindLine = nullptr;         // "standing start"
    QLabel* lastRunLine = nullptr;      // "last run: 8.8 s"
    QComboBox* unitSelector = nullptr;  // "km/h" or "mph"
    QCheckBox* rearmBox = nullptr;      // "Re-arm by itself"
    QPushButton* fullScreenButton = nullptr;
    QPushButton* closeButton = nullptr;

    // The banner's colour for a phase.
    static QColor colourOf(DashState::Phase phase);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyOptions();
    void remember() const;
    void scaleFonts();
    void fitText(QLabel* label, const QString& text);
    void fitToScreen();
    void placeBesideOf(const QWidget& other);

    DashState& m_state;
    const Clock& m_clock;
    std::filesystem::path m_settingsFile;
    QTimer m_ticker;  // the running clock's tenths between readings
    std::optional<std::uint32_t> m_tickerDue;
    bool m_restoring = false;
    bool m_placed = false;  // shown once, or its place read back from the settings
};

}  // namespace quarvel::ui
