#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "archive/connection_log_file.h"
#include "archive/runs_index.h"
#include "borrowed_port.h"
#include "colour_contrast.h"
#include "link_rows.h"
#include "platform/virtual_clock.h"
#include "qt_scripted_pump.h"
#include "recorders.h"
#include "simcar/simulated_car.h"
#include "temporary_directory.h"
#include "ui/info_dialog.h"
#include "ui/lamp_shape.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_message_boxes.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;
using test::QtScriptedPump;

const QColor kRed(249, 44, 38);
const QColor kYellow(250, 211, 58);
const QColor kGreen(62, 206, 19);
const QColor kGray(128, 128, 128);
const QColor kBlack(0, 0, 0);

// A port the system refuses, as a device without permission.
class RefusedPort final : public SerialPort {
public:
    OpenResult open(const std::string&, int) override {
        return OpenResult::failure("Permission denied: you must belong to the group dialout.");
    }
    void close() override {}
    bool isOpen() const override { return false; }
    void setLineLow(bool) override {}
    void writeByte(std::uint8_t) override {}
    int inputAvailable() override { return 0; }
    std::uint8_t readByte() override { return 0; }
    void clearInput() override {}
    void waitForInput(Clock::TimePoint) override {}
    bool lineLost() const override { return false; }
};

Clock::TimePoint at(Clock::Duration sinceStart) {
    return Clock::TimePoint{} + sinceStart;
}

// The car stands until 10 s, then gains 12 km/h per second (100 km/h at 18.33 s) up to
// 110 km/h. The connection made at 0 s has its link up at about 7 s.
double rampSpeed(Clock::TimePoint t) {
    const double seconds = std::chrono::duration<double>(t - at(10s)).count();
    return seconds <= 0 ? 0.0 : std::min(110.0, 12.0 * seconds);
}

QColor textColor(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

// What a look shows, beyond the readouts' texts.
struct Look {
    const char* name;
    QString caption;
    QColor lamp;
    QString word;
    QString status;
    QColor speedColor;
    QColor timeColor;
    bool setupEnabled;  // selector, AutoSave, Info
    bool resetEnabled;
    std::optional<Qt::CursorShape> cursor;  // the application's override cursor, if any
};

const Look kDisconnectedLook{"Disconnected", "Connect", kRed, "STOP", "",
                             kGray,          kGray,     true, false,  std::nullopt};
const Look kLinkLostLook{"Link lost", "Connect", kRed, "STOP", "Link lost.",
                         kGray,       kGray,     true, false,  std::nullopt};
const Look kConnectingLook{"Connecting", "Disconnect", kYellow, "WAIT", "Init.",
                           kGray,        kGray,        false,   false,  Qt::WaitCursor};
const Look kConnectedLook{"Connected", "Disconnect", kGreen, "GO", "Connected.",
                          kBlack,      kGray,        false,  true, std::nullopt};

void expectLook(const MainWindow& form, const Look& look) {
    SCOPED_TRACE(look.name);
    EXPECT_EQ(form.connectButton->text(), look.caption);
    EXPECT_TRUE(form.connectButton->isEnabled());
    EXPECT_EQ(form.statusLamp->fillColor(), look.lamp);
    EXPECT_EQ(form.statusWord->text(), look.word);
    EXPECT_EQ(form.statusText->text(), look.status);
    EXPECT_EQ(textColor(form.speedReadout), look.speedColor);
    EXPECT_EQ(textColor(form.timeReadout), look.timeColor);
    EXPECT_EQ(form.portSelector->isEnabled(), look.setupEnabled);
    EXPECT_EQ(form.autoSaveBox->isEnabled(), look.setupEnabled);
    EXPECT_EQ(form.infoButton->isEnabled(), look.setupEnabled);
    EXPECT_EQ(form.resetButton->isEnabled(), look.resetEnabled);
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (look.cursor) {
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->shape(), *look.cursor);
    } else {
        EXPECT_EQ(cursor, nullptr) << "cursor shape " << (cursor ? int(cursor->shape()) : -1);
    }
}

// The highest contrast any pixel of `area` in `image` has against `background`.
double strongestContrast(const QImage& image, const QRect& area, const QColor& background) {
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(QColor(image.pixel(x, y)), background));
    return best;
}

bool isBlackAt(const QImage& image, QPoint p) {
    return (image.pixel(p) & 0xFFFFFF) == 0;
}

int logCount(const MainWindow& form, const QString& line) {
    return int(form.protocolLog->toPlainText().split('\n').count(line));
}

class MainWindowTest : public ::testing::Test {
protected:
    struct PortOpen {
        std::string name;
        int pumpDepth;  // 0: opened outside every wait of an earlier connection
    };

    MainWindowTest() : car(clock) { car.scenario().speed = rampSpeed; }

    // The window with the recording boxes, or with the given ones.
    void makeForm(MessageBoxes* withBoxes = nullptr) {
        form = std::make_unique<MainWindow>(MainWindowServices{
            .clock = clock,
            .events = &pump,
            .sound = sound,
            .boxes = withBoxes ? *withBoxes : boxes,
            .links =
                test::linksOver(clock, [this](const std::string& name) { return openPort(name); }),
            .listPorts = [this](std::vector<std::string>& list) { listPorts(list); },
            .valuesFile = dir / "measured_values.txt",
            .runsDirectory = runsDirectory,
            .logsDirectory = logsDirectory,
        });
        form->show();
        QCoreApplication::processEvents();
        // Whatever a test scripts, a connection that still runs late is ended (and the test
        // fails), so that a fault cannot hang the test program.
        pump.at(at(300s), [this] {
            if (form->connectionRunning() && form->connectButton->text() == "Disconnect") {
                ADD_FAILURE() << "the connection was still running at 300 s";
                form->connectButton->click();
            }
        });
    }

    std::unique_ptr<SerialPort> openPort(const std::string& name) {
        opens.push_back({name, pump.depth()});
        if (name == "Demo") return BorrowedPort::of(car);
        return std::make_unique<RefusedPort>();
    }

