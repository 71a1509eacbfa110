#include "ui/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMoveEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/disconnect.h"
#include "app/port_factory.h"
#include "ui/dash_window.h"
#include "ui/info_dialog.h"
#include "ui/lamp_shape.h"
#include "ui/runs_window.h"
#include "ui/slip_table.h"
#include "ui/ui_fonts.h"

namespace quarvel::ui {

namespace {

constexpr QSize kClientSize{700, 400};

const QColor kBackground(156, 201, 156);
const QColor kLampRed(249, 44, 38);
const QColor kLampYellow(250, 211, 58);
const QColor kLampGreen(62, 206, 19);
const QColor kReadoutGray(128, 128, 128);
const QColor kReadoutBlack(0, 0, 0);
// The text of a disabled control (AutoSave, the port name, Info while connected): a dark gray
// that stays legible on the window's green, about 4:1 against it, and still tells a disabled
// control from an enabled black one.
const QColor kDisabledText(80, 80, 80);

const QString kConnect = QStringLiteral("Connect");
const QString kDisconnect = QStringLiteral("Disconnect");

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, const QString& text, const QFont& font, const QRect& box) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(box);
    return label;
}

// A caption label that sizes itself to its text, keeping its top-left corner.
QLabel* makeAutoSizeLabel(QWidget* parent, const QString& text, const QFont& font, QPoint topLeft) {
    QLabel* label = makeLabel(parent, text, font, QRect(topLeft, QSize(1, 1)));
    label->adjustSize();
    return label;
}

void setAutoSizeText(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

// The big speed and time readouts: centred both ways on a transparent background.
QLabel* makeReadout(QWidget* parent, const QRect& box) {
    QFont font = fontWithCharacterHeight(arialBlackFaces(), 67, QFont::Black);
    font.setFixedPitch(true);
    QLabel* label = makeLabel(parent, "0", font, box);
    label->setAlignment(Qt::AlignCenter);
    setTextColor(label, kReadoutGray);
    return label;
}

}  // namespace

// The fixed client area: it paints the chart through the window.
class MainWindowClient final : public QWidget {
public:
    MainWindowClient(MainWindow& form) : m_form(form) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        m_form.paintClient(painter, event->rect());
    }

private:
    MainWindow& m_form;
};

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QWidget(parent),
      m_services(std::move(services)),
      m_state(std::make_unique<RunState>()),
      m_archive(m_services.valuesFile),
      m_links(m_services.links,
              LinkParts{m_services.clock, m_services.events, m_services.boxes, *this}),
      m_measurement(*m_state, m_links.Link(0), m_services.clock, *this, m_services.sound,
                    m_services.boxes, m_archive),
      m_chart(fontWithCharacterHeight(msSansSerifFaces(), 11)),
      m_dash() {
    if (!m_services.runsDirectory.empty()) {
        m_history = std::make_unique<RunHistory>(m_services.runsDirectory);
        m_archive.KeepRunsIn(m_history.get());
    }
    setWindowTitle("Quarvel - Acceleration measurement");
    setWindowIcon(QIcon(":/quarvel.png"));  // the title bar shows the program's own icon
    // A fixed dialog frame: no resizing, no minimise or maximise box, a close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    // The desktop's disabled gray is drawn for a light window colour and all but vanishes on
    // the green; the disabled check box draws its tick in the text colour on a white box.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, kDisabledText);
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     palette.color(QPalette::Active, QPalette::Base));
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(fontWithCharacterHeight(msSansSerifFaces(), 11));

    // The client area fills the window wherever the screen has room for it: the scroll area
    // has no frame, and its scroll bars show only when needed.
    scrollArea = new QScrollArea(this);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFocusPolicy(Qt::NoFocus);  // not a stop in the window's Tab order
    scrollArea->setWidgetResizable(false);
    client = new MainWindowClient(*this);
    client->setFixedSize(kClientSize);
    client->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollArea);

    createControls();
    scrollArea->setWidget(client);
    fitToScreen();

    m_chart.DrawChartGrid();
    fillPortSelector();
}

MainWindow::~MainWindow() {
    restoreCursor();
}

