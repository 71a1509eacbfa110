/*
 * Draws the run's state and turns the controls into options on the shared DashState. Each refresh
 * takes one view of that state, fills the labels and sets a one-shot timer for the next tenth,
 * whose timeout calls refresh again. Text is sized in two steps: scaleFonts stores a full font on
 * each label from the window's height, then fitText shrinks it to the label's width, so the labels
 * and their full fonts must exist before the first refresh. Options are written when they change,
 * when full screen is toggled and when the window hides.
 */
#include "ui/dash_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "run/units.h"
#include "ui/qt_path.h"
#include "ui/ui_fonts.h"
#include "ui/window_fitter.h"

namespace quarvel::ui {

namespace {

// These names are the selector's items, the values stored under kUnitKey and what applyOptions
// compares with, so changing one also changes how an existing settings file is read.
const QString kKmh = QString::fromLatin1(kKmhName);
const QString kMph = QString::fromLatin1(kMphName);
const QString kUnitKey = QStringLiteral("dash/speedUnit");
const QString kRearmKey = QStringLiteral("dash/rearm");
const QString kFullScreenKey = QStringLiteral("dash/fullScreen");
const QString kGeometryKey = QStringLiteral("dash/geometry");

const QColor kDashBackground(17, 17, 17);
const QColor kDashText(255, 255, 255);
const QColor kDimText(190, 190, 190);
const QColor kStaleText(120, 120, 120);  // a speed that is no longer read

// A line of text whose width the layout gives (by the columns' stretch, whatever its text):
// the font is fitted to that width, never the width to the text.
QLabel* makeText(QWidget* parent, const char* name, Qt::Alignment alignment) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The background shows only on a widget that fills itself, as the window and the banner do; on the
// labels just the text colour takes effect.
void setColours(QWidget* widget, const QColor& background, const QColor& text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

QFont fontOfHeight(int pixels, QFont::Weight weight = QFont::Normal) {
    // The floor matters in a low window: at a height of 240 a caption of 4 percent would be 9
    // pixels high and is raised to 11.
    return fontWithCharacterHeight(arialBlackFaces(), std::max(11, pixels), weight);
}

}  // namespace

QColor DashWindow::colourOf(DashState::Phase phase) {
    // Without a default case, a compiler that checks switches can point out a phase added without
    // a colour. The return after the switch covers a value outside the enumerators with the gray
    // of offline.
    switch (phase) {
        case DashState::Phase::offline:
            return {97, 97, 97};
        case DashState::Phase::connecting:
            return {69, 90, 100};
        case DashState::Phase::standStill:
            return {198, 40, 40};
        case DashState::Phase::ready:
            return {255, 179, 0};
        case DashState::Phase::go:
            return {46, 160, 50};
        case DashState::Phase::result:
            return {21, 101, 192};
        case DashState::Phase::linkLost:
            return {191, 54, 12};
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
    resize(kPreferredSize);

    auto* layout = new QVBoxLayout(this);

    bannerFrame = new QFrame(this);
    bannerFrame->setObjectName("bannerFrame");
    bannerFrame->setAutoFillBackground(true);
    auto* banner = new QVBoxLayout(bannerFrame);
    phaseWord = makeText(bannerFrame, "phaseWord", Qt::AlignCenter);
    hintLine = makeText(bannerFrame, "hintLine", Qt::AlignCenter);
    banner->addWidget(phaseWord);
    banner->addWidget(hintLine);
    layout->addWidget(bannerFrame);

    auto* readouts = new QGridLayout;
    speedReadout = makeText(this, "speedReadout", Qt::AlignCenter);
    speedUnit = makeText(this, "speedUnit", Qt::AlignHCenter | Qt::AlignTop);
    timeReadout = makeText(this, "timeReadout", Qt::AlignCenter);
    timeCaption = makeText(this, "timeCaption", Qt::AlignHCenter | Qt::AlignTop);
    kindLine = makeText(this, "kindLine", Qt::AlignHCenter | Qt::AlignTop);
    preciseTimeLine = makeText(this, "preciseTimeLine", Qt::AlignHCenter | Qt::AlignTop);
    sixtyLine = makeText(this, "sixtyLine", Qt::AlignHCenter | Qt::AlignTop);
    lastRunLine = makeText(this, "lastRunLine", Qt::AlignHCenter | Qt::AlignTop);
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
    // As the labels' own widths are ignored, the stretch divides the row: two fifths for the speed
    // and three fifths for the time, whose label may also have to hold a sentence.
    readouts->setColumnStretch(0, 2);
    readouts->setColumnStretch(1, 3);
    readouts->setRowStretch(0, 1);
    layout->addLayout(readouts, 1);

    auto* controls = new QHBoxLayout;
    unitSelector = new QComboBox(this);
    unitSelector->setObjectName("unitSelector");
    unitSelector->addItems({kKmh, kMph});
    unitSelector->setAccessibleName("Speed unit");
    rearmBox = new QCheckBox("Re-arm by itself", this);
    rearmBox->setToolTip(
        "Once a run has finished and the car has stood for a second, the next "
        "launch is timed as after a Reset");
    rearmBox->setObjectName("rearmBox");
    fullScreenButton = new QPushButton("Full screen", this);
    fullScreenButton->setObjectName("fullScreenButton");
    closeButton = new QPushButton("Close", this);
    closeButton->setObjectName("closeButton");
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
    // The caption of the check box lies directly on the dark window, so it needs light text, set
    // after the loop has replaced its palette.
    setColours(rearmBox, kDashBackground, kDashText);
    setTabOrder(unitSelector, rearmBox);
    setTabOrder(rearmBox, fullScreenButton);
    setTabOrder(fullScreenButton, closeButton);

    // A new label belongs in this list and in scaleFonts. Without the filter it would not refit
    // when only its width changes; without a fullFont property fitText would start from a default
    // font.
    for (QLabel* label : {phaseWord, hintLine, speedReadout, timeReadout, speedUnit, timeCaption,
                          kindLine, lastRunLine, preciseTimeLine, sixtyLine})
        label->installEventFilter(this);
    scaleFonts();

    if (!m_settingsFile.empty()) {
        QSettings settings(qStringOf(m_settingsFile), QSettings::IniFormat);
        // While this is set remember returns at once, so half-restored values cannot reach the
        // file. The option handlers are connected further down, so setting the controls here does
        // not run them; the applyOptions call below passes the result on.
        m_restoring = true;
        unitSelector->setCurrentText(settings.value(kUnitKey, kKmh).toString() == kMph ? kMph
                                                                                       : kKmh);
        rearmBox->setChecked(settings.value(kRearmKey, false).toBool());
        // False when there is no usable stored geometry, which leaves the first showBeside free to
        // choose the place.
        m_placed = restoreGeometry(settings.value(kGeometryKey).toByteArray());
        m_restoring = false;
    }
    fitToScreen();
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
    // Between readings the running clock still counts its tenths: the ticker is set for the
    // moment the next one is due (see refresh), to the millisecond.
    m_ticker.setSingleShot(true);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &DashWindow::refresh);
    refresh();
}

// Passes both options on, then redraws. Visibility is part of the second, so showEvent and
// hideEvent call this too: with the box ticked, closing the Dash passes false and opening it again
// passes true.
void DashWindow::applyOptions() {
    m_state.setMph(unitSelector->currentText() == kMph);
    // Re-arm acts only while the driver sees the Dash: the main window keeps its own rules.
    m_state.setRearm(rearmBox->isChecked() && isVisible());
    refresh();
}

void DashWindow::remember() const {
    if (m_settingsFile.empty() || m_restoring) return;
    QSettings settings(qStringOf(m_settingsFile), QSettings::IniFormat);
    settings.setValue(kUnitKey, unitSelector->currentText());
    settings.setValue(kRearmKey, rearmBox->isChecked());
    settings.setValue(kFullScreenKey, isFullScreen());
    // In full screen the geometry key keeps its earlier value, so the place of the normal window
    // is not lost.
    if (!isFullScreen()) settings.setValue(kGeometryKey, saveGeometry());
}

void DashWindow::refresh() {
    // Read once, so that the view and the ticker's due moment below count from the same tick.
    const std::uint32_t now = m_clock.tickCount();
    const DashState::View v = m_state.view(now);
    const QColor banner = colourOf(v.phase);
    // Amber is the light one among the banner colours, so Ready takes black text where the other
    // phases take white.
    const QColor bannerText = v.phase == DashState::Phase::ready ? QColor(0, 0, 0) : kDashText;
    setColours(bannerFrame, banner, bannerText);
    fitText(phaseWord, QString::fromStdString(v.word));
    fitText(hintLine, QString::fromStdString(v.hint));
    fitText(speedReadout,
            v.speed.empty() ? QStringLiteral("\u2013") : QString::fromStdString(v.speed));
    setColours(speedReadout, kDashBackground, v.speedStale ? kStaleText : kDashText);
    fitText(speedUnit, QString::fromStdString(v.unit));
    // A reason for not timing needs a much smaller font than a time: at a height of 480, 28 pixels
    // against 105. The fonts are rescaled only when the label switches between the two, not on
    // every tenth.
    const bool sentence = v.time.empty() && !v.notTimed.empty();
    if (sentence != timeReadout->property("sentence").toBool()) {
        timeReadout->setProperty("sentence", sentence);
        scaleFonts();
    }
    fitText(timeReadout, QString::fromStdString(sentence ? v.notTimed : v.time));
    fitText(timeCaption,
            v.phase == DashState::Phase::go ? "0-100 km/h running (s)" : "0-100 km/h (s)");
    fitText(preciseTimeLine, QString::fromStdString(v.precise));
    fitText(sixtyLine, QString::fromStdString(v.sixty));
    fitText(kindLine, QString::fromStdString(v.kind));
    fitText(lastRunLine, QString::fromStdString(v.last));
    // A hidden Dash does not tick; showEvent refreshes through applyOptions and so starts the
    // ticker again.
    if (v.nextTenthInMs > 0 && isVisible()) {
        // At tick 5000 with 40 ms to go, the due tick is 5040. The sum is unsigned and wraps to a
        // small number at the top of the tick range, as a 32-bit count does.
        m_tickerDue = now + static_cast<std::uint32_t>(v.nextTenthInMs);
        m_ticker.start(v.nextTenthInMs);
    } else {
        m_tickerDue.reset();
        m_ticker.stop();
    }
}

// The label shows `text` in the largest font up to its full size (see scaleFonts) that fits
// the label's width.
void DashWindow::fitText(QLabel* label, const QString& text) {
    const QFont full = label->property("fullFont").value<QFont>();
    const QFont fitted = fontFittingWidth(full, text, label->contentsRect().width(), label);
    // A new font can make the layout resize the label, which leads back here through eventFilter.
    // Setting only what differs lets that second pass end without another change.
    if (fitted != label->font()) label->setFont(fitted);
    if (text != label->text()) label->setText(text);
}

void DashWindow::showBeside(const QWidget& other) {
    // Worked out before show(), which changes isVisible. An open Dash is only raised, and one that
    // already has a place keeps it.
    const bool placing = !isVisible() && !isFullScreen() && !m_placed;
    const QMargins guessed = frameOf(*this);
    if (placing) placeBesideOf(other);
    m_placed = true;
    show();
    raise();
    activateWindow();
    // Placed with a guess at the desktop's frame: again with the frame it drew.
    if (placing && frameOf(*this) != guessed) placeBesideOf(other);
}

void DashWindow::placeBesideOf(const QWidget& other) {
    QScreen* screen = other.screen();
    if (!screen) return;
    const QMargins frame = frameOf(*this);
    const std::optional<QRect> place =
        placeBeside(screen->availableGeometry(), other.frameGeometry(), kPreferredSize,
                    minimumSize().expandedTo(minimumSizeHint()), frame);
    if (!place) {
        fitToScreen();
        return;
    }
    // The screen is set before the size and place, which are meant for the screen of the other
    // window.
    if (!windowHandle() || windowHandle()->screen() != screen) setScreen(screen);
    // The place includes the frame, while resize takes the client size and move the frame's
    // corner. With margins of 8 at the sides and bottom and 32 on top, a place of 816 by 520 gives
    // a client of 800 by 480.
    resize(place->size().shrunkBy(frame));
    move(place->topLeft());
}

// Within the free area of its screen, frame and all: no larger than that area, moved only as
// far as needed.
void DashWindow::fitToScreen() {
    if (isFullScreen()) return;
    const QScreen* shownOn = screen();
    if (!shownOn) return;
    const QRect free = shownOn->availableGeometry();
    const QMargins frame = frameOf(*this);
    const QSize room = free.size().shrunkBy(frame);
    // Cut to the room, then raised to the minimum as far as the room allows: with room for 784 by
    // 440, a size of 800 by 480 becomes 784 by 440.
    const QSize fitted = size().boundedTo(room).expandedTo(minimumSize().boundedTo(room));
    if (fitted != size()) resize(fitted);
    // size() is read again because the resize may have changed it, and the frame is added because
    // pos() is the corner of the frame.
    const QPoint at = keptWithin(free, size().grownBy(frame), pos());
    if (at != pos()) move(at);
}

void DashWindow::ToggleFullScreen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
    // Both steps read the state after the switch: the button names the next action and the file
    // gets the new mode.
    fullScreenButton->setText(isFullScreen() ? "Leave full screen" : "Full screen");
    remember();
}

// The texts follow the window's height, so that full screen reads from the seat; each is then
// made smaller where its label is too narrow for it (see fitText).
void DashWindow::scaleFonts() {
    // Whole-number percentages, multiplied before dividing because 11 / 100 alone would be 0. A
    // height of 480 gives 52 pixels for the phase word, 105 for the speed and 19 for the captions.
    const int h = height();
    const auto full = [](QLabel* label, int pixels, QFont::Weight weight = QFont::Normal) {
        label->setProperty("fullFont", fontOfHeight(pixels, weight));
    };
    full(phaseWord, h * 11 / 100, QFont::Black);
    full(hintLine, h * 4 / 100);
    full(speedReadout, h * 22 / 100, QFont::Black);
    full(timeReadout, timeReadout->property("sentence").toBool() ? h * 6 / 100 : h * 22 / 100,
         QFont::Black);
    for (QLabel* caption : {speedUnit, timeCaption, kindLine, lastRunLine})
        full(caption, h * 4 / 100);
    full(preciseTimeLine, h * 6 / 100, QFont::Bold);
    full(sixtyLine, h * 6 / 100, QFont::Bold);
    // Storing the property changes nothing on screen, so each label refits the text it already
    // shows.
    for (QLabel* label : {phaseWord, hintLine, speedReadout, timeReadout, speedUnit, timeCaption,
                          kindLine, lastRunLine, preciseTimeLine, sixtyLine})
        fitText(label, label->text());
}

void DashWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitToScreen();
    // Applied on show, as showFullScreen in the constructor would make the window appear at once.
    // The button is set by hand because ToggleFullScreen, which normally does it, is not used
    // here.
    if (!m_settingsFile.empty() && !isFullScreen()) {
        QSettings settings(qStringOf(m_settingsFile), QSettings::IniFormat);
        if (settings.value(kFullScreenKey, false).toBool()) {
            showFullScreen();
            fullScreenButton->setText("Leave full screen");
        }
    }
    applyOptions();
}

void DashWindow::hideEvent(QHideEvent* event) {
    // Moving or resizing the window writes nothing by itself; its last place is stored here.
    remember();
    QWidget::hideEvent(event);
    applyOptions();
}

void DashWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scaleFonts();
}

// A label that the layout has made wider or narrower fits its text again.
bool DashWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        if (auto* label = qobject_cast<QLabel*>(watched)) fitText(label, label->text());
    // The filter only listens: the event goes on, so the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void DashWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F11) {
        ToggleFullScreen();
        return;
    }
    // One step per press: the first Escape leaves full screen, the next closes the window.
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
