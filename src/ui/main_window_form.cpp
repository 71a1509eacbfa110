#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <exception>
#include <utility>

#include "app/port_factory.h"
#include "ui/lamp_shape.h"
#include "ui/main_window.h"
#include "ui/main_window_look.h"
#include "ui/ui_fonts.h"

// The main window's fixed form: its controls at their places on the client area of 700 x 400
// pixels, their fonts and colours, their design names and the tab order; the port list filled
// once at creation.
namespace quarvel::ui {

using namespace main_window_look;

namespace {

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

void MainWindow::createControls() {
    // The client area, which paints the chart through the window; the controls lie on it.
    client = new MainWindowClient(*this);
    client->setFixedSize(kClientSize);
    client->setAutoFillBackground(true);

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
    // The status text has the whole width from the port's caption to the window's right
    // margin, room for the longest status ("No answer for 3 s...") at any scale; the unit's
    // PID mask, for those who look for it, is in smaller letters under it, over the chart.
    statusText = makeLabel(client, "", verdana, QRect(496, 70, 185, 16));
    pidLine =
        makeLabel(client, "", fontWithCharacterHeight(verdanaFaces(), 11), QRect(496, 86, 185, 14));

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
    for (const LinkKind& link : m_connection.links())
        adapterSelector->addItem(QString::fromStdString(link.caption));
    adapterSelector->setCurrentIndex(0);
    adapterSelector->setAccessibleName(QStringLiteral("Adapter:"));
    adapterSelector->setToolTip(QStringLiteral("Adapter: what is plugged into the port"));
    connect(adapterSelector, &QComboBox::activated, this,
            [this] { m_adapters.chose(PortName(), chosenLink()); });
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

    // Left of the adapter's caption, as it shows the dialogue with the adapter: the Log window.
    logButton = new QPushButton("Log...", client);
    logButton->setGeometry(adapterCaption->x() - 8 - 75, 381, 75, 18);
    connect(logButton, &QPushButton::clicked, this, &MainWindow::logClick);

    // Outside a dialog Qt presses a focused button on Enter only when asked to.
    for (QPushButton* button :
         {connectButton, infoButton, resetButton, runsButton, dashButton, logButton})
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
                                                            {dashButton, "DashButton"},
                                                            {logButton, "LogButton"}};
    for (const auto& [control, name] : designNames) control->setObjectName(QLatin1String(name));

    // The adapter box follows the port it belongs to.
    setTabOrder(connectButton, protocolLog);
    setTabOrder(protocolLog, portSelector);
    setTabOrder(portSelector, adapterSelector);
    setTabOrder(adapterSelector, infoButton);
    setTabOrder(infoButton, runsButton);
    setTabOrder(runsButton, logButton);
    setTabOrder(logButton, dashButton);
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

}  // namespace quarvel::ui