void MainWindow::createControls() {
    const QFont verdana = fontWithCharacterHeight(verdanaFaces(), 13);
    const QFont verdanaBold = fontWithCharacterHeight(verdanaFaces(), 13, QFont::Bold);

    chartArea = new QWidget(client);
    chartArea->setGeometry(8, 104, 681, 289);
    chartArea->setAttribute(Qt::WA_TransparentForMouseEvents);

    portCaption = makeAutoSizeLabel(client, "Port:", verdana, {496, 19});

    statusLamp = new LampShape(client);
    statusLamp->setGeometry(13, 68, 33, 25);
    statusLamp->setFillColor(kLampRed);

    speedReadout = makeReadout(client, QRect(120, -15, 137, 95));
    speedUnit = makeAutoSizeLabel(client, "km/h", verdanaBold, {172, 72});
    timeReadout = makeReadout(client, QRect(296, -15, 161, 96));
    timeUnit = makeAutoSizeLabel(client, "Sec.", verdanaBold, {361, 72});
    statusWord = makeAutoSizeLabel(client, "STOP", verdanaBold, {52, 72});
    statusText = makeLabel(client, "", verdana, QRect(496, 70, 81, 16));
    pidLine = makeLabel(client, "", verdana, QRect(584, 70, 97, 16));

    protocolLog = new QPlainTextEdit(client);
    protocolLog->setGeometry(552, 112, 97, 177);
    protocolLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    protocolLog->setReadOnly(true);
    protocolLog->hide();

    connectButton = new QPushButton(kConnect, client);
    connectButton->setGeometry(16, 6, 75, 25);
    connectButton->setDefault(true);
    connect(connectButton, &QPushButton::clicked, this, &MainWindow::connectClick);

    portSelector = new QComboBox(client);
    portSelector->setGeometry(536, 16, 73, 21);
    portSelector->setEditable(true);  // a port name may be typed, e.g. /dev/rfcomm0
    portSelector->setInsertPolicy(QComboBox::NoInsert);
    portSelector->setDuplicatesEnabled(true);
    // Enter in the selector's edit field connects at once. Left to itself, the field's inline
    // completion takes the first Enter after the text was selected (as tabbing in selects
    // it) to accept the completion.
    portSelector->lineEdit()->installEventFilter(this);
    // A long name such as /dev/serial/by-id/... is cut off in the narrow selector: its tool
    // tip shows the whole name.
    connect(portSelector, &QComboBox::currentTextChanged, portSelector,
            [this](const QString& text) { portSelector->setToolTip(text); });

    infoButton = new QPushButton("Info", client);
    infoButton->setGeometry(624, 14, 57, 25);
    connect(infoButton, &QPushButton::clicked, this, &MainWindow::infoClick);

    autoSaveBox = new QCheckBox("AutoSave", client);
    autoSaveBox->setFont(verdana);
    autoSaveBox->setGeometry(498, 48, 89, 17);
    autoSaveBox->setChecked(true);

    resetButton = new QPushButton("Reset", client);
    resetButton->setGeometry(16, 38, 75, 25);
    resetButton->setEnabled(false);
    connect(resetButton, &QPushButton::clicked, this, &MainWindow::resetClick);

    // The adapter on the chosen port, with its caption, under the chart's right end beside
    // Runs...: the only line of the window with room for both. The user's choice decides how
    // the port is spoken to; it is remembered for each port that connected.
    adapterSelector = new QComboBox(client);
    adapterSelector->setGeometry(472, 381, 129, 18);
    adapterCaption = makeAutoSizeLabel(client, "Adapter:", verdana, {0, 383});
    adapterCaption->move(adapterSelector->x() - 6 - adapterCaption->width(), adapterCaption->y());
    adapterCaption->setBuddy(adapterSelector);
    for (std::size_t i = 0; i < m_links.size(); ++i)
        adapterSelector->addItem(QString::fromStdString(m_links.Kind(i).caption));
    adapterSelector->setCurrentIndex(0);
    adapterSelector->setAccessibleName(QStringLiteral("Adapter:"));
    adapterSelector->setToolTip(QStringLiteral("Adapter: what is plugged into the port"));
    connect(adapterSelector, &QComboBox::activated, this,
            [this] { m_adapterChosen[QString::fromStdString(PortName())] = chosenLink(); });
    // A port picked from the list brings its adapter; a name being typed keeps the choice
    // (each keystroke is a partial name), except that a network address is an ELM327.
    connect(portSelector, &QComboBox::currentIndexChanged, this, [this] { recallAdapter(); });
    connect(portSelector, &QComboBox::editTextChanged, this,
            [this] { chooseNetworkLinkForNetworkName(); });

    // Under the time readout, labelled and in bold to be read at a glance: the precise time
    // of the last run. As wide as the gap between the speed's caption and AutoSave allows.
    preciseTimeLine =
        makeLabel(client, "", fontWithCharacterHeight(verdanaFaces(), 11, QFont::Bold),
                  QRect(262, 86, 232, 14));
    preciseTimeLine->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Under Info: the Dash, the driver's view of the run.
    dashButton = new QPushButton("Dash...", client);
    dashButton->setGeometry(624, 44, 57, 22);
    connect(dashButton, &QPushButton::clicked, this, &MainWindow::dashClick);

    // Below the chart's right end, clear of every other control: the kept runs.
    runsButton = new QPushButton("Runs...", client);
    runsButton->setGeometry(606, 381, 75, 18);
    connect(runsButton, &QPushButton::clicked, this, &MainWindow::runsClick);

    // Outside a dialog Qt presses a focused button on Enter only when asked to.
    for (QPushButton* button : {connectButton, infoButton, resetButton, runsButton, dashButton})
        button->setAutoDefault(true);

    // The design's names of the window and its controls, by which a person or a script that
    // knows the design finds each one (QObject::findChild, accessibility tools).
    setObjectName(QStringLiteral("Form1"));
    const std::pair<QWidget*, const char*> designNames[] = {{chartArea, "PaintBox1"},
                                                            {portCaption, "Label1"},
                                                            {statusLamp, "Shape1"},
                                                            {speedReadout, "Label2"},
                                                            {speedUnit, "Label3"},
                                                            {timeReadout, "Label4"},
                                                            {timeUnit, "Label5"},
                                                            {statusWord, "Label6"},
                                                            {statusText, "Label7"},
                                                            {pidLine, "Label8"},
                                                            {protocolLog, "Memo1"},
                                                            {connectButton, "Button1"},
                                                            {portSelector, "ComboBox1"},
                                                            {infoButton, "Button2"},
                                                            {autoSaveBox, "CheckBox1"},
                                                            {resetButton, "Button3"},
                                                            {adapterSelector, "ComboBox2"},
                                                            {adapterCaption, "AdapterLabel"},
                                                            {preciseTimeLine, "PreciseLabel"},
                                                            {runsButton, "RunsButton"},
                                                            {dashButton, "DashButton"}};
    for (const auto& [control, name] : designNames) control->setObjectName(QLatin1String(name));

    // The adapter box follows the port it belongs to.
    setTabOrder(connectButton, protocolLog);
    setTabOrder(protocolLog, portSelector);
    setTabOrder(portSelector, adapterSelector);
    setTabOrder(adapterSelector, infoButton);
    setTabOrder(infoButton, runsButton);
    setTabOrder(runsButton, dashButton);
    setTabOrder(dashButton, autoSaveBox);
    setTabOrder(autoSaveBox, resetButton);
    connectButton->setFocus();
}

