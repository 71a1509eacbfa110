#include "ui/iso.h"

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

#include "app/disconnect.h"
#include "app/port_factory.h"
#include "ui/dash_window.h"
#include "ui/lamp_shape.h"
#include "ui/runs_window.h"
#include "ui/slip_table.h"
#include "ui/ui_fonts.h"
#include "ui/unit2.h"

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
class Form1Client final : public QWidget {
public:
    Form1Client(TForm1& form) : m_form(form) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        m_form.paintClient(painter, event->rect());
    }

private:
    TForm1& m_form;
};

TForm1::TForm1(Form1Services services, QWidget* parent)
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
    ScrollArea = new QScrollArea(this);
    ScrollArea->setFrameShape(QFrame::NoFrame);
    ScrollArea->setFocusPolicy(Qt::NoFocus);  // not a stop in the window's Tab order
    ScrollArea->setWidgetResizable(false);
    Client = new Form1Client(*this);
    Client->setFixedSize(kClientSize);
    Client->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScrollArea);

    createControls();
    ScrollArea->setWidget(Client);
    fitToScreen();

    m_chart.DrawChartGrid();
    FormCreate();
}

TForm1::~TForm1() {
    restoreCursor();
}

void TForm1::createControls() {
    const QFont verdana = fontWithCharacterHeight(verdanaFaces(), 13);
    const QFont verdanaBold = fontWithCharacterHeight(verdanaFaces(), 13, QFont::Bold);

    PaintBox1 = new QWidget(Client);
    PaintBox1->setGeometry(8, 104, 681, 289);
    PaintBox1->setAttribute(Qt::WA_TransparentForMouseEvents);

    Label1 = makeAutoSizeLabel(Client, "Port:", verdana, {496, 19});

    Shape1 = new LampShape(Client);
    Shape1->setGeometry(13, 68, 33, 25);
    Shape1->setFillColor(kLampRed);

    Label2 = makeReadout(Client, QRect(120, -15, 137, 95));
    Label3 = makeAutoSizeLabel(Client, "km/h", verdanaBold, {172, 72});
    Label4 = makeReadout(Client, QRect(296, -15, 161, 96));
    Label5 = makeAutoSizeLabel(Client, "Sec.", verdanaBold, {361, 72});
    Label6 = makeAutoSizeLabel(Client, "STOP", verdanaBold, {52, 72});
    Label7 = makeLabel(Client, "", verdana, QRect(496, 70, 81, 16));
    Label8 = makeLabel(Client, "", verdana, QRect(584, 70, 97, 16));

    Memo1 = new QPlainTextEdit(Client);
    Memo1->setGeometry(552, 112, 97, 177);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setReadOnly(true);
    Memo1->hide();

    Button1 = new QPushButton(kConnect, Client);
    Button1->setGeometry(16, 6, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    ComboBox1 = new QComboBox(Client);
    ComboBox1->setGeometry(536, 16, 73, 21);
    ComboBox1->setEditable(true);  // a port name may be typed, e.g. /dev/rfcomm0
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setDuplicatesEnabled(true);
    // Enter in the selector's edit field connects at once. Left to itself, the field's inline
    // completion takes the first Enter after the text was selected (as tabbing in selects
    // it) to accept the completion.
    ComboBox1->lineEdit()->installEventFilter(this);
    // A long name such as /dev/serial/by-id/... is cut off in the narrow selector: its tool
    // tip shows the whole name.
    connect(ComboBox1, &QComboBox::currentTextChanged, ComboBox1,
            [this](const QString& text) { ComboBox1->setToolTip(text); });

    Button2 = new QPushButton("Info", Client);
    Button2->setGeometry(624, 14, 57, 25);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

    CheckBox1 = new QCheckBox("AutoSave", Client);
    CheckBox1->setFont(verdana);
    CheckBox1->setGeometry(498, 48, 89, 17);
    CheckBox1->setChecked(true);

    Button3 = new QPushButton("Reset", Client);
    Button3->setGeometry(16, 38, 75, 25);
    Button3->setEnabled(false);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);

    // The adapter on the chosen port, with its caption, under the chart's right end beside
    // Runs...: the only line of the window with room for both. The user's choice decides how
    // the port is spoken to; it is remembered for each port that connected.
    ComboBox2 = new QComboBox(Client);
    ComboBox2->setGeometry(472, 381, 129, 18);
    AdapterLabel = makeAutoSizeLabel(Client, "Adapter:", verdana, {0, 383});
    AdapterLabel->move(ComboBox2->x() - 6 - AdapterLabel->width(), AdapterLabel->y());
    AdapterLabel->setBuddy(ComboBox2);
    for (std::size_t i = 0; i < m_links.size(); ++i)
        ComboBox2->addItem(QString::fromStdString(m_links.Kind(i).caption));
    ComboBox2->setCurrentIndex(0);
    ComboBox2->setAccessibleName(QStringLiteral("Adapter:"));
    ComboBox2->setToolTip(QStringLiteral("Adapter: what is plugged into the port"));
    connect(ComboBox2, &QComboBox::activated, this,
            [this] { m_adapterChosen[QString::fromStdString(PortName())] = ChosenLink(); });
    // A port picked from the list brings its adapter; a name being typed keeps the choice
    // (each keystroke is a partial name), except that a network address is an ELM327.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { recallAdapter(); });
    connect(ComboBox1, &QComboBox::editTextChanged, this,
            [this] { chooseNetworkLinkForNetworkName(); });

    // Under the time readout, labelled and in bold to be read at a glance: the precise time
    // of the last run. As wide as the gap between the speed's caption and AutoSave allows.
    PreciseLabel = makeLabel(Client, "", fontWithCharacterHeight(verdanaFaces(), 11, QFont::Bold),
                             QRect(262, 86, 232, 14));
    PreciseLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Under Info: the Dash, the driver's view of the run.
    DashButton = new QPushButton("Dash...", Client);
    DashButton->setGeometry(624, 44, 57, 22);
    connect(DashButton, &QPushButton::clicked, this, &TForm1::DashClick);

    // Below the chart's right end, clear of every other control: the kept runs.
    RunsButton = new QPushButton("Runs...", Client);
    RunsButton->setGeometry(606, 381, 75, 18);
    connect(RunsButton, &QPushButton::clicked, this, &TForm1::RunsClick);

    // Outside a dialog Qt presses a focused button on Enter only when asked to.
    for (QPushButton* button : {Button1, Button2, Button3, RunsButton, DashButton})
        button->setAutoDefault(true);

    // The adapter box follows the port it belongs to.
    setTabOrder(Button1, Memo1);
    setTabOrder(Memo1, ComboBox1);
    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, Button2);
    setTabOrder(Button2, RunsButton);
    setTabOrder(RunsButton, DashButton);
    setTabOrder(DashButton, CheckBox1);
    setTabOrder(CheckBox1, Button3);
    Button1->setFocus();
}

