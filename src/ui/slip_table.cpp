/*
 * Shows one run's slip as a table of text cells and reloads the correction and rollout last stored
 * in the settings file. A new run, a box edited by the user and a change of unit all end in
 * recompute(), which works the slip out from the held readings and the values in the two boxes,
 * then fills the table and the note. The boxes are therefore the input of the calculation, and
 * must be set before recompute() runs. A flag tells the run's own settings from edited ones, and
 * decides the note's wording. The table and the copied text build their cells with the same
 * helper, so they match.
 */
#include "ui/slip_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "run/readout_format.h"
#include "run/units.h"
#include "ui/qt_path.h"

namespace quarvel::ui {

namespace {

// Both loading and saving use these keys; renaming one makes a value already stored under the old
// name go unread.
const QString kCorrectionKey = QStringLiteral("slip/speedCorrectionPercent");
const QString kRolloutKey = QStringLiteral("slip/oneFootRollout");
// Limits the box and the check on loading alike, so a value accepted from the file fits the box.
constexpr double kLargestCorrection = 20.0;  // percent either way

// The order must match headers(); the last enumerator is the number of columns, 5.
enum Column { measureColumn, timeColumn, plusMinusColumn, speedColumn, distanceColumn, columns };

// A margin never claims more than was measured: rounded up.
double roundedUp(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // The small subtraction keeps a product that floating point leaves a hair above a whole number
    // from going up a step. With one decimal, 0.31 becomes 3.1, then 4, then 0.4, while 0.3 stays
    // 0.3.
    return std::ceil(value * scale - 1e-9) / scale;
}

// The cells of one line of a slip.
QStringList cellsOf(const Slip& slip, std::size_t i, bool mph, const QLocale& locale) {
    // The same index picks the line, its measure name and the table row, so all three must keep
    // one order.
    const SlipLine& line = slip.lines[i];
    QStringList cells(columns);
    cells[measureColumn] = QString::fromUtf8(slipMeasureName(static_cast<SlipMeasure>(i)));
    if (line.time) {
        // As every precise time is shown: hundredths, the margin rounded up.
        const std::string separator = locale.decimalPoint().toStdString();
        const PreciseHundredths shown = preciseHundredths(*line.time);
        cells[timeColumn] = QString::fromStdString(formatHundredths(shown.time, separator));
        cells[plusMinusColumn] = QString::fromStdString(formatHundredths(shown.margin, separator));
    }
    // Speed and distance depend on the time: a measure without a time shows its name and four
    // empty cells.
    if (line.time && line.speedKmh) {
        // Slip speeds are in km/h and are divided here for display only, the margin by the same
        // unit as the speed. The margin is rounded after the division, so it is still rounded up
        // in mph.
        const double unit = mph ? kKmhPerMph : 1.0;
        cells[speedColumn] = locale.toString(*line.speedKmh / unit, 'f', 0);
        if (line.speedPlusMinus)
            cells[speedColumn] +=
                QString(" \u00B1 ") +
                locale.toString(roundedUp(*line.speedPlusMinus / unit, 1), 'f', 1);
    }
    // Distances stay in metres whichever speed unit is chosen.
    if (line.time && line.distanceM) {
        cells[distanceColumn] = locale.toString(*line.distanceM, 'f', 1);
        if (line.distancePlusMinus)
            cells[distanceColumn] += QString(" \u00B1 ") +
                                     locale.toString(roundedUp(*line.distancePlusMinus, 1), 'f', 1);
    }
    return cells;
}

QStringList headers(bool mph) {
    return {"Measure", "Time (s)", "\u00B1 (s)", mph ? "Speed (mph)" : "Speed (km/h)",
            "Distance (m)"};
}

QString settingsText(const SlipSettings& s, const QLocale& locale) {
    // The plus sign is added by hand, as the locale writes only a minus: 3 gives "+3.0 %", 0 gives
    // "0.0 %".
    QString text = "Speed correction " + (s.correctionPercent > 0 ? QString("+") : QString()) +
                   locale.toString(s.correctionPercent, 'f', 1) + " %";
    if (s.rollout) text += ", one-foot rollout on";
    return text;
}

// "+3.0 %, rollout off": settings in a few words.
QString shortSettings(const SlipSettings& s, const QLocale& locale) {
    return (s.correctionPercent > 0 ? QString("+") : QString()) +
           locale.toString(s.correctionPercent, 'f', 1) + " %, rollout " +
           (s.rollout ? "on" : "off");
}

// A few rows at the least, scrolled: the Runs window still fits a small screen at twice the
// scale, and the table grows with the window.
constexpr int kLeastTableHeight = 36;  // points

}  // namespace

SlipSettings loadSlipSettings(const std::filesystem::path& settingsFile) {
    SlipSettings s;
    if (settingsFile.empty()) return s;
    QSettings settings(qStringOf(settingsFile), QSettings::IniFormat);
    bool ok = false;
    const double correction = settings.value(kCorrectionKey, 0.0).toDouble(&ok);
    // A stored value that is not a number, not finite or beyond 20 either way is dropped, not
    // clamped: 25 loads as 0.
    if (ok && std::isfinite(correction) && std::abs(correction) <= kLargestCorrection)
        s.correctionPercent = correction;
    s.rollout = settings.value(kRolloutKey, false).toBool();
    return s;
}

SlipTable::SlipTable(std::filesystem::path settingsFile, QWidget* parent)
    : QWidget(parent), m_settingsFile(std::move(settingsFile)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Speed correction:", this));
    correctionBox = new QDoubleSpinBox(this);
    correctionBox->setRange(-kLargestCorrection, kLargestCorrection);
    // The box rounds values to this many decimals, and settings() reads them back from it, so the
    // slip is worked out in tenths of a percent.
    correctionBox->setDecimals(1);
    correctionBox->setSingleStep(0.5);
    correctionBox->setSuffix(" %");
    correctionBox->setToolTip("The unit's speed reads this many percent low (negative: high)");
    controls->addWidget(correctionBox);
    rolloutBox = new QCheckBox("One-foot rollout", this);
    rolloutBox->setToolTip(
        "Start the distances and 0-60 mph after the first foot, as a drag strip");
    controls->addWidget(rolloutBox);
    copyButton = new QPushButton("Copy slip", this);
    controls->addWidget(copyButton);
    // What the slip was worked out with, beside the settings: it asks for no width of its own,
    // so the Runs window still fits a small screen.
    noteLine = new QLabel(this);
    noteLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    controls->addWidget(noteLine, 1);
    layout->addLayout(controls);

    resultsTable = new QTableWidget(static_cast<int>(kSlipMeasures), columns, this);
    resultsTable->setHorizontalHeaderLabels(headers(false));
    resultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsTable->verticalHeader()->hide();
    resultsTable->horizontalHeader()->setStretchLastSection(true);
    resultsTable->setTabKeyNavigation(false);  // Tab leaves the table for the next control
    resultsTable->setMinimumHeight(kLeastTableHeight);
    layout->addWidget(resultsTable, 1);

    // The boxes are filled before their signals are connected; otherwise loading would count as an
    // edit and write the file again.
    const SlipSettings s = loadSlipSettings(m_settingsFile);
    correctionBox->setValue(s.correctionPercent);
    rolloutBox->setChecked(s.rollout);
    connect(correctionBox, &QDoubleSpinBox::valueChanged, this, [this] { settingsEdited(); });
    connect(rolloutBox, &QCheckBox::toggled, this, [this] { settingsEdited(); });
    connect(copyButton, &QPushButton::clicked, this, [this] {
        // Copies the slip last worked out, with the settings stored in it.
        if (m_slip) QApplication::clipboard()->setText(slipText(*m_slip, m_mph, QLocale()));
    });
    // No readings are held yet, so this sets the headers, the "no slip" note and the disabled Copy
    // button.
    recompute();
}

SlipSettings SlipTable::settings() const {
    return SlipSettings{correctionBox->value(), rolloutBox->isChecked()};
}

void SlipTable::setReadings(std::optional<std::vector<SpeedReading>> readings,
                            std::optional<SlipSettings> measuredWith) {
    m_readings = std::move(readings);
    m_measuredWith = measuredWith;
    // Cleared before recompute(), which reads it for the note; an edit made on the previous run
    // does not carry over.
    m_recomputed = false;
    // The boxes show what the slip is worked out with: the run's own settings.
    if (m_readings) showSettings(m_measuredWith.value_or(SlipSettings{}));
    recompute();
}

// Sets the boxes without taking it for the user's edit: nothing is remembered.
void SlipTable::showSettings(const SlipSettings& settings) {
    // Signals stay blocked until the function returns. Without this, showing a run would reach
    // settingsEdited(), store that run's settings as the remembered ones and mark the slip as
    // recomputed.
    const QSignalBlocker quietCorrection(correctionBox);
    const QSignalBlocker quietRollout(rolloutBox);
    correctionBox->setValue(settings.correctionPercent);
    rolloutBox->setChecked(settings.rollout);
}

void SlipTable::setMph(bool mph) {
    m_mph = mph;
    // The edited flag is left alone, so the note keeps its wording when the unit changes.
    recompute();
}

void SlipTable::settingsEdited() {
    // The block closes the QSettings object, which writes its changes, before settingsChanged is
    // emitted, so a listener can load the new values.
    if (!m_settingsFile.empty()) {
        QSettings settings(qStringOf(m_settingsFile), QSettings::IniFormat);
        settings.setValue(kCorrectionKey, correctionBox->value());
        settings.setValue(kRolloutKey, rolloutBox->isChecked());
    }
    m_recomputed = true;
    recompute();
    // Emitted last, so shown() already gives the new slip to whoever listens.
    emit settingsChanged();
}

void SlipTable::recompute() {
    resultsTable->setHorizontalHeaderLabels(headers(m_mph));
    resultsTable->clearContents();
    // Dropped before the check for readings, so shown() and Copy cannot give the previous run's
    // slip.
    m_slip.reset();
    copyButton->setEnabled(false);
    if (!m_readings) {
        noteLine->setText("No readings kept for this run: no slip.");
        return;
    }
    m_slip = computeSlip(*m_readings, settings());
    const QLocale locale;
    for (std::size_t i = 0; i < kSlipMeasures; ++i) {
        const QStringList cells = cellsOf(*m_slip, i, m_mph, locale);
        for (int c = 0; c < columns; ++c)
            resultsTable->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
    }
    resultsTable->resizeColumnsToContents();
    // Which settings the figures are at: the run's own, or the boxes' when they were changed.
    const QString at = shortSettings(m_slip->settings, locale);
    // Depends on whether a box was edited, not on the values: setting a box back to the run's own
    // figure still reads "recomputed at +3.0 %, rollout off; measured at +3.0 %, rollout off".
    if (!m_recomputed) {
        noteLine->setText(m_measuredWith ? "at " + at + ", as measured"
                                         : "at " + at + " (the run's settings were not kept)");
    } else {
        noteLine->setText("recomputed at " + at + "; measured at " +
                          (m_measuredWith ? shortSettings(*m_measuredWith, locale)
                                          : QString("unknown settings")));
    }
    copyButton->setEnabled(true);
}

QString SlipTable::slipText(const Slip& slip, bool mph, const QLocale& locale) {
    // The settings come from the slip itself, not the boxes, so the text describes the figures it
    // carries. Empty cells keep their tabs, so columns stay aligned when pasted.
    QString text = settingsText(slip.settings, locale) + "\n" + headers(mph).join('\t') + "\n";
    for (std::size_t i = 0; i < kSlipMeasures; ++i)
        text += cellsOf(slip, i, mph, locale).join('\t') + "\n";
    return text;
}

}  // namespace quarvel::ui