    void listPorts(std::vector<std::string>& list) {
        for (const auto& name : machinePorts) list.push_back(name);
        if (discoveryError) throw std::runtime_error(*discoveryError);
    }

    void selectPort(const QString& name) {
        form->portSelector->setCurrentIndex(form->portSelector->findText(name));
        ASSERT_EQ(form->portSelector->currentText(), name);
    }

    // The client points of the samples plotted in the run that just finished: the entries
    // before the finish sample (the first one of 100 km/h or more).
    std::vector<QPoint> plottedPoints() const {
        std::vector<QPoint> points;
        for (const TSample& s : form->runState().Samples) {
            if (s.Speed >= 100 || (s.Time == 0 && s.Speed == 0 && !points.empty())) break;
            points.push_back(SpeedChart::SamplePoint(s));
        }
        return points;
    }

    VirtualClock clock;
    QtScriptedPump pump{clock};
    test::RecordingSound sound;
    test::RecordingMessageBoxes boxes;
    SimulatedCar car;
    std::vector<std::string> machinePorts{"ttyS0", "ttyUSB0"};
    std::optional<std::string> discoveryError;
    std::vector<PortOpen> opens;
    test::TemporaryDirectory dir;         // removed after the window has gone
    std::filesystem::path runsDirectory;  // none kept unless a test names one
    std::filesystem::path logsDirectory;
    std::unique_ptr<MainWindow> form;
};

TEST_F(MainWindowTest, StartsInTheDisconnectedLookWithItsDesign) {
    makeForm();
    EXPECT_EQ(form->windowTitle(), "Quarvel - Acceleration measurement");
    EXPECT_EQ(form->size(), QSize(700, 400));
    EXPECT_EQ(form->minimumSize(), QSize(700, 400));
    EXPECT_EQ(form->maximumSize(), QSize(700, 400));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(156, 201, 156));
    const QPoint offCentre =
        form->frameGeometry().center() - form->screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 4) << offCentre.x() << "," << offCentre.y();

    struct Placed {
        const char* name;
        const QWidget* widget;
        QRect box;
    };
    const Placed fixed[] = {
        {"PaintBox1", form->chartArea, {8, 104, 681, 289}},
        {"Shape1", form->statusLamp, {13, 68, 33, 25}},
        {"Label2", form->speedReadout, {120, -15, 137, 95}},
        {"Label4", form->timeReadout, {296, -15, 161, 96}},
        {"Label7", form->statusText, {496, 70, 185, 16}},
        {"Label8", form->pidLine, {496, 86, 185, 14}},
        {"Memo1", form->protocolLog, {552, 112, 97, 177}},
        {"Button1", form->connectButton, {16, 6, 75, 25}},
        {"ComboBox1", form->portSelector, {536, 16, 73, 21}},
        {"Button2", form->infoButton, {624, 14, 57, 25}},
        {"CheckBox1", form->autoSaveBox, {498, 48, 89, 17}},
        {"Button3", form->resetButton, {16, 38, 75, 25}},
    };
    for (const Placed& p : fixed) EXPECT_EQ(p.widget->geometry(), p.box) << p.name;
    // The captions size themselves to their texts from their top-left corners.
    const Placed autoSized[] = {{"Label1", form->portCaption, {496, 19, 0, 0}},
                                {"Label3", form->speedUnit, {172, 72, 0, 0}},
                                {"Label5", form->timeUnit, {361, 72, 0, 0}},
                                {"Label6", form->statusWord, {52, 72, 0, 0}}};
    for (const Placed& p : autoSized) {
        EXPECT_EQ(p.widget->pos(), p.box.topLeft()) << p.name;
        const auto* label = static_cast<const QLabel*>(p.widget);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << p.name;
    }

    EXPECT_EQ(form->portCaption->text(), "Port:");
    EXPECT_EQ(form->speedUnit->text(), "km/h");
    EXPECT_EQ(form->timeUnit->text(), "Sec.");
    EXPECT_EQ(form->speedReadout->text(), "0");
    EXPECT_EQ(form->timeReadout->text(), "0");
    EXPECT_EQ(form->pidLine->text(), "");
    EXPECT_EQ(form->infoButton->text(), "Info");
    EXPECT_EQ(form->resetButton->text(), "Reset");
    EXPECT_EQ(form->autoSaveBox->text(), "AutoSave");
    EXPECT_TRUE(form->autoSaveBox->isChecked());
    expectLook(*form, kDisconnectedLook);

    // The readouts are big and bold, the captions 13-pixel Verdana or its stand-in.
    for (const QLabel* readout : {form->speedReadout, form->timeReadout}) {
        EXPECT_EQ(readout->font().pixelSize(), 67);
        EXPECT_GE(QFontInfo(readout->font()).weight(), int(QFont::Bold));
        EXPECT_EQ(readout->alignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(form->speedUnit->font().pixelSize(), 13);
    EXPECT_TRUE(form->speedUnit->font().bold());
    EXPECT_FALSE(form->portCaption->font().bold());
    EXPECT_EQ(form->connectButton->font().pixelSize(), 11);

    // The hidden log and the focus order: Connect first, the log never focused.
    EXPECT_FALSE(form->protocolLog->isVisible());
    EXPECT_EQ(form->focusWidget(), form->connectButton);
    EXPECT_TRUE(form->connectButton->isDefault());
    const QWidget* expectedOrder[] = {form->portSelector, form->adapterSelector, form->infoButton,
                                      form->runsButton,   form->logButton,       form->dashButton,
                                      form->autoSaveBox,  form->resetButton};
    const QWidget* w = form->connectButton;
    for (const QWidget* next : expectedOrder) {
        do w = w->nextInFocusChain();
        while (w != next && (w == form->protocolLog || w->parentWidget() != form->client));
        EXPECT_EQ(w, next);
    }

    // The ports found, then the demo car; the first is selected.
    ASSERT_EQ(form->portSelector->count(), 3);
    EXPECT_EQ(form->portSelector->itemText(0), "ttyS0");
    EXPECT_EQ(form->portSelector->itemText(1), "ttyUSB0");
    EXPECT_EQ(form->portSelector->itemText(2), "Demo");
    EXPECT_EQ(form->PortName(), "ttyS0");
    EXPECT_TRUE(boxes.shown.empty());

    // The empty chart is on the window from the start.
    const QImage window = form->grab().toImage();
    EXPECT_TRUE(isBlackAt(window, {50, 200}));
    EXPECT_EQ(QColor(window.pixel(400, 200)), QColor(255, 251, 240));
}

// Where the screen has room the window is its client area, not moved by a pixel; on a screen
// too small for it (1280 x 1024 at twice the scale leaves about 640 x 480 points for the
// window) it stays within the room and every control can be scrolled into view whole.
TEST_F(MainWindowTest, FitsTheScreenAndScrollsWhereItIsTooSmall) {
    makeForm();
    struct Case {
        QSize room;
        bool fits;
    };
    const Case cases[] = {
        {{800, 600}, true},  {{700, 400}, true},  {{699, 400}, false},
        {{700, 399}, false}, {{640, 480}, false}, {{400, 300}, false},
    };
    QWidget* controls[] = {
        form->connectButton,  form->resetButton,     form->statusLamp,  form->speedReadout,
        form->speedUnit,      form->timeReadout,     form->timeUnit,    form->statusWord,
        form->statusText,     form->pidLine,         form->portCaption, form->portSelector,
        form->infoButton,     form->dashButton,      form->autoSaveBox, form->preciseTimeLine,
        form->adapterCaption, form->adapterSelector, form->runsButton};
    for (const Case& c : cases) {
        const std::string room =
            std::to_string(c.room.width()) + "x" + std::to_string(c.room.height());
        form->fitInto(c.room);
        QCoreApplication::processEvents();
        EXPECT_LE(form->width(), c.room.width()) << room;
        EXPECT_LE(form->height(), c.room.height()) << room;
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << room;  // a fixed frame still
        QWidget* viewport = form->scrollArea->viewport();
        if (c.fits) {
            EXPECT_EQ(form->size(), QSize(700, 400)) << room;
            EXPECT_FALSE(form->scrollArea->horizontalScrollBar()->isVisible()) << room;
            EXPECT_FALSE(form->scrollArea->verticalScrollBar()->isVisible()) << room;
            EXPECT_EQ(form->client->mapTo(form.get(), QPoint(0, 0)), QPoint(0, 0)) << room;
            EXPECT_EQ(viewport->size(), QSize(700, 400)) << room;
            continue;
        }
        // As large as the room allows, the client area scrolling inside.
        EXPECT_TRUE(form->width() == c.room.width() || form->height() == c.room.height()) << room;
        EXPECT_TRUE(form->scrollArea->horizontalScrollBar()->maximum() > 0 ||
                    form->scrollArea->verticalScrollBar()->maximum() > 0)
            << room;
        // The user sees a scroll bar for each direction the client area does not fit, and
        // none for the other.
        EXPECT_EQ(form->scrollArea->horizontalScrollBar()->isVisible(),
                  viewport->width() < form->client->width())
            << room;
        EXPECT_EQ(form->scrollArea->verticalScrollBar()->isVisible(),
                  viewport->height() < form->client->height())
            << room;
        for (QWidget* control : controls) {
            form->scrollArea->ensureWidgetVisible(control, 0, 0);
            QCoreApplication::processEvents();
            const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
            // A readout reaches above the client area: its visible part counts.
            const QRect whole = shown.intersected(
                QRect(form->client->mapTo(viewport, QPoint(0, 0)), form->client->size()));
            EXPECT_TRUE(viewport->rect().contains(whole))
                << room << " " << control->metaObject()->className() << " at " << control->x()
                << "," << control->y();
        }
        // The chart's corners too.
        for (const QPoint corner :
             {SpeedChart::kBackground.topLeft(), SpeedChart::kBackground.bottomRight()}) {
            form->scrollArea->ensureVisible(corner.x(), corner.y(), 1, 1);
            QCoreApplication::processEvents();
            EXPECT_TRUE(viewport->rect().contains(form->client->mapTo(viewport, corner))) << room;
        }
    }
    // Back on a screen with room, it is the client area again, unscrolled.
    form->fitInto({1280, 1024});
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(700, 400));
    EXPECT_EQ(form->client->mapTo(form.get(), QPoint(0, 0)), QPoint(0, 0));
}