void TForm1::FormCreate() {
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
    for (const std::string& name : found) ComboBox1->addItem(QString::fromStdString(name));
    ComboBox1->addItem(kDemoPortName);
    fitPortListToEntries();
    // The first entry shows in the selector: the first port found, or the demo car on a
    // machine without a cable. After a failed discovery nothing is selected.
    ComboBox1->setCurrentIndex(discovered ? 0 : -1);
    recallAdapter();
    if (!discovered) m_services.boxes.showMessage("Error", discoveryError);
}

std::size_t TForm1::ChosenLink() const {
    return static_cast<std::size_t>(std::max(ComboBox2->currentIndex(), 0));
}

// The settings key of a port's adapter. Port names hold slashes (/dev/rfcomm0), which the
// settings would read as groups: the name is written in URL-safe base64.
QString TForm1::adapterKey() const {
    const QByteArray name = QString::fromStdString(PortName()).toUtf8();
    return "adapter/" + QString::fromLatin1(name.toBase64(QByteArray::Base64UrlEncoding));
}

void TForm1::recallAdapter() {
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
    ComboBox2->setCurrentIndex(static_cast<int>(chosen));
    chooseNetworkLinkForNetworkName();
}

// A network address reaches only the link made for it (the ELM327 adapter): another link would
// have the name opened as a device.
void TForm1::chooseNetworkLinkForNetworkName() {
    if (!isNetworkAddress(PortName())) return;
    if (const auto row = m_links.NetworkLink()) ComboBox2->setCurrentIndex(static_cast<int>(*row));
}

void TForm1::rememberAdapter() {
    if (m_services.settingsFile.empty() || PortName().empty()) return;
    QSettings settings(QString::fromStdString(m_services.settingsFile.string()),
                       QSettings::IniFormat);
    settings.setValue(adapterKey(),
                      QString::fromStdString(m_links.Kind(ChosenLink()).settingsValue));
}

