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

QColor DashWindow::colourOf(DashState::Phase phase) {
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

    bannerFrame = new QFrame(this);
    bannerFrame->setAutoFillBackground(true);
    auto* banner = new QVBoxLayout(bannerFrame);
    phaseWord = makeText(bannerFrame, Qt::AlignCenter);
    hintLine = makeText(bannerFrame, Qt::AlignCenter);
    hintLine->setWordWrap(true);
    banner->addWidget(phaseWord);
    banner->addWidget(hintLine);
    layout->addWidget(bannerFrame);

    auto* readouts = new QGridLayout;
    speedReadout = makeText(this, Qt::AlignCenter);
    speedUnit = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    timeReadout = makeText(this, Qt::AlignCenter);
    timeReadout->setWordWrap(true);
    timeCaption = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    kindLine = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    preciseTimeLine = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    sixtyLine = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    lastRunLine = makeText(this, Qt::AlignHCenter | Qt::AlignTop);
    for (QLabel* dim : {speedUnit, timeCaption, kindLine, lastRunLine})
        setColours(dim, kDashBackground, kDimText);
    readouts->addWidget(speedReadout, 0, 0);
    readouts->addWidget(speedUnit, 1, 0);
    readouts->addWidget(kindLine, 2, 0);
    readouts->addWidget(timeReadout, 0, 1);
    readouts->addWidget(timeCaption, 1, 1);
    readouts->addWidget(preciseTimeLine, 2, 1);
    readouts->addWidget(sixtyLine, 3, 1);
    readouts->addWidget(lastRunLine, 3, 0);
    readouts->setColumnStretch(0, 2);
    readouts->setColumnStretch(1, 3);
    readouts->setRowStretch(0, 1);
    layout->addLayout(readouts, 1);

    auto* controls = new QHBoxLayout;
    unitSelector = new QComboBox(this);
    unitSelector->addItems({kKmh, kMph});
    unitSelector->setAccessibleName("Speed unit");
    rearmBox = new QCheckBox("Re-arm by itself", this);
    rearmBox->setToolTip(
        "Once a run has finished and the car has stood for a second, the next "
        "launch is timed as after a Reset");
    fullScreenButton = new QPushButton("Full screen", this);
    closeButton = new QPushButton("Close", this);
    controls->addWidget(unitSelector);
    controls->addWidget(rearmBox);
    controls->addStretch(1);
    controls->addWidget(fullScreenButton);
    controls->addWidget(closeButton);
    layout->addLayout(controls);
    // The controls keep the desktop's own colours, legible on the dark window.
    for (QWidget* control :
         std::initializer_list<QWidget*>{unitSelector, rearmBox, fullScreenButton, closeButton}) {
        control->setPalette(QPalette());
        control->setAutoFillBackground(false);
    }
    setColours(rearmBox, kDashBackground, kDashText);
    setTabOrder(unitSelector, rearmBox);
    setTabOrder(rearmBox, fullScreenButton);
    setTabOrder(fullScreenButton, closeButton);

    if (!m_settingsFile.empty()) {
        QSettings settings(QString::fromStdString(m_settingsFile.string()), QSettings::IniFormat);
        m_restoring = true;
        unitSelector->setCurrentText(settings.value(kUnitKey, kKmh).toString() == kMph ? kMph
                                                                                       : kKmh);
        rearmBox->setChecked(settings.value(kRearmKey, false).toBool());
        restoreGeometry(settings.value(kGeometryKey).toByteArray());
        m_restoring = false;
    }
    applyOptions();

    connect(unitSelector, &QComboBox::currentTextChanged, this, [this] {
        applyOptions();
        remember();
    });
    connect(rearmBox, &QCheckBox::toggled, this, [this] {
        applyOptions();
        remember();
    });
    connect(fullScreenButton, &QPushButton::clicked, this, &DashWindow::ToggleFullScreen);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // Between readings the running clock still counts its tenths.
    m_ticker.setInterval(100);
    connect(&m_ticker, &QTimer::timeout, this, &DashWindow::refresh);
    scaleFonts();
    refresh();
}

void DashWindow::applyOptions() {
    m_state.setMph(unitSelector->currentText() == kMph);
    // Re-arm acts only while the driver sees the Dash: the main window keeps its own rules.
    m_state.setRearm(rearmBox->isChecked() && isVisible());
    refresh();
}

void DashWindow::remember() const {
    if (m_settingsFile.empty() || m_restoring) return;
    QSettings settings(QString::fromStdString(m_settingsFile.string()), QSettings::IniFormat);
    settings.setValue(kUnitKey, unitSelector->currentText());
    settings.setValue(kRearmKey, rearmBox->isChecked());
    settings.setValue(kFullScreenKey, isFullScreen());
    if (!isFullScreen()) settings.setValue(kGeometryKey, saveGeometry());
}

void DashWindow::refresh() {
    const DashState::View v = m_state.view(m_clock.tickCount());
    const QColor banner = colourOf(v.phase);
    const QColor bannerText = v.phase == DashState::Phase::ready ? QColor(0, 0, 0) : kDashText;
    setColours(bannerFrame, banner, bannerText);
    phaseWord->setText(QString::fromStdString(v.word));
    hintLine->setText(QString::fromStdString(v.hint));
    speedReadout->setText(v.speed.empty() ? QStringLiteral("\u2013")
                                          : QString::fromStdString(v.speed));
    speedUnit->setText(QString::fromStdString(v.unit));
    const bool sentence = v.time.empty() && !v.notTimed.empty();
    timeReadout->setText(QString::fromStdString(sentence ? v.notTimed : v.time));
    if (sentence != timeReadout->property("sentence").toBool()) {
        timeReadout->setProperty("sentence", sentence);
        scaleFonts();
    }
    timeCaption->setText(v.phase == DashState::Phase::go ? "0-100 km/h running (s)"
                                                         : "0-100 km/h (s)");
    preciseTimeLine->setText(QString::fromStdString(v.precise));
    sixtyLine->setText(QString::fromStdString(v.sixty));
    kindLine->setText(QString::fromStdString(v.kind));
    lastRunLine->setText(QString::fromStdString(v.last));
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
    fullScreenButton->setText(isFullScreen() ? "Leave full screen" : "Full screen");
    remember();
}

// The texts follow the window's height, so that full screen reads from the seat.
void DashWindow::scaleFonts() {
    const int h = height();
    setPixelSize(phaseWord, h * 11 / 100, QFont::Black);
    setPixelSize(hintLine, h * 4 / 100);
    setPixelSize(speedReadout, h * 22 / 100, QFont::Black);
    setPixelSize(timeReadout,
                 timeReadout->property("sentence").toBool() ? h * 6 / 100 : h * 22 / 100,
                 QFont::Black);
    for (QLabel* caption : {speedUnit, timeCaption, kindLine, lastRunLine})
        setPixelSize(caption, h * 4 / 100);
    setPixelSize(preciseTimeLine, h * 6 / 100, QFont::Bold);
    setPixelSize(sixtyLine, h * 6 / 100, QFont::Bold);
}

void DashWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_settingsFile.empty() && !isFullScreen()) {
        QSettings settings(QString::fromStdString(m_settingsFile.string()), QSettings::IniFormat);
        if (settings.value(kFullScreenKey, false).toBool()) {
            showFullScreen();
            fullScreenButton->setText("Leave full screen");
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