// Tab takes the focus to a control out of view: the client area scrolls to show it.
TEST_F(MainWindowTest, TabScrollsTheFocusedControlIntoView) {
    makeForm();
    form->fitInto({400, 300});
    QApplication::setActiveWindow(form.get());
    form->connectButton->setFocus();
    QCoreApplication::processEvents();
    QWidget* viewport = form->scrollArea->viewport();
    // connectButton -> port selector -> adapter box (under the chart's right end) -> Info.
    for (const QWidget* next :
         {static_cast<QWidget*>(form->portSelector), static_cast<QWidget*>(form->adapterSelector),
          static_cast<QWidget*>(form->infoButton)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), next);
        EXPECT_TRUE(
            viewport->rect().contains(QRect(next->mapTo(viewport, QPoint(0, 0)), next->size())))
            << next->metaObject()->className();
    }
}

TEST_F(MainWindowTest, DisabledControlsStayLegibleOnTheGreen) {
    makeForm();
    const QColor green(156, 201, 156);
    QStyleOptionButton option;
    option.initFrom(form->autoSaveBox);
    option.text = form->autoSaveBox->text();
    const QStyle* style = form->autoSaveBox->style();
    const QRect caption =
        style->subElementRect(QStyle::SE_CheckBoxContents, &option, form->autoSaveBox) &
        form->autoSaveBox->rect();
    const QRect box =
        style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, form->autoSaveBox);
    const QImage enabledBox = form->autoSaveBox->grab().toImage();
    // The Connecting look disables the selector, AutoSave and Info, as the Connected one.
    form->portSelector->setEnabled(false);
    form->autoSaveBox->setEnabled(false);
    form->infoButton->setEnabled(false);

    // The colours the disabled controls draw their text in, on what they draw it on.
    const QPalette::ColorGroup off = QPalette::Disabled;
    EXPECT_GE(contrast(form->autoSaveBox->palette().color(off, QPalette::WindowText), green), 3.0);
    EXPECT_GE(contrast(form->portSelector->palette().color(off, QPalette::Text),
                       form->portSelector->palette().color(off, QPalette::Base)),
              3.0);
    EXPECT_GE(contrast(form->infoButton->palette().color(off, QPalette::ButtonText),
                       form->infoButton->palette().color(off, QPalette::Button)),
              3.0);
    // ... and still told apart from enabled text.
    EXPECT_NE(form->autoSaveBox->palette().color(off, QPalette::WindowText),
              form->autoSaveBox->palette().color(QPalette::Active, QPalette::WindowText));

    // What is drawn: the caption "AutoSave" on the green.
    const QImage ticked = form->autoSaveBox->grab().toImage();
    EXPECT_NE(ticked, enabledBox);  // it does look disabled
    EXPECT_GE(strongestContrast(ticked, caption, green), 3.0);
    // The tick: where the ticked box differs from the unticked one, it stands out from the
    // box's own colour there.
    form->autoSaveBox->setChecked(false);
    const QImage unticked = form->autoSaveBox->grab().toImage();
    form->autoSaveBox->setChecked(true);
    double tick = 1.0;
    ASSERT_FALSE(box.isEmpty());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            tick =
                std::max(tick, contrast(QColor(ticked.pixel(x, y)), QColor(unticked.pixel(x, y))));
    EXPECT_GE(tick, 3.0);
}

