#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <vector>

#include "estimate/run_slip.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLocale;
class QPushButton;
class QTableWidget;

namespace quarvel::ui {

// The slip settings remembered in the settings file (none: the defaults, no correction and
// no rollout).
SlipSettings loadSlipSettings(const std::filesystem::path& settingsFile);

// The slip of one run as a table (measure, time, ±, speed at the line, distance), worked out
// from its readings. A run is shown at the settings it was measured with (the boxes show
// them, and the note says "as measured"); changing the speed correction or the rollout here
// works the slip out again at the boxes' settings (the note says "recomputed at ...") and is
// remembered in the settings file for the runs to come. Speeds in km/h or mph.
class SlipTable final : public QWidget {
    Q_OBJECT
public:
    explicit SlipTable(std::filesystem::path settingsFile, QWidget* parent = nullptr);

    // The readings of the run to show and the settings it was measured with (none: not kept
    // with the run, taken as no correction and no rollout); no readings: the run has none kept
    // (the table says so).
    void setReadings(std::optional<std::vector<SpeedReading>> readings,
                     std::optional<SlipSettings> measuredWith = SlipSettings{});
    void setMph(bool mph);
    SlipSettings settings() const;
    // The slip shown; none when no run with readings is shown.
    const std::optional<Slip>& shown() const { return m_slip; }

    // What Copy puts on the clipboard: a line on the settings, then the table, its cells
    // separated by tabs, the numbers in the user's regional format.
    static QString slipText(const Slip& slip, bool mph, const QLocale& locale);

    QTableWidget* resultsTable = nullptr;
    QDoubleSpinBox* correctionBox = nullptr;  // percent
    QCheckBox* rolloutBox = nullptr;
    QPushButton* copyButton = nullptr;
    QLabel* noteLine = nullptr;  // the settings in force, or why there is no slip

signals:
    // The correction or the rollout changed (and was remembered).
    void settingsChanged();

private:
    void recompute();
    void settingsEdited();
    void showSettings(const SlipSettings& settings);

    std::filesystem::path m_settingsFile;
    std::optional<std::vector<SpeedReading>> m_readings;
    std::optional<SlipSettings> m_measuredWith;  // the shown run's own settings
    bool m_recomputed = false;                   // shown at the boxes' settings, not the run's
    std::optional<Slip> m_slip;
    bool m_mph = false;
};

}  // namespace quarvel::ui
