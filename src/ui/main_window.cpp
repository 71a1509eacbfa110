#include "ui/main_window.h"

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
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "ui/dash_window.h"
#include "ui/info_dialog.h"
#include "ui/lamp_shape.h"
#include "ui/log_window.h"
#include "ui/main_window_look.h"
#include "ui/runs_window.h"
#include "ui/slip_table.h"
#include "ui/ui_fonts.h"

namespace quarvel::ui {

using namespace main_window_look;

MainWindow::MainWindow(MainWindowServices services, QWidget* parent)
    : QWidget(parent),
      m_services(std::move(services)),
      m_connection(Connection::Parts{
          .clock = m_services.clock,
          .links = m_services.links,
          .valuesFile = m_services.valuesFile,
          .runsDirectory = m_services.runsDirectory,
          .logsDirectory = m_services.logsDirectory,
          .view = ConnectionView{
              .window = *this,
              .log = [this](const std::string& line) { appendLine(line); },
              .boxes = m_services.boxes,
              .sound = m_services.sound,
              .resetTaken = [this] { resetTaken(); },
              .ended = [this](bool portRefused) { connectionEnded(portRefused); },
          },
          .post = [this](std::function<void()> call) { postToWindow(std::move(call)); },
          .windowEvents = m_services.events,
      }),
      m_adapters(m_connection.links(), m_services.settingsFile),
      m_chart(fontWithCharacterHeight(msSansSerifFaces(), 11)),
      m_logWindow(std::make_unique<LogWindow>()) {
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
    setFont(windowFont());

    // The client area fills the window wherever the screen has room for it: the scroll area
    // has no frame, and its scroll bars show only when needed.
    scrollArea = new QScrollArea(this);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFocusPolicy(Qt::NoFocus);  // not a stop in the window's Tab order
    scrollArea->setWidgetResizable(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scrollArea);

    createControls();
    scrollArea->setWidget(client);
    m_fitter = std::make_unique<WindowFitter>(*this, *scrollArea, kClientSize);
    m_fitter->fitToScreen();

    m_chart.DrawChartGrid();
    fillPortSelector();
}

MainWindow::~MainWindow() {
    restoreCursor();
}

// The connection's messages, queued to this window's thread (and dropped with the window).
// Where the connection runs on this thread it delivers them itself, at once.
void MainWindow::postToWindow(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

std::size_t MainWindow::chosenLink() const {
    return static_cast<std::size_t>(std::max(adapterSelector->currentIndex(), 0));
}

void MainWindow::recallAdapter() {
    adapterSelector->setCurrentIndex(static_cast<int>(m_adapters.recall(PortName())));
}

void MainWindow::chooseNetworkLinkForNetworkName() {
    adapterSelector->setCurrentIndex(
        static_cast<int>(m_adapters.forName(PortName(), chosenLink())));
}

void MainWindow::connectClick() {
    if (connectButton->text() == kDisconnect) {
        if (m_connection.running()) {
            askToDisconnect();
        } else {
            ShowDisconnected();
        }
        return;
    }
    if (m_connection.running()) {
        // The connection that was just asked to end is still finishing its last pass: the new
        // one starts after it.
        m_connectHeld = true;
        return;
    }
    startConnection();
}

// The connection takes the request between two bytes; the window shows the Disconnected look
// at once, and what the connection still had on its way to the window cannot take it back.
void MainWindow::askToDisconnect() {
    m_disconnectAsked = true;
    m_connection.requestDisconnect();
    ShowDisconnected();
}

void MainWindow::startConnection() {
    m_connectHeld = false;
    m_disconnectAsked = false;
    chooseNetworkLinkForNetworkName();
    showConnecting();
    m_running = ConnectionChoice{
        .portName = PortName(),
        .link = chosenLink(),
        .autoSave = AutoSave(),
        .decimalSeparator = DecimalSeparator(),
        // The runs index lists each run's slip with the settings of the Runs window.
        .slip = loadSlipSettings(m_services.settingsFile),
    };
    m_connection.start(m_running);
}

void MainWindow::connectionEnded(bool portRefused) {
    m_dash.disconnected();
    refreshDash();
    if (!portRefused) m_adapters.remember(m_running.portName, m_running.link);
    // A connection that the user ended while the K-line was being woken never shows the
    // Connected look, which is where the wait cursor normally goes.
    restoreCursor();
    if (m_closeRequested) {
        m_connectHeld = false;
        close();
        return;
    }
    if (m_connectHeld) startConnection();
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
    m_dash.connecting();
    refreshDash();
}

void MainWindow::setInfoDialog(InfoDialog* form2) {
    m_infoDialog = form2;
    if (m_infoDialog) m_infoDialog->setShowLog([this] { logClick(); });
}

void MainWindow::infoClick() {
    if (m_infoDialog) m_infoDialog->exec();
}

void MainWindow::logClick() {
    m_logWindow->show();
    m_logWindow->raise();
    m_logWindow->activateWindow();
}

void MainWindow::runsClick() {
    if (!m_runs) return;
    m_runs->show();
    m_runs->reload();
    m_runs->raise();
    m_runs->activateWindow();
}

void MainWindow::dashClick() {
    if (m_dashWindow) m_dashWindow->showBeside(*this);
}

// The window clears the run's views at once, and again when the connection has taken the
// Reset (see resetTaken), so that nothing of the run before it stays.
void MainWindow::resetClick() {
    // Without a running connection the clock is cleared at once, and resetTaken() comes once.
    if (m_connection.running()) resetTaken();
    m_connection.requestReset();
}

void MainWindow::resetTaken() {
    m_chart.DrawChartGrid();
    client->update(SpeedChart::kBackground);
    speedReadout->setText("0");
    timeReadout->setText("0");
    preciseTimeLine->clear();
    setTextColor(timeReadout, kReadoutGray);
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

std::string MainWindow::DecimalSeparator() const {
    return QLocale().decimalPoint().toStdString();
}

std::string MainWindow::AdapterName() const {
    return adapterSelector->currentText().toStdString();
}

// The port was refused ("Com-Port blocked", in a box of its own): nothing runs, so the window
// is back in its Connect look at once, ready for another port or adapter.
void MainWindow::ShowBlocked() {
    ShowDisconnected();
}

void MainWindow::ShowConnected() {
    if (m_disconnectAsked) return;  // on its way before the Disconnect was taken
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
    if (m_disconnectAsked) return;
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
    if (m_disconnectAsked) return;
    statusText->setText(QString::fromStdString(text));
}

void MainWindow::ShowPreciseTime(const std::string& text) {
    preciseTimeLine->setText(QString::fromStdString(text));
}

void MainWindow::ShowReading(int kmh, std::uint32_t tick, const RunClock& clock) {
    // The re-arm asks for a Reset as a click does; the connection takes it between bytes.
    if (m_dash.reading(kmh, tick, clock) && m_connection.running() && resetButton->isEnabled())
        resetClick();
    refreshDash();
}

void MainWindow::RunSettled(const RunFacts& facts, bool /*shown*/) {
    m_dash.settled(facts);
    refreshDash();
}

void MainWindow::RunEndedShort(const ShortRun& run) {
    m_dash.endedShort(run);
    refreshDash();
}

void MainWindow::refreshDash() {
    if (m_dashWindow) m_dashWindow->refresh();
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

void MainWindow::ShowLinkLost(const std::string& why) {
    m_dash.linkLost(why);  // first: the Disconnected look then keeps the Dash's last speed
    ShowDisconnected();
    statusText->setText("Link lost.");
}

void MainWindow::RunsChanged(const RunRecord& run) {
    if (m_runs && m_runs->isVisible()) m_runs->putRun(run);
}

void MainWindow::appendLine(const std::string& line) {
    const QString text = QString::fromStdString(line);
    protocolLog->appendPlainText(text);
    m_logWindow->appendLine(text);
}

void MainWindow::paintClient(QPainter& painter, const QRect& area) {
    // At the resolution of the screen the window is on now (it may have moved to one with
    // another scale since the last paint).
    m_chart.SetDevicePixelRatio(client->devicePixelRatioF());
    paintChart(painter, area);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (m_fitter) m_fitter->moved();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_watchingScreen || !windowHandle()) return;
    // Another screen may have another size and another scale: the window is fitted to it,
    // and the chart drawn at its resolution.
    m_watchingScreen = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] {
        m_fitter->fitToScreen();
        client->update();
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_connection.running()) {
        event->accept();
        // The program's other windows go with the main window, and so the program ends.
        if (m_runs) m_runs->close();
        if (m_dashWindow) m_dashWindow->close();
        m_logWindow->close();
        return;
    }
    // Closing during a connection ends it as Disconnect does; the window closes once the
    // connection has closed the port and ended.
    event->ignore();
    m_closeRequested = true;
    m_connectHeld = false;
    askToDisconnect();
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