TEST_F(MainWindowTest, ADiscoveryErrorIsShownAndStartUpGoesOnWithNothingSelected) {
    machinePorts = {"ttyUSB0"};
    discoveryError = "Invalid data type for 'PortSubClass'";
    makeForm();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Error");
    EXPECT_EQ(boxes.shown[0].second, "Invalid data type for 'PortSubClass'");
    ASSERT_EQ(form->portSelector->count(), 2);
    EXPECT_EQ(form->portSelector->itemText(0), "ttyUSB0");
    EXPECT_EQ(form->portSelector->itemText(1), "Demo");
    EXPECT_EQ(form->portSelector->currentIndex(), -1);
    EXPECT_EQ(form->portSelector->currentText(), "");
    EXPECT_EQ(form->PortName(), "");
    expectLook(*form, kDisconnectedLook);
}

TEST_F(MainWindowTest, PortNameIsTheSelectedEntryOrTheTypedName) {
    // No port on the machine: the program opens on the demo car.
    machinePorts = {};
    makeForm();
    ASSERT_EQ(form->portSelector->count(), 1);
    EXPECT_EQ(form->portSelector->itemText(0), "Demo");
    EXPECT_EQ(form->portSelector->currentText(), "Demo");
    EXPECT_EQ(form->PortName(), "Demo");

    // With nothing selected and nothing typed the name is empty, which no port accepts.
    form->portSelector->setCurrentIndex(-1);
    form->portSelector->setEditText("");
    EXPECT_EQ(form->PortName(), "");
    form->connectButton->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, "Com-Port blocked\nNo port was named.");
    expectLook(*form, kDisconnectedLook);
    EXPECT_TRUE(opens.empty());

    machinePorts = {"ttyS0"};
    makeForm();
    selectPort("Demo");
    EXPECT_EQ(form->PortName(), "Demo");

    // A name typed into the edit field that is not in the list is the port name.
    form->portSelector->lineEdit()->clear();
    QTest::keyClicks(form->portSelector->lineEdit(), "/dev/rfcomm0");
    EXPECT_EQ(form->PortName(), "/dev/rfcomm0");
    selectPort("ttyS0");
    EXPECT_EQ(form->PortName(), "ttyS0");
    EXPECT_EQ(form->portSelector->count(), 2);  // typing adds nothing to the list

    // The typed name is what the connection opens.
    form->portSelector->setEditText("/dev/rfcomm0");
    form->connectButton->click();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].name, "/dev/rfcomm0");
}

TEST_F(MainWindowTest, ABlankSelectorIsRefusedEvenWithAnEntryPickedBefore) {
    makeForm();
    selectPort("Demo");
    // The user deletes the selector's text: the entry picked before is no longer seen.
    for (const QString blank : {"", "   "}) {
        SCOPED_TRACE(blank.size());
        boxes.shown.clear();
        form->portSelector->lineEdit()->selectAll();
        QTest::keyClick(form->portSelector->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(form->portSelector->lineEdit(), blank);
        ASSERT_EQ(form->portSelector->currentIndex(), 2);  // the list still has Demo picked
        EXPECT_EQ(form->PortName(), "");
        form->connectButton->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].first, "Error");
        EXPECT_EQ(boxes.shown[0].second, "Com-Port blocked\nNo port was named.");
        expectLook(*form, kDisconnectedLook);
    }
    EXPECT_TRUE(opens.empty());
}

TEST_F(MainWindowTest, ALongPortNameShowsWholeInTheToolTipAndTheList) {
    const QString longName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    machinePorts = {longName.toStdString(), "ttyS0"};
    makeForm();
    EXPECT_EQ(form->portSelector->geometry(), QRect(536, 16, 73, 21));  // keeps its size
    EXPECT_EQ(form->portSelector->toolTip(), longName);
    selectPort("ttyS0");
    EXPECT_EQ(form->portSelector->toolTip(), "ttyS0");
    // A typed name too.
    form->portSelector->lineEdit()->clear();
    QTest::keyClicks(form->portSelector->lineEdit(),
                     "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0");
    EXPECT_EQ(form->portSelector->toolTip(), "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0");

    // The drop-down list is wide enough for the longest entry's whole text.
    form->portSelector->showPopup();
    QCoreApplication::processEvents();
    const QAbstractItemView* list = form->portSelector->view();
    ASSERT_TRUE(list->isVisible());
    const int textWidth = QFontMetrics(list->font()).horizontalAdvance(longName);
    const QRect entry = list->visualRect(list->model()->index(0, 0));
    EXPECT_GE(entry.width(), textWidth + 4) << "text " << textWidth;
    EXPECT_GE(list->viewport()->width(), textWidth + 4);
    form->portSelector->hidePopup();
    EXPECT_EQ(form->portSelector->geometry(), QRect(536, 16, 73, 21));
}