void MainWindow::fillPortSelector() {
    std::vector<std::string> found;
    std::string discoveryError;
    bool discovered = true;
    try {
        m_services.listPorts(found);
    } catch (const std::exception& error) {
        // The ports found so far stay in the list; nothing is selected.
        discovered = false;
        discoveryError = error.what();
    }
    for (const std::string& name : found) portSelector->addItem(QString::fromStdString(name));
    portSelector->addItem(kDemoPortName);
    fitPortListToEntries();
    // The first entry shows in the selector: the first port found, or the demo car on a
    // machine without a cable. After a failed discovery nothing is selected.
    portSelector->setCurrentIndex(discovered ? 0 : -1);
    recallAdapter();
    if (!discovered) m_services.boxes.showMessage("Error", discoveryError);
}

std::size_t MainWindow::chosenLink() const {
    return static_cast<std::size_t>(std::max(adapterSelector->currentIndex(), 0));
}

// The settings key of a port's adapter. Port names hold slashes (/dev/rfcomm0), which the
// settings would read as groups: the name is written in URL-safe base64.
QString MainWindow::adapterKey() const {
    const QByteArray name = QString::fromStdString(PortName()).toUtf8();
    return "adapter/" + QString::fromLatin1(name.toBase64(QByteArray::Base64UrlEncoding));
}

