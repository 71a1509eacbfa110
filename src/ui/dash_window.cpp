#include "ui/dash_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>

#include "run/units.h"
#include "ui/ui_fonts.h"

namespace quarvel::ui {

namespace {

const QString kKmh = QString::fromLatin1(kKmhName);
const QString kMph = QString::fromLatin1(kMphName);
const QString kUnitKey = QStringLiteral("dash/speedUnit");
const QString kRearmKey = QStringLiteral("dash/rearm");
const QString kFullScreenKey = QStringLiteral("dash/fullScreen");
const QString kGeometryKey = QStringLiteral("dash/geometry");

const QColor kDashBackground(17, 17, 17);
const QColor kDashText(255, 255, 255);
const QColor kDimText(190, 190, 190);

QLabel* makeText(QWidget* parent, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setColours(QWidget* widget, const QColor& background, const QColor& text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

void setPixelSize(QLabel* label, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = fontWithCharacterHeight(arialBlackFaces(), std::max(11, pixels), weight);
    label->setFont(font);
}

}  // namespace

QColor DashWindow::ColourOf(DashState::Phase phase) {
    switch (phase) {
        case DashState::Phase::offline:
            return {97, 97, 97};
        case DashState::Phase::standStill:
        case DashState::Phase::result:
            return {198, 40, 40};
        case DashState::Phase::ready:
            return {255, 179, 0};
        case DashState::Phase::go:
            return {46, 160, 50};
    }
    return {97, 97, 97};
}

DashWindow::DashWindow(DashState& state, const Clock& clock, std::filesystem::path settingsFile,
                       QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_state(state),
      m_clock(clock),
      m_settingsFile(std::move(settingsFile)) {
    setWindowTitle("Quarvel - Dash");
    setColours(this, kDashBackground, kDashText);
    setAutoFillBackground(true);
    setMinimumSize(320, 240);
    resize(800, 480);

    auto* layout = new QVBoxLayout(this);

    Banner = new QFrame(this);
    Banner->setAutoFillBackground(true);
    auto* banner = new QVBoxLayout(Banner);
    Word = makeText(Banner, Qt::AlignCenter);
    Hint = makeText(Banner, Qt::AlignCenter);
    Hint->setWordWrap(true);
    banner->addWidget(Word);
    banner->addWidget(Hint);
    layout->addWidget(Banner);

    auto* readouts = new QGridLayout;
    Speed = makeText(this, Qt::AlignCenter);
    SpeedUnit = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    Time = makeText(this, Qt::AlignCenter);
    Time->setWordWrap(true);
    TimeCaption = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    Kind = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    Precise = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    Sixty = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    Last = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    for (QLabel* dim : {SpeedUnit, TimeCaption, Kind, Last})
        setColours(dim, kDashBackground, kDimText);
    readouts->addWidget(Speed, 0, 0);
    readouts->addWidget(SpeedUnit, 1, 0);
    readouts->addWidget(Kind, 2, 0);
    readouts->addWidget(Time, 0, 1);
    readouts->addWidget(TimeCaption, 1, 1);
    readouts->addWidget(Precise, 2, 1);
    readouts->addWidget(Sixty, 3, 1);
    readouts->addWidget(Last, 3, 0);
    readouts->setColumnStretch(0, 2);
    readouts->setColumnStretch(1, 3);
    readouts->setRowStretch(0, 1);
    layout->addLayout(readouts, 1);

    auto* controls = new QHBoxLayout;
    Units = new QComboBox(this);
    Units->addItems({kKmh, kMph});
    Units->setAccessibleName("Speed unit");
    Rearm = new QCheckBox("Re-arm by itself", this);
    Rearm->setToolTip(
        "Once a run has finished and the car has stood for a second, the next "
        "launch is timed as after a Reset");
    FullScreenButton = new QPushButton("Full screen", this);
    CloseButton = new QPushButton("Close", this);
    controls->addWidget(Units);
    controls->addWidget(Rearm);
    controls->addStretch(1);
    controls->addWidget(FullScreenButton);
    controls->addWidget(CloseButton);
    layout->addLayout(controls);
    // The controls keep the desktop's own colours, legible on the dark window.
    for (QWidget* control :
         std::initializer_list<QWidget*>{Units, Rearm, FullScreenButton, CloseButton}) {
        control->setPalette(QPalette());
        control->setAutoFillBackground(false);
    }
    setColours(Rearm, kDashBackground, kDashText);
    setTabOrder(Units, Rearm);
    setTabOrder(Rearm, FullScreenButton);
    setTabOrder(FullScreenButton, CloseButton);

    if (!m_settingsFile.empty()) {
        QSettings settings(QString::fromStdString(m_settingsFile.string()), QSettings::IniFormat);
        m_restoring = true;
        Units->setCurrentText(settings.value(kUnitKey, kKmh).toString() == kMph ? kMph : kKmh);
        Rearm->setChecked(settings.value(kRearmKey, false).toBool());
        restoreGeometry(settings.value(kGeometryKey).toByteArray());
        m_restoring = false;
    }
    applyOptions();

    connect(Units, &QComboBox::currentTextChanged, this, [this] {
        applyOptions();
        remember();
    });
    connect(Rearm, &QCheckBox::toggled, this, [this] {
        applyOptions();
        remember();
    });
    connect(FullScreenButton, &QPushButton::clicked, this, &DashWindow::ToggleFullScreen);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
    // Between readings the running clock still counts its tenths.
    m_ticker.setInterval(100);
    connect(&m_ticker, &QTimer::timeout, this, &DashWindow::Refresh);
    scaleFonts();
    Refresh();
}

void DashWindow::applyOptions() {
    m_state.setMph(Units->currentText() == kMph);
    // Re-arm acts only while the driver sees the Dash: the main window keeps its own rules.
    m_state.setRearm(Rearm->isChecked() && isVisible());
    Refresh();
}

void DashWindow::remember() const {
    if (m_settingsFile.empty() || m_restoring) return;
    QSettings settings(QString::fromStdString(m_settingsFile.string()), QSettings::IniFormat);
    settings.setValue(kUnitKey, Units->currentText());
    settings.setValue(kRearmKey, Rearm->isChecked());
    settings.setValue(kFullScreenKey, isFullScreen());
    if (!isFullScreen()) settings.setValue(kGeometryKey, saveGeometry());
}

void DashWindow::Refresh() {
    const DashState::View v = m_state.view(m_clock.tickCount());
    const QColor banner = ColourOf(v.phase);
    const QColor bannerText = v.phase == DashState::Phase::ready ? QColor(0, 0, 0) : kDashText;
    setColours(Banner, banner, bannerText);
    Word->setText(QString::fromStdString(v.word));
    Hint->setText(QString::fromStdString(v.hint));
    Speed->setText(v.speed.empty() ? QStringLiteral("\u2013") : QString::fromStdString(v.speed));
    SpeedUnit->setText(QString::fromStdString(v.unit));
    const bool sentence = v.time.empty() && !v.notTimed.empty();
    Time->setText(QString::fromStdString(sentence ? v.notTimed : v.time));
    if (sentence != Time->property("sentence").toBool()) {
        Time->setProperty("sentence", sentence);
        scaleFonts();
    }
    TimeCaption->setText(v.phase == DashState::Phase::go ? "0-100 km/h running (s)"
                                                         : "0-100 km/h (s)");
    Precise->setText(QString::fromStdString(v.precise));
    Sixty->setText(QString::fromStdString(v.sixty));
    Kind->setText(QString::fromStdString(v.kind));
    Last->setText(QString::fromStdString(v.last));
    if (v.phase == DashState::Phase::go && isVisible()) {
        if (!m_ticker.isActive()) m_ticker.start();
    } else {
        m_ticker.stop();
    }
}

void DashWindow::ToggleFullScreen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
    FullScreenButton->setText(isFullScreen() ? "Leave full screen" : "Full screen");
    remember();
}

// The texts follow the window's height, so that full screen reads from the seat.
void DashWindow::scaleFonts() {
    const int h = height();
    setPixelSize(Word, h * 11 / 100, QFont::Black);
    setPixelSize(Hint, h * 4 / 100);
    setPixelSize(Speed, h * 22 / 100, QFont::Black);
    setPixelSize(Time, Time->property("sentence").toBool() ? h * 6 / 100 : h * 22 / 100,
                 QFont::Black);
    for (QLabel* caption : {SpeedUnit, TimeCaption, Kind, Last}) setPixelSize(caption, h * 4 / 100);
    setPixelSize(Precise, h * 6 / 100, QFont::Bold);
    setPixelSize(Sixty, h * 6 / 100, QFont::Bold);
}

void DashWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_settingsFile.empty() && !isFullScreen()) {
        QSettings settings(QString::fromStdString(m_settingsFile.string()), QSettings::IniFormat);
        if (settings.value(kFullScreenKey, false).toBool()) {
            showFullScreen();
            FullScreenButton->setText("Leave full screen");
        }
    }
    applyOptions();
}

void DashWindow::hideEvent(QHideEvent* event) {
    remember();
    QWidget::hideEvent(event);
    applyOptions();
}

void DashWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scaleFonts();
}

void DashWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11) {
        ToggleFullScreen();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (isFullScreen()) {
            ToggleFullScreen();
        } else {
            close();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace quarvel::ui