TEST_F(MainWindowTest, AWholeDemoRunGoesThroughEveryLook) {
    makeForm();
    selectPort("Demo");
    bool sawConnecting = false, sawConnected = false, sawFinish = false;
    std::vector<QPoint> curve;
    QImage beforeRepaint;

    pump.at(at(1s), [&] {
        sawConnecting = true;
        expectLook(*form, kConnectingLook);
        EXPECT_EQ(form->speedReadout->text(), "0");
        EXPECT_EQ(form->timeReadout->text(), "0");
        EXPECT_EQ(form->pidLine->text(), "");
    });
    pump.at(at(9s), [&] {
        sawConnected = true;
        expectLook(*form, kConnectedLook);
        EXPECT_EQ(form->pidLine->text(), "PID: BE1FA813");
        EXPECT_EQ(form->focusWidget(), form->resetButton);
        EXPECT_EQ(sound.played, 1);
        EXPECT_EQ(form->speedReadout->text(), "0");
    });
    pump.at(at(15s), [&] {
        // Half way up: the speed counts, the time does not yet show.
        EXPECT_GT(form->speedReadout->text().toInt(), 30);
        EXPECT_EQ(form->timeReadout->text(), "0");
        EXPECT_EQ(textColor(form->timeReadout), kGray);
        form->repaint();  // the whole window, chart included, repainted at once
    });
    pump.at(at(20s), [&] {
        sawFinish = true;
        expectLook(*form, {"Finished", "Disconnect", kGreen, "GO", "Connected.", kBlack, kBlack,
                           false, true, std::nullopt});
        EXPECT_EQ(sound.played, 2);
        // 0-100 takes 8.33 s after the first non-zero reading (the unit truncates, so the
        // first reading of 1 km/h comes at 10.08 s); a pass lasts about 0.2 s.
        const double shown = form->timeReadout->text().toDouble();
        EXPECT_GE(shown, 8.0);
        EXPECT_LE(shown, 8.6);
        curve = plottedPoints();
        beforeRepaint = form->grab().toImage();
        form->connectButton->click();  // Disconnect
    });
    form->connectButton->click();

    EXPECT_TRUE(sawConnecting && sawConnected && sawFinish);
    expectLook(*form, kDisconnectedLook);
    EXPECT_EQ(form->pidLine->text(), "");
    EXPECT_NE(form->speedReadout->text(), "0");  // the last speed stays, in gray
    EXPECT_FALSE(form->connectionRunning());
    EXPECT_FALSE(car.isOpen());
    EXPECT_EQ(logCount(*form, "Aus"), 1);
    EXPECT_EQ(logCount(*form, "-slow-"), 1);  // the link writes its bytes to the hidden log
    EXPECT_TRUE(std::filesystem::exists(dir / "measured_values.txt"));

    // The curve is on the window, the samples before the repaint at 15 s included, and a
    // repaint after the run shows the chart as it was.
    ASSERT_GT(curve.size(), 30u);
    EXPECT_EQ(curve.front().x(), 50);
    const QImage after = form->grab().toImage();
    for (const QPoint p : curve) {
        EXPECT_TRUE(isBlackAt(beforeRepaint, p)) << p.x() << "," << p.y();
        EXPECT_TRUE(isBlackAt(after, p)) << p.x() << "," << p.y();
    }
    form->update();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->grab().toImage().copy(SpeedChart::kBackground),
              form->chart().Image().copy(SpeedChart::kBackground).convertToFormat(after.format()));
}

TEST_F(MainWindowTest, ResetClearsTheRunAndTheChartWhileConnected) {
    makeForm();
    selectPort("Demo");
    const QImage emptyGrid = form->chart().Image();
    pump.at(at(20s), [&] {
        ASSERT_EQ(textColor(form->timeReadout), kBlack) << "the run has not finished";
        ASSERT_NE(form->chart().Image(), emptyGrid);
        form->resetButton->click();
        EXPECT_EQ(form->chart().Image(), emptyGrid);
        EXPECT_EQ(form->chart().PenPosition(), QPoint(50, 350));
        EXPECT_EQ(form->speedReadout->text(), "0");
        EXPECT_EQ(form->timeReadout->text(), "0");
        EXPECT_EQ(textColor(form->timeReadout), kGray);
        EXPECT_EQ(textColor(form->speedReadout), kBlack);  // the live speed stays black
        expectLook(*form, kConnectedLook);
        // The connection takes the Reset between two bytes: the run's clock is cleared before
        // the next reading.
        pump.after(1ms, [&] {
            EXPECT_EQ(form->runState().StartTick, 0u);
            EXPECT_EQ(form->runState().StopTick, 0u);
            EXPECT_EQ(form->runState().SampleCount, 0);
            EXPECT_EQ(form->chart().Image(), emptyGrid);
        });
    });
    pump.at(at(21s), [&] {
        // The car is past 100 km/h: the next pass starts and finishes a new run at once.
        EXPECT_NE(form->runState().StartTick, 0u);
        EXPECT_EQ(form->timeReadout->text(), "0.0");
        form->connectButton->click();
    });
    form->connectButton->click();
    expectLook(*form, kDisconnectedLook);
}

// A refused port leaves nothing running: the window is back in its Connect look at once, the
// port and the adapter can be changed, and the box says why.
TEST_F(MainWindowTest, ARefusedPortReturnsToTheConnectLookWithItsBox) {
    makeForm();
    form->connectButton->click();  // ttyS0 is refused
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Error");
    EXPECT_EQ(boxes.shown[0].second,
              "Com-Port blocked\nPermission denied: you must belong to the group dialout.");
    EXPECT_FALSE(form->connectionRunning());
    expectLook(*form, kDisconnectedLook);
    EXPECT_TRUE(form->adapterSelector->isEnabled());
    EXPECT_TRUE(form->portSelector->isEditable());
    EXPECT_EQ(logCount(*form, "Aus"), 0);  // no connection was there to end

    // The next click connects again, to the port chosen now.
    selectPort("ttyUSB0");
    form->connectButton->click();
    expectLook(*form, kDisconnectedLook);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].name, "ttyUSB0");
    EXPECT_EQ(boxes.shown.size(), 2u);
}