void MainWindow::recallAdapter() {
    const QString name = QString::fromStdString(PortName());
    std::size_t chosen = 0;
    if (m_adapterChosen.contains(name)) {
        chosen = m_adapterChosen.value(name);
    } else if (!m_services.settingsFile.empty()) {
        QSettings settings(QString::fromStdString(m_services.settingsFile.string()),
                           QSettings::IniFormat);
        const std::string value = settings.value(adapterKey()).toString().toStdString();
        chosen = m_links.FindSettingsValue(value).value_or(0);
    }
    adapterSelector->setCurrentIndex(static_cast<int>(chosen));
    chooseNetworkLinkForNetworkName();
}

// A network address reaches only the link made for it (the ELM327 adapter): another link would
// have the name opened as a device.
void MainWindow::chooseNetworkLinkForNetworkName() {
    if (!isNetworkAddress(PortName())) return;
    if (const auto row = m_links.NetworkLink())
        adapterSelector->setCurrentIndex(static_cast<int>(*row));
}

void MainWindow::rememberAdapter() {
    if (m_services.settingsFile.empty() || PortName().empty()) return;
    QSettings settings(QString::fromStdString(m_services.settingsFile.string()),
                       QSettings::IniFormat);
    settings.setValue(adapterKey(),
                      QString::fromStdString(m_links.Kind(chosenLink()).settingsValue));
}

// The drop-down list is as wide as its longest entry, so that a long port name shows whole;
// the selector itself keeps its size.
void MainWindow::fitPortListToEntries() {
    QAbstractItemView* list = portSelector->view();
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < portSelector->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(portSelector->itemText(i)));
    // Room for the entry's margins, the list's frame and a scroll bar.
    const int margins =
        2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) +
        2 * list->frameWidth() + 16 +
        list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(std::max(portSelector->width(), widest + margins));
}

void MainWindow::connectClick() {
    if (connectButton->text() == kDisconnect) {
        disconnectBranch();
        return;
    }
    if (m_connectionRunning) {
        // The connection that was just asked to end is still finishing its last pass: run
        // the new one after it, not inside it.
        m_connectHeld = true;
        return;
    }
    runConnections();
}

void MainWindow::runConnections() {
    do {
        m_connectHeld = false;
        chooseNetworkLinkForNetworkName();
        showConnecting();
        m_connectionRunning = true;
        m_portRefused = false;
        m_runningLink = chosenLink();
        m_measurement.SetLink(m_links.Link(m_runningLink));
        // The runs index lists each run's slip with the settings of the Runs window.
        m_measurement.SetSlipSettings(LoadSlipSettings(m_services.settingsFile));
        m_measurement.RunMeasurement();
        m_connectionRunning = false;
        m_dash.disconnected();
        refreshDash();
        if (!m_portRefused) rememberAdapter();
        // A connection that the user ended while the K-line was being woken never shows the
        // Connected look, which is where the wait cursor normally goes.
        restoreCursor();
    } while (m_connectHeld && !m_closeRequested);
    m_connectHeld = false;
    if (m_closeRequested) close();
}

void MainWindow::showConnecting() {
    m_chart.DrawChartGrid();
    client->update(SpeedChart::kBackground);
    connectButton->setText(kDisconnect);
    statusLamp->setFillColor(kLampYellow);
    setAutoSizeText(statusWord, "WAIT");
    statusText->setText("Init.");
    pidLine->clear();  // the mask belongs to the connection that showed it
    speedReadout->setText("0");
    timeReadout->setText("0");
    preciseTimeLine->clear();
    autoSaveBox->setEnabled(false);
    infoButton->setEnabled(false);
    portSelector->setEnabled(false);
    adapterSelector->setEnabled(false);
    setWaitCursor();
}

