#pragma once

#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "dash/dash_state.h"
#include "platform/clock.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace quarvel::ui {

// The Dash: the run as the driver reads it from the seat, at arm's length. A banner with the
// state in a word and a colour (Not connected gray, Stand still red, Ready amber, Go green)
// and what happens next; the speed in km/h or mph; the time (the running clock during Go, the
// shown time after the finish, or why a run is not timed); under it the precise time with its
// margin and the kind of start; with mph, 0-60 mph beside 0-100 km/h. The texts grow with the
// window; it can be shown full screen (F11 or the button; Escape leaves full screen, else
// closes the window).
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

private:
    void applyOptions();
    void remember() const;
    void scaleFonts();

    DashState& m_state;
    const Clock& m_clock;
    std::filesystem::path m_settingsFile;
    QTimer m_ticker;  // the running clock's tenths between readings
    bool m_restoring = false;
};

}  // namespace quarvel::ui