TEST_F(MainWindowTest, DisconnectWhileConnectingEndsTheAttemptInTheDisconnectedLook) {
    makeForm();
    selectPort("Demo");
    pump.at(at(2s), [&] {
        form->connectButton->click();
        expectLook(*form, {"Disconnected, arrow", "Connect", kRed, "STOP", "", kGray, kGray, true,
                           false, std::nullopt});
    });
    form->connectButton->click();
    expectLook(*form, kDisconnectedLook);
    EXPECT_FALSE(car.isOpen());
    EXPECT_EQ(sound.played, 0);  // the Connected look never came
    EXPECT_EQ(logCount(*form, "Aus"), 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainWindowTest, DisconnectDuringTheSupportedPidRequestLeavesNoPidLine) {
    makeForm();
    selectPort("Demo");
    // The Connected look comes first, then the supported-PID request: the first wait that
    // finds "Connected." with no mask yet is the pause of that request. Look every 10 ms.
    bool clicked = false;
    for (auto t = 6'000ms; t <= 8'000ms; t += 10ms) {
        pump.at(at(t), [&] {
            if (clicked || form->statusText->text() != "Connected.") return;
            clicked = true;
            EXPECT_EQ(form->pidLine->text(), "");
            form->connectButton->click();  // Disconnect
            EXPECT_EQ(form->pidLine->text(), "");
        });
    }
    form->connectButton->click();
    ASSERT_TRUE(clicked);
    expectLook(*form, kDisconnectedLook);
    EXPECT_EQ(form->pidLine->text(), "");

    // Nor does a mask carry over into the next connection's Connecting look.
    bool looked = false;
    pump.at(clock.now() + 1s, [&] {
        looked = true;
        expectLook(*form, kConnectingLook);
        EXPECT_EQ(form->pidLine->text(), "");
        form->connectButton->click();
    });
    form->connectButton->click();
    EXPECT_TRUE(looked);
}

TEST_F(MainWindowTest, ALinkErrorLeavesTheDisconnectedLookWithTheLastReadoutsAndCurve) {
    makeForm();
    selectPort("Demo");
    car.scenario().silentFrom = at(15s);  // ignition off half way up
    form->connectButton->click();         // returns by itself

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Error");
    EXPECT_EQ(boxes.shown[0].second, "No Signal");
    expectLook(*form, kLinkLostLook);
    EXPECT_FALSE(car.isOpen());
    // Every pass with a reading stored a sample and showed its speed: the last one stays.
    const int count = form->runState().SampleCount;
    ASSERT_GT(count, 10);
    const int lastSpeed = form->runState().Samples[std::size_t(count - 1)].Speed;
    EXPECT_GT(lastSpeed, 40);
    EXPECT_EQ(form->speedReadout->text(), QString::number(lastSpeed));
    const QImage window = form->grab().toImage();
    for (int i = 0; i < count; ++i) {
        const QPoint p = SpeedChart::SamplePoint(form->runState().Samples[std::size_t(i)]);
        EXPECT_TRUE(isBlackAt(window, p)) << p.x() << "," << p.y();
    }
}

TEST_F(MainWindowTest, ClosingDuringAConnectionDisconnectsThenCloses) {
    makeForm();
    selectPort("Demo");
    pump.at(at(12s), [&] {
        EXPECT_FALSE(form->close());  // refused for now
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->connectButton->text(), "Connect");
    });
    form->connectButton->click();
    EXPECT_EQ(logCount(*form, "Aus"), 1);  // the connection took the Disconnect
    EXPECT_FALSE(form->connectionRunning());
    EXPECT_FALSE(car.isOpen());
    EXPECT_FALSE(form->isVisible());  // closed once the connection had ended
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes.shown.empty());
}

// The lines of a connection's log file, each without the time before it; the times in
// `seconds`.
QStringList logFileLines(const std::filesystem::path& file, std::vector<double>& seconds) {
    QStringList lines;
    const QString text = QString::fromStdString(test::readFileBytes(file));
    EXPECT_TRUE(text.endsWith("\r\n"));
    const QRegularExpression timed(R"(^ *(\d+\.\d{3})  (.*)$)");
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = timed.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        seconds.push_back(match.captured(1).toDouble());
        lines.append(match.captured(2));
    }
    return lines;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(directory)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The Log window shows the dialogue while the connection runs, the connection's log file