void MainWindow::disconnectBranch() {
    Disconnect(*this, m_links.Port(m_runningLink), *this);
}

void MainWindow::infoClick() {
    if (m_infoDialog) m_infoDialog->exec();
}

void MainWindow::runsClick() {
    if (!m_runs) return;
    m_runs->show();
    m_runs->Reload();
    m_runs->raise();
    m_runs->activateWindow();
}

void MainWindow::dashClick() {
    if (!m_dashWindow) return;
    m_dashWindow->show();
    m_dashWindow->raise();
    m_dashWindow->activateWindow();
}

void MainWindow::resetClick() {
    m_chart.DrawChartGrid();
    client->update(SpeedChart::kBackground);
    speedReadout->setText("0");
    timeReadout->setText("0");
    preciseTimeLine->clear();
    setTextColor(timeReadout, kReadoutGray);
    m_state->reset();
    m_dash.reset();
    refreshDash();
}

void MainWindow::paintChart(QPainter& painter, const QRect& area) {
    m_chart.Paint(painter, area);
}

std::string MainWindow::PortName() const {
    // The name the selector shows is the port, whether picked from the list or typed (e.g.
    // /dev/rfcomm0). A blank selector names no port, even when a list entry was picked
    // before the text was deleted: the user no longer sees that entry.
    return portSelector->currentText().trimmed().toStdString();
}

bool MainWindow::AutoSave() const {
    return autoSaveBox->isChecked();
}

bool MainWindow::DisconnectRequested() const {
    return connectButton->text() == kConnect;
}

std::string MainWindow::DecimalSeparator() const {
    return QLocale().decimalPoint().toStdString();
}

std::string MainWindow::AdapterName() const {
    return adapterSelector->currentText().toStdString();
}

void MainWindow::ShowBlocked() {
    m_portRefused = true;
    restoreCursor();
}

void MainWindow::ShowConnected() {
    statusLamp->setFillColor(kLampGreen);
    setAutoSizeText(statusWord, "GO");
    statusText->setText("Connected.");
    setTextColor(speedReadout, kReadoutBlack);
    resetButton->setEnabled(true);
    resetButton->setFocus();
    restoreCursor();
    m_dash.setDecimalSeparator(DecimalSeparator());
    m_dash.connected();
    refreshDash();
}

void MainWindow::ShowPidLine(const std::string& text) {
    pidLine->setText(QString::fromStdString(text));
}

void MainWindow::ShowSpeed(const std::string& text) {
    speedReadout->setText(QString::fromStdString(text));
}

void MainWindow::ShowTime(const std::string& text) {
    setTextColor(timeReadout, kReadoutBlack);
    timeReadout->setText(QString::fromStdString(text));
}

void MainWindow::ShowStatus(const std::string& text) {
    statusText->setText(QString::fromStdString(text));
}

void MainWindow::ShowPreciseTime(const std::string& text) {
    preciseTimeLine->setText(QString::fromStdString(text));
}

void MainWindow::ShowReading(int kmh, std::uint32_t tick, const RunClock& clock) {
    if (m_dash.reading(kmh, tick, clock)) {
        // As a Reset click would come: between two passes, while the link waits.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_connectionRunning && resetButton->isEnabled()) resetClick();
            },
            Qt::QueuedConnection);
    }
    refreshDash();
}

void MainWindow::RunSettled(const RunFacts& facts, bool /*shown*/) {
    m_dash.settled(facts);
    refreshDash();
}

void MainWindow::refreshDash() {
    if (m_dashWindow) m_dashWindow->Refresh();
}

void MainWindow::PlotSample(const TSample& sample) {
    client->update(m_chart.PlotSample(sample));
}