// The drop-down list is as wide as its longest entry, so that a long port name shows whole;
// the selector itself keeps its size.
void TForm1::fitPortListToEntries() {
    QAbstractItemView* list = ComboBox1->view();
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < ComboBox1->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(ComboBox1->itemText(i)));
    // Room for the entry's margins, the list's frame and a scroll bar.
    const int margins =
        2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) +
        2 * list->frameWidth() + 16 +
        list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(std::max(ComboBox1->width(), widest + margins));
}

void TForm1::Button1Click() {
    if (Button1->text() == kDisconnect) {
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

void TForm1::runConnections() {
    do {
        m_connectHeld = false;
        chooseNetworkLinkForNetworkName();
        showConnecting();
        m_connectionRunning = true;
        m_portRefused = false;
        m_runningLink = ChosenLink();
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

void TForm1::showConnecting() {
    m_chart.DrawChartGrid();
    Client->update(SpeedChart::kBackground);
    Button1->setText(kDisconnect);
    Shape1->setFillColor(kLampYellow);
    setAutoSizeText(Label6, "WAIT");
    Label7->setText("Init.");
    Label8->clear();  // the mask belongs to the connection that showed it
    Label2->setText("0");
    Label4->setText("0");
    PreciseLabel->clear();
    CheckBox1->setEnabled(false);
    Button2->setEnabled(false);
    ComboBox1->setEnabled(false);
    ComboBox2->setEnabled(false);
    setWaitCursor();
}

void TForm1::disconnectBranch() {
    Disconnect(*this, m_links.Port(m_runningLink), *this);
}

void TForm1::Button2Click() {
    if (m_form2) m_form2->exec();
}

void TForm1::RunsClick() {
    if (!m_runs) return;
    m_runs->show();
    m_runs->Reload();
    m_runs->raise();
    m_runs->activateWindow();
}

void TForm1::DashClick() {
    if (!m_dashWindow) return;
    m_dashWindow->show();
    m_dashWindow->raise();
    m_dashWindow->activateWindow();
}

void TForm1::Button3Click() {
    m_chart.DrawChartGrid();
    Client->update(SpeedChart::kBackground);
    Label2->setText("0");
    Label4->setText("0");
    PreciseLabel->clear();
    setTextColor(Label4, kReadoutGray);
    m_state->reset();
    m_dash.reset();
    refreshDash();
}

void TForm1::PaintBox1Paint(QPainter& painter, const QRect& area) {
    m_chart.Paint(painter, area);
}

std::string TForm1::PortName() const {
    // The name the selector shows is the port, whether picked from the list or typed (e.g.
    // /dev/rfcomm0). A blank selector names no port, even when a list entry was picked
    // before the text was deleted: the user no longer sees that entry.
    return ComboBox1->currentText().trimmed().toStdString();
}

bool TForm1::AutoSave() const {
    return CheckBox1->isChecked();
}

bool TForm1::DisconnectRequested() const {
    return Button1->text() == kConnect;
}

std::string TForm1::DecimalSeparator() const {
    return QLocale().decimalPoint().toStdString();
}

std::string TForm1::AdapterName() const {
    return ComboBox2->currentText().toStdString();
}

void TForm1::ShowBlocked() {
    m_portRefused = true;
    restoreCursor();
}

void TForm1::ShowConnected() {
    Shape1->setFillColor(kLampGreen);
    setAutoSizeText(Label6, "GO");
    Label7->setText("Connected.");
    setTextColor(Label2, kReadoutBlack);
    Button3->setEnabled(true);
    Button3->setFocus();
    restoreCursor();
    m_dash.setDecimalSeparator(DecimalSeparator());
    m_dash.connected();
    refreshDash();
}

void TForm1::ShowPidLine(const std::string& text) {
    Label8->setText(QString::fromStdString(text));
}

void TForm1::ShowSpeed(const std::string& text) {
    Label2->setText(QString::fromStdString(text));
}

void TForm1::ShowTime(const std::string& text) {
    setTextColor(Label4, kReadoutBlack);
    Label4->setText(QString::fromStdString(text));
}

void TForm1::ShowStatus(const std::string& text) {
    Label7->setText(QString::fromStdString(text));
}

void TForm1::ShowPreciseTime(const std::string& text) {
    PreciseLabel->setText(QString::fromStdString(text));
}

void TForm1::ShowReading(int kmh, std::uint32_t tick, const RunClock& clock) {
    if (m_dash.reading(kmh, tick, clock)) {
        // As a Reset click would come: between two passes, while the link waits.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_connectionRunning && Button3->isEnabled()) Button3Click();
            },
            Qt::QueuedConnection);
    }
    refreshDash();
}

void TForm1::RunSettled(const RunFacts& facts, bool /*shown*/) {
    m_dash.settled(facts);
    refreshDash();
}

void TForm1::refreshDash() {
    if (m_dashWindow) m_dashWindow->Refresh();
}

void TForm1::PlotSample(const TSample& sample) {
    Client->update(m_chart.PlotSample(sample));
}

void TForm1::ShowDisconnected() {
    Shape1->setFillColor(kLampRed);
    setAutoSizeText(Label6, "STOP");
    Label7->clear();
    Label8->clear();
    Button1->setText(kConnect);
    setTextColor(Label2, kReadoutGray);
    setTextColor(Label4, kReadoutGray);
    Button2->setEnabled(true);
    ComboBox1->setEnabled(true);
    ComboBox2->setEnabled(true);
    CheckBox1->setEnabled(true);
    Button3->setEnabled(false);
    restoreCursor();
    m_dash.disconnected();
    refreshDash();
}

void TForm1::RunsChanged() {
    if (m_runs && m_runs->isVisible()) m_runs->Reload();
}

void TForm1::appendLine(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(line));
}

void TForm1::paintClient(QPainter& painter, const QRect& area) {
    // At the resolution of the screen the window is on now (it may have moved to one with
    // another scale since the last paint).
    m_chart.SetDevicePixelRatio(Client->devicePixelRatioF());
    PaintBox1Paint(painter, area);
}

void TForm1::FitInto(QSize room) {
    // Each scroll bar takes room from the other direction, so a bar for one may call for the
    // other.
    const int bar =
        ScrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollArea);
    bool across = kClientSize.width() > room.width();
    bool down = kClientSize.height() + (across ? bar : 0) > room.height();
    across = kClientSize.width() + (down ? bar : 0) > room.width();
    down = kClientSize.height() + (across ? bar : 0) > room.height();
    const QSize wanted(kClientSize.width() + (down ? bar : 0),
                       kClientSize.height() + (across ? bar : 0));
    // Never so small that a scroll bar has no room to work.
    const QSize least(4 * bar, 4 * bar);
    setFixedSize(wanted.boundedTo(room).expandedTo(least));
    ScrollArea->setHorizontalScrollBarPolicy(across ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    ScrollArea->setVerticalScrollBarPolicy(down ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TForm1::fitToScreen() {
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
    FitInto(free.size().shrunkBy(frame));
    // Before it is shown, centred in the free area; afterwards where it is. Either way moved
    // only as far as needed to lie within the free area, frame and all (a window's position
    // is that of its frame).
    const QSize outer = size().grownBy(frame);
    QPoint at = isVisible() ? pos() : free.center() - rect().center();
    at.setX(std::max(std::min(at.x(), free.right() + 1 - outer.width()), free.left()));
    at.setY(std::max(std::min(at.y(), free.bottom() + 1 - outer.height()), free.top()));
    if (at != pos()) move(at);
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The desktop framed the window (or framed it anew): fitted again with its real frame.
    if (const QWindow* window = windowHandle();
        window && !window->frameMargins().isNull() && window->frameMargins() != m_fittedToFrame)
        fitToScreen();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_watchingScreen || !windowHandle()) return;
    // Another screen may have another size and another scale: the window is fitted to it,
    // and the chart drawn at its resolution.
    m_watchingScreen = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] {
        fitToScreen();
        Client->update();
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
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
    if (Button1->text() == kDisconnect) disconnectBranch();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ComboBox1->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (Button1->isEnabled()) Button1->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Enter presses the default button Connect/Disconnect, unless a focused button took the
    // key itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (Button1->isEnabled()) Button1->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::setWaitCursor() {
    if (m_waitCursor) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_waitCursor = true;
}

void TForm1::restoreCursor() {
    if (!m_waitCursor) return;
    QApplication::restoreOverrideCursor();
    m_waitCursor = false;
}

}  // namespace quarvel::ui