// keeps it line for line with the time since the start, and the run names that file.
TEST_F(MainWindowTest, TheLogWindowShowsTheDialogueLiveAndItsFileKeepsIt) {
    runsDirectory = dir / "runs";
    logsDirectory = dir / "logs";
    makeForm();
    selectPort("Demo");
    form->logButton->click();
    LogWindow* log = form->logWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->objectName(), "logWindow");
    EXPECT_EQ(log->text(), "");

    bool looked = false;
    pump.at(at(12s), [&] {
        looked = true;
        ASSERT_TRUE(form->connectionRunning());
        // The K-line's wake-up is in the window as it happened, exactly as the hidden log has
        // it, and in the file already.
        const QStringList shown = log->text().split('\n');
        EXPECT_EQ(shown.count("-slow-"), 1);
        EXPECT_EQ(log->text(), form->protocolLog->toPlainText());
        const auto files = filesIn(logsDirectory);
        ASSERT_EQ(files.size(), 1u);
        std::vector<double> seconds;
        EXPECT_EQ(logFileLines(files[0], seconds), shown);
        EXPECT_FALSE(shown.contains("Aus"));
    });
    pump.at(at(20s), [&] { form->connectButton->click(); });  // Disconnect after the run
    form->connectButton->click();
    ASSERT_TRUE(looked);

    const auto files = filesIn(logsDirectory);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(isConnectionLogName(name)) << name;
    EXPECT_TRUE(name.ends_with(" K-line cable.log")) << name;
    std::vector<double> seconds;
    const QStringList lines = logFileLines(files[0], seconds);
    EXPECT_EQ(lines, form->protocolLog->toPlainText().split('\n'));
    EXPECT_EQ(lines.back(), "Aus");
    EXPECT_EQ(log->text(), form->protocolLog->toPlainText());
    // The times count from the start of the connection at 0 s: the K-line's wake-up before
    // 12 s, the Disconnect at 20 s.
    ASSERT_EQ(seconds.size(), std::size_t(lines.size()));
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
    EXPECT_GE(seconds.front(), 0.0);
    EXPECT_LT(seconds[std::size_t(lines.indexOf("-slow-"))], 12.0);
    EXPECT_GE(seconds.back(), 20.0);
    EXPECT_LT(seconds.back(), 21.0);

    // The run kept in that connection names the log.
    std::vector<std::filesystem::path> runFiles;
    for (const auto& file : filesIn(runsDirectory))
        if (isRunFileName(file.filename().string())) runFiles.push_back(file);
    ASSERT_EQ(runFiles.size(), 1u);
    EXPECT_TRUE(test::readFileBytes(runFiles[0]).ends_with("\r\nlog;" + name + "\r\n"));

    // The next connection has a log of its own; the first one stays as it was.
    const std::string first = test::readFileBytes(files[0]);
    pump.at(clock.now() + 2s, [&] { form->connectButton->click(); });
    form->connectButton->click();
    EXPECT_EQ(filesIn(logsDirectory).size(), 2u);
    EXPECT_EQ(test::readFileBytes(files[0]), first);
}

TEST_F(MainWindowTest, TheInfoDialogsLogButtonClosesItAndOpensTheLogWindow) {
    makeForm();
    InfoDialog form2([](const QUrl&) { return true; }, form.get());
    form->setInfoDialog(&form2);
    EXPECT_FALSE(form2.logButton->isHidden());
    QTimer::singleShot(0, &form2, [&] { form2.logButton->click(); });
    form->infoButton->click();
    EXPECT_FALSE(form2.isVisible());
    EXPECT_TRUE(form->logWindow()->isVisible());
}

// Every status the program shows fits its label whole, at the scale the test runs at (1, and 2
// through QT_SCALE_FACTOR=2 in the test list).
TEST_F(MainWindowTest, StatusTextsFitTheirLabels) {
    makeForm();
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
    EXPECT_DOUBLE_EQ(form->devicePixelRatioF(), scale);
    const auto fits = [](const QLabel* label) {
        const int advance = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_LE(advance, label->contentsRect().width()) << label->text().toStdString();
        EXPECT_LE(QFontMetrics(label->font()).height(), label->contentsRect().height() + 2)
            << label->text().toStdString();
    };
    for (const char* text : {"Init.", "Connected.", "Link lost.", "Set up again.", "Reconnected.",
                             "No answer for 3 s\u2026", "No answer for 3 s..."}) {
        form->ShowStatus(text);
        ASSERT_EQ(form->statusText->text(), QString::fromUtf8(text));
        fits(form->statusText);
    }
    form->ShowLinkLost("No Signal");
    fits(form->statusText);
    form->ShowPidLine("PID: BE1FA813");
    fits(form->pidLine);
    // Neither reaches over the controls beside it or the chart below.
    for (const QWidget* other : {static_cast<const QWidget*>(form->dashButton),
                                 static_cast<const QWidget*>(form->autoSaveBox),
                                 static_cast<const QWidget*>(form->preciseTimeLine)}) {
        EXPECT_FALSE(form->statusText->geometry().intersects(other->geometry()));
        EXPECT_FALSE(form->pidLine->geometry().intersects(other->geometry()));
    }
    EXPECT_LE(form->pidLine->geometry().bottom(), SpeedChart::kBackground.top() - 1);
}

// The window with the program's own message boxes, which the user answers.
class Form1BoxTest : public MainWindowTest {
protected:
    void makeFormWithRealBoxes() { makeForm(&realBoxes); }

    // The "Error" box on screen, if any.
    static QMessageBox* errorBox() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }

    // Once the box is up: the user tries the window, asks it to close, then answers the box.
    void closeWhileTheBoxIsUp(const QString& expectedText) {
        auto* watch = new QTimer(form.get());
        watch->setInterval(0);
        QObject::connect(watch, &QTimer::timeout, form.get(), [this, watch, expectedText] {
            QMessageBox* box = errorBox();
            if (!box) return;
            watch->stop();
            boxSeen = true;
            EXPECT_EQ(box->windowTitle(), "Error");
            EXPECT_EQ(box->text(), expectedText);
            // A close request from the window manager never reaches a window that a modal
            // window blocks: the box must not block the main window that way ...
            EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
            // ... and still the main window takes no input while it is up.
            const QString caption = form->connectButton->text();
            QTest::mouseClick(form->connectButton, Qt::LeftButton);
            QTest::keyClick(form.get(), Qt::Key_Return);
            EXPECT_EQ(form->connectButton->text(), caption);
            EXPECT_EQ(logCount(*form, "Aus"), 0);

            form->close();
            EXPECT_TRUE(form->isVisible());  // not before the box is answered
            EXPECT_TRUE(box->isVisible());
            box->button(QMessageBox::Ok)->click();
        });
        watch->start();
    }

    ui::QtMessageBoxes realBoxes;
    bool boxSeen = false;
};