void MainWindow::ShowDisconnected() {
    statusLamp->setFillColor(kLampRed);
    setAutoSizeText(statusWord, "STOP");
    statusText->clear();
    pidLine->clear();
    connectButton->setText(kConnect);
    setTextColor(speedReadout, kReadoutGray);
    setTextColor(timeReadout, kReadoutGray);
    infoButton->setEnabled(true);
    portSelector->setEnabled(true);
    adapterSelector->setEnabled(true);
    autoSaveBox->setEnabled(true);
    resetButton->setEnabled(false);
    restoreCursor();
    m_dash.disconnected();
    refreshDash();
}

void MainWindow::RunsChanged() {
    if (m_runs && m_runs->isVisible()) m_runs->Reload();
}

void MainWindow::appendLine(const std::string& line) {
    protocolLog->appendPlainText(QString::fromStdString(line));
}

void MainWindow::paintClient(QPainter& painter, const QRect& area) {
    // At the resolution of the screen the window is on now (it may have moved to one with
    // another scale since the last paint).
    m_chart.SetDevicePixelRatio(client->devicePixelRatioF());
    paintChart(painter, area);
}

void MainWindow::fitInto(QSize room) {
    // Each scroll bar takes room from the other direction, so a bar for one may call for the
    // other.
    const int bar =
        scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea);
    bool across = kClientSize.width() > room.width();
    bool down = kClientSize.height() + (across ? bar : 0) > room.height();
    across = kClientSize.width() + (down ? bar : 0) > room.width();
    down = kClientSize.height() + (across ? bar : 0) > room.height();
    const QSize wanted(kClientSize.width() + (down ? bar : 0),
                       kClientSize.height() + (across ? bar : 0));
    // Never so small that a scroll bar has no room to work.
    const QSize least(4 * bar, 4 * bar);
    setFixedSize(wanted.boundedTo(room).expandedTo(least));
    scrollArea->setHorizontalScrollBarPolicy(across ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(down ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void MainWindow::fitToScreen() {
    const QScreen* screen = this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // The frame the desktop puts around the window, once it has; before that, room for a
    // title bar and thin borders.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull()) {
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        frame = QMargins(border, title, border, border);
    } else {
        m_fittedToFrame = frame;
    }
    fitInto(free.size().shrunkBy(frame));
    // Before it is shown, centred in the free area; afterwards where it is. Either way moved
    // only as far as needed to lie within the free area, frame and all (a window's position
    // is that of its frame).
    const QSize outer = size().grownBy(frame);
    QPoint at = isVisible() ? pos() : free.center() - rect().center();
    at.setX(std::max(std::min(at.x(), free.right() + 1 - outer.width()), free.left()));
    at.setY(std::max(std::min(at.y(), free.bottom() + 1 - outer.height()), free.top()));
    if (at != pos()) move(at);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The desktop framed the window (or framed it anew): fitted again with its real frame.
    if (const QWindow* window = windowHandle();
        window && !window->frameMargins().isNull() && window->frameMargins() != m_fittedToFrame)
        fitToScreen();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_watchingScreen || !windowHandle()) return;
    // Another screen may have another size and another scale: the window is fitted to it,
    // and the chart drawn at its resolution.
    m_watchingScreen = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] {
        fitToScreen();
        client->update();
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_connectionRunning) {
        event->accept();
        // The program's other windows go with the main window, and so the program ends.
        if (m_runs) m_runs->close();
        if (m_dashWindow) m_dashWindow->close();
        return;
    }
    // Closing during a connection ends it as Disconnect does; the window closes once the
    // connection has closed the port and the Connect click has returned.
    event->ignore();
    m_closeRequested = true;
    m_connectHeld = false;
    if (connectButton->text() == kDisconnect) disconnectBranch();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == portSelector->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (connectButton->isEnabled()) connectButton->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter presses the default button Connect/Disconnect, unless a focused button took the
    // key itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (connectButton->isEnabled()) connectButton->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::setWaitCursor() {
    if (m_waitCursor) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_waitCursor = true;
}

void MainWindow::restoreCursor() {
    if (!m_waitCursor) return;
    QApplication::restoreOverrideCursor();
    m_waitCursor = false;
}

}  // namespace quarvel::ui