TEST_F(Form1BoxTest, ClosingWhileComPortBlockedIsUpClosesOnceItIsAnswered) {
    makeFormWithRealBoxes();  // ttyS0 is refused
    closeWhileTheBoxIsUp(
        "Com-Port blocked\nPermission denied: you must belong to the group dialout.");
    form->connectButton->click();
    EXPECT_TRUE(boxSeen);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->connectionRunning());
    EXPECT_EQ(form->connectButton->text(), "Connect");  // the attempt was ended as a close does
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Form1BoxTest, ClosingWhileNoSignalIsUpClosesOnceItIsAnswered) {
    makeFormWithRealBoxes();
    selectPort("Demo");
    car.scenario().silentFrom = at(12s);
    closeWhileTheBoxIsUp("No Signal");
    form->connectButton->click();
    EXPECT_TRUE(boxSeen);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->connectionRunning());
    EXPECT_FALSE(car.isOpen());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, ClosingWithoutAConnectionClosesAtOnce) {
    makeForm();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());

    makeForm();
    form->connectButton->click();  // refused: nothing runs
    EXPECT_TRUE(form->close());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, AConnectClickDuringTheLastPassWaitsForTheConnectionToEnd) {
    makeForm();
    selectPort("Demo");
    pump.at(at(12s), [&] {
        form->connectButton->click();  // Disconnect: the loop finishes its pass
        form->connectButton->click();  // Connect, at once: held back
        EXPECT_TRUE(form->connectionRunning());
        EXPECT_EQ(form->connectButton->text(), "Connect");
        EXPECT_EQ(opens.size(), 1u);
    });
    pump.at(at(14s), [&] {
        // The second connection runs, in its own Connect look.
        EXPECT_EQ(opens.size(), 2u);
        expectLook(*form, kConnectingLook);
        form->connectButton->click();
    });
    form->connectButton->click();

    ASSERT_EQ(opens.size(), 2u);
    // Both connections were opened by the outermost click, none inside a wait of the other.
    EXPECT_EQ(opens[0].pumpDepth, 0);
    EXPECT_EQ(opens[1].pumpDepth, 0);
    expectLook(*form, kDisconnectedLook);
    EXPECT_FALSE(form->connectionRunning());
    EXPECT_EQ(logCount(*form, "Aus"), 2);
}

TEST_F(MainWindowTest, EnterPressesConnectUnlessAnotherButtonHasTheFocus) {
    makeForm();  // ttyS0 is refused, so each Connect ends at once in the Connect look
    QTest::keyClick(form->connectButton, Qt::Key_Return);
    EXPECT_EQ(opens.size(), 1u);
    // From the selector's edit field and from the check box, Enter reaches the default button.
    QTest::keyClick(form->autoSaveBox, Qt::Key_Return);
    EXPECT_EQ(opens.size(), 2u);
    QTest::keyClick(form->portSelector->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(opens.size(), 3u);
    QTest::keyClick(form->connectButton, Qt::Key_Space);
    expectLook(*form, kDisconnectedLook);
    EXPECT_EQ(opens.size(), 4u);
    EXPECT_TRUE(form->autoSaveBox->isChecked());
}

TEST_F(MainWindowTest, TheFirstEnterAfterTabbingIntoTheSelectorConnects) {
    makeForm();
    QApplication::setActiveWindow(form.get());
    form->connectButton->setFocus();
    // Tab goes from Connect to the selector and selects its text, as a user's Tab does.
    QTest::keyClick(form->connectButton, Qt::Key_Tab);
    ASSERT_TRUE(form->portSelector->lineEdit()->hasFocus());
    ASSERT_EQ(form->portSelector->lineEdit()->selectedText(), "ttyS0");
    QTest::keyClick(form->portSelector->lineEdit(), Qt::Key_Return);
    expectLook(*form, kDisconnectedLook);  // ttyS0 is refused at once
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].name, "ttyS0");
    EXPECT_EQ(form->portSelector->currentText(), "ttyS0");
}

// The design's names still find each control, in the main window and in the Info dialog.
TEST_F(MainWindowTest, TheDesignsNamesFindEachControl) {
    makeForm();
    InfoDialog info([](const QUrl&) { return true; }, form.get());
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(info.objectName(), "Form2");
    const std::pair<const QObject*, const char*> named[] = {
        {form->chartArea, "PaintBox1"},      {form->portCaption, "Label1"},
        {form->statusLamp, "Shape1"},        {form->speedReadout, "Label2"},
        {form->speedUnit, "Label3"},         {form->timeReadout, "Label4"},
        {form->timeUnit, "Label5"},          {form->statusWord, "Label6"},
        {form->statusText, "Label7"},        {form->pidLine, "Label8"},
        {form->protocolLog, "Memo1"},        {form->connectButton, "Button1"},
        {form->portSelector, "ComboBox1"},   {form->infoButton, "Button2"},
        {form->autoSaveBox, "CheckBox1"},    {form->resetButton, "Button3"},
        {form->adapterSelector, "ComboBox2"}};
    for (const auto& [control, name] : named)
        EXPECT_EQ(form->findChild<QWidget*>(QLatin1String(name)), control) << name;
    const std::pair<const QObject*, const char*> inInfo[] = {
        {info.bevel, "Bevel1"},        {info.productName, "Label1"}, {info.obdLink, "Label2"},
        {info.versionLabel, "Label3"}, {info.shopLink, "Label4"},    {info.okButton, "Button1"}};
    for (const auto& [control, name] : inInfo)
        EXPECT_EQ(info.findChild<QWidget*>(QLatin1String(name)), control) << name;
}

TEST_F(MainWindowTest, InfoShowsTheDialogModallyOverTheWindow) {
    makeForm();
    InfoDialog form2([](const QUrl&) { return true; }, form.get());
    form->setInfoDialog(&form2);
    bool shown = false;
    QTimer::singleShot(0, &form2, [&] {
        shown = true;
        EXPECT_TRUE(form2.isVisible());
        EXPECT_TRUE(form2.isModal());
        EXPECT_EQ(form2.focusWidget(), form2.okButton);
        form2.okButton->click();
    });
    form->infoButton->click();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(form2.isVisible());
    expectLook(*form, kDisconnectedLook);
}

TEST_F(MainWindowTest, TheDecimalSeparatorIsTheUsersOne) {
    makeForm();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(form->DecimalSeparator(), ",");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(form->DecimalSeparator(), ".");
    QLocale::setDefault(before);
}

}  // namespace
}  // namespace quarvel::ui
