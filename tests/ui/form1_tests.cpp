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
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "borrowed_port.h"
#include "colour_contrast.h"
#include "link_rows.h"
#include "platform/virtual_clock.h"
#include "qt_scripted_pump.h"
#include "recorders.h"
#include "simcar/simulated_car.h"
#include "temporary_directory.h"
#include "ui/iso.h"
#include "ui/lamp_shape.h"
#include "ui/qt_message_boxes.h"
#include "ui/unit2.h"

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
const Look kConnectingLook{"Connecting", "Disconnect", kYellow, "WAIT", "Init.",
                           kGray,        kGray,        false,   false,  Qt::WaitCursor};
const Look kBlockedLook{"Blocked", "Disconnect", kYellow, "WAIT", "Init.",
                        kGray,     kGray,        false,   false,  std::nullopt};
const Look kConnectedLook{"Connected", "Disconnect", kGreen, "GO", "Connected.",
                          kBlack,      kGray,        false,  true, std::nullopt};

void expectLook(const TForm1& form, const Look& look) {
    SCOPED_TRACE(look.name);
    EXPECT_EQ(form.Button1->text(), look.caption);
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_EQ(form.Shape1->fillColor(), look.lamp);
    EXPECT_EQ(form.Label6->text(), look.word);
    EXPECT_EQ(form.Label7->text(), look.status);
    EXPECT_EQ(textColor(form.Label2), look.speedColor);
    EXPECT_EQ(textColor(form.Label4), look.timeColor);
    EXPECT_EQ(form.ComboBox1->isEnabled(), look.setupEnabled);
    EXPECT_EQ(form.CheckBox1->isEnabled(), look.setupEnabled);
    EXPECT_EQ(form.Button2->isEnabled(), look.setupEnabled);
    EXPECT_EQ(form.Button3->isEnabled(), look.resetEnabled);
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

int logCount(const TForm1& form, const QString& line) {
    return int(form.Memo1->toPlainText().split('\n').count(line));
}

class Form1Test : public ::testing::Test {
protected:
    struct PortOpen {
        std::string name;
        int pumpDepth;  // 0: opened outside every wait of an earlier connection
    };

    Form1Test() : car(clock) { car.scenario().speed = rampSpeed; }

    // The window with the recording boxes, or with the given ones.
    void makeForm(MessageBoxes* withBoxes = nullptr) {
        form = std::make_unique<TForm1>(Form1Services{
            .clock = clock,
            .events = pump,
            .sound = sound,
            .boxes = withBoxes ? *withBoxes : boxes,
            .links =
                test::linksOver(clock, [this](const std::string& name) { return openPort(name); }),
            .listPorts = [this](std::vector<std::string>& list) { listPorts(list); },
            .valuesFile = dir / "measured_values.txt",
        });
        form->show();
        QCoreApplication::processEvents();
        // Whatever a test scripts, a connection that still runs late is ended (and the test
        // fails), so that a fault cannot hang the test program.
        pump.at(at(300s), [this] {
            if (form->ConnectionRunning() && form->Button1->text() == "Disconnect") {
                ADD_FAILURE() << "the connection was still running at 300 s";
                form->Button1->click();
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
        form->ComboBox1->setCurrentIndex(form->ComboBox1->findText(name));
        ASSERT_EQ(form->ComboBox1->currentText(), name);
    }

    // The client points of the samples plotted in the run that just finished: the entries
    // before the finish sample (the first one of 100 km/h or more).
    std::vector<QPoint> plottedPoints() const {
        std::vector<QPoint> points;
        for (const TSample& s : form->State().Samples) {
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
    test::TemporaryDirectory dir;  // removed after the window has gone
    std::unique_ptr<TForm1> form;
};

TEST_F(Form1Test, StartsInTheDisconnectedLookWithItsDesign) {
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
        {"PaintBox1", form->PaintBox1, {8, 104, 681, 289}},
        {"Shape1", form->Shape1, {13, 68, 33, 25}},
        {"Label2", form->Label2, {120, -15, 137, 95}},
        {"Label4", form->Label4, {296, -15, 161, 96}},
        {"Label7", form->Label7, {496, 70, 81, 16}},
        {"Label8", form->Label8, {584, 70, 97, 16}},
        {"Memo1", form->Memo1, {552, 112, 97, 177}},
        {"Button1", form->Button1, {16, 6, 75, 25}},
        {"ComboBox1", form->ComboBox1, {536, 16, 73, 21}},
        {"Button2", form->Button2, {624, 14, 57, 25}},
        {"CheckBox1", form->CheckBox1, {498, 48, 89, 17}},
        {"Button3", form->Button3, {16, 38, 75, 25}},
    };
    for (const Placed& p : fixed) EXPECT_EQ(p.widget->geometry(), p.box) << p.name;
    // The captions size themselves to their texts from their top-left corners.
    const Placed autoSized[] = {{"Label1", form->Label1, {496, 19, 0, 0}},
                                {"Label3", form->Label3, {172, 72, 0, 0}},
                                {"Label5", form->Label5, {361, 72, 0, 0}},
                                {"Label6", form->Label6, {52, 72, 0, 0}}};
    for (const Placed& p : autoSized) {
        EXPECT_EQ(p.widget->pos(), p.box.topLeft()) << p.name;
        const auto* label = static_cast<const QLabel*>(p.widget);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << p.name;
    }

    EXPECT_EQ(form->Label1->text(), "Port:");
    EXPECT_EQ(form->Label3->text(), "km/h");
    EXPECT_EQ(form->Label5->text(), "Sec.");
    EXPECT_EQ(form->Label2->text(), "0");
    EXPECT_EQ(form->Label4->text(), "0");
    EXPECT_EQ(form->Label8->text(), "");
    EXPECT_EQ(form->Button2->text(), "Info");
    EXPECT_EQ(form->Button3->text(), "Reset");
    EXPECT_EQ(form->CheckBox1->text(), "AutoSave");
    EXPECT_TRUE(form->CheckBox1->isChecked());
    expectLook(*form, kDisconnectedLook);

    // The readouts are big and bold, the captions 13-pixel Verdana or its stand-in.
    for (const QLabel* readout : {form->Label2, form->Label4}) {
        EXPECT_EQ(readout->font().pixelSize(), 67);
        EXPECT_GE(QFontInfo(readout->font()).weight(), int(QFont::Bold));
        EXPECT_EQ(readout->alignment(), Qt::AlignCenter);
    }
    EXPECT_EQ(form->Label3->font().pixelSize(), 13);
    EXPECT_TRUE(form->Label3->font().bold());
    EXPECT_FALSE(form->Label1->font().bold());
    EXPECT_EQ(form->Button1->font().pixelSize(), 11);

    // The hidden log and the focus order: Connect first, the log never focused.
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_EQ(form->focusWidget(), form->Button1);
    EXPECT_TRUE(form->Button1->isDefault());
    const QWidget* expectedOrder[] = {form->ComboBox1,  form->ComboBox2,  form->Button2,
                                      form->RunsButton, form->DashButton, form->CheckBox1,
                                      form->Button3};
    const QWidget* w = form->Button1;
    for (const QWidget* next : expectedOrder) {
        do w = w->nextInFocusChain();
        while (w != next && (w == form->Memo1 || w->parentWidget() != form->Client));
        EXPECT_EQ(w, next);
    }

    // The ports found, then the demo car; the first is selected.
    ASSERT_EQ(form->ComboBox1->count(), 3);
    EXPECT_EQ(form->ComboBox1->itemText(0), "ttyS0");
    EXPECT_EQ(form->ComboBox1->itemText(1), "ttyUSB0");
    EXPECT_EQ(form->ComboBox1->itemText(2), "Demo");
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
TEST_F(Form1Test, FitsTheScreenAndScrollsWhereItIsTooSmall) {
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
        form->Button1,      form->Button3,      form->Shape1,    form->Label2,     form->Label3,
        form->Label4,       form->Label5,       form->Label6,    form->Label7,     form->Label8,
        form->Label1,       form->ComboBox1,    form->Button2,   form->DashButton, form->CheckBox1,
        form->PreciseLabel, form->AdapterLabel, form->ComboBox2, form->RunsButton};
    for (const Case& c : cases) {
        const std::string room =
            std::to_string(c.room.width()) + "x" + std::to_string(c.room.height());
        form->FitInto(c.room);
        QCoreApplication::processEvents();
        EXPECT_LE(form->width(), c.room.width()) << room;
        EXPECT_LE(form->height(), c.room.height()) << room;
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << room;  // a fixed frame still
        QWidget* viewport = form->ScrollArea->viewport();
        if (c.fits) {
            EXPECT_EQ(form->size(), QSize(700, 400)) << room;
            EXPECT_FALSE(form->ScrollArea->horizontalScrollBar()->isVisible()) << room;
            EXPECT_FALSE(form->ScrollArea->verticalScrollBar()->isVisible()) << room;
            EXPECT_EQ(form->Client->mapTo(form.get(), QPoint(0, 0)), QPoint(0, 0)) << room;
            EXPECT_EQ(viewport->size(), QSize(700, 400)) << room;
            continue;
        }
        // As large as the room allows, the client area scrolling inside.
        EXPECT_TRUE(form->width() == c.room.width() || form->height() == c.room.height()) << room;
        EXPECT_TRUE(form->ScrollArea->horizontalScrollBar()->maximum() > 0 ||
                    form->ScrollArea->verticalScrollBar()->maximum() > 0)
            << room;
        // The user sees a scroll bar for each direction the client area does not fit, and
        // none for the other.
        EXPECT_EQ(form->ScrollArea->horizontalScrollBar()->isVisible(),
                  viewport->width() < form->Client->width())
            << room;
        EXPECT_EQ(form->ScrollArea->verticalScrollBar()->isVisible(),
                  viewport->height() < form->Client->height())
            << room;
        for (QWidget* control : controls) {
            form->ScrollArea->ensureWidgetVisible(control, 0, 0);
            QCoreApplication::processEvents();
            const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
            // A readout reaches above the client area: its visible part counts.
            const QRect whole = shown.intersected(
                QRect(form->Client->mapTo(viewport, QPoint(0, 0)), form->Client->size()));
            EXPECT_TRUE(viewport->rect().contains(whole))
                << room << " " << control->metaObject()->className() << " at " << control->x()
                << "," << control->y();
        }
        // The chart's corners too.
        for (const QPoint corner :
             {SpeedChart::kBackground.topLeft(), SpeedChart::kBackground.bottomRight()}) {
            form->ScrollArea->ensureVisible(corner.x(), corner.y(), 1, 1);
            QCoreApplication::processEvents();
            EXPECT_TRUE(viewport->rect().contains(form->Client->mapTo(viewport, corner))) << room;
        }
    }
    // Back on a screen with room, it is the client area again, unscrolled.
    form->FitInto({1280, 1024});
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(700, 400));
    EXPECT_EQ(form->Client->mapTo(form.get(), QPoint(0, 0)), QPoint(0, 0));
}

// Tab takes the focus to a control out of view: the client area scrolls to show it.
TEST_F(Form1Test, TabScrollsTheFocusedControlIntoView) {
    makeForm();
    form->FitInto({400, 300});
    QApplication::setActiveWindow(form.get());
    form->Button1->setFocus();
    QCoreApplication::processEvents();
    QWidget* viewport = form->ScrollArea->viewport();
    // Button1 -> port selector -> adapter box (under the chart's right end) -> Info.
    for (const QWidget* next :
         {static_cast<QWidget*>(form->ComboBox1), static_cast<QWidget*>(form->ComboBox2),
          static_cast<QWidget*>(form->Button2)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), next);
        EXPECT_TRUE(
            viewport->rect().contains(QRect(next->mapTo(viewport, QPoint(0, 0)), next->size())))
            << next->metaObject()->className();
    }
}

TEST_F(Form1Test, DisabledControlsStayLegibleOnTheGreen) {
    makeForm();
    const QColor green(156, 201, 156);
    QStyleOptionButton option;
    option.initFrom(form->CheckBox1);
    option.text = form->CheckBox1->text();
    const QStyle* style = form->CheckBox1->style();
    const QRect caption =
        style->subElementRect(QStyle::SE_CheckBoxContents, &option, form->CheckBox1) &
        form->CheckBox1->rect();
    const QRect box = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, form->CheckBox1);
    const QImage enabledBox = form->CheckBox1->grab().toImage();
    // The Connecting look disables the selector, AutoSave and Info, as the Connected one.
    form->ComboBox1->setEnabled(false);
    form->CheckBox1->setEnabled(false);
    form->Button2->setEnabled(false);

    // The colours the disabled controls draw their text in, on what they draw it on.
    const QPalette::ColorGroup off = QPalette::Disabled;
    EXPECT_GE(contrast(form->CheckBox1->palette().color(off, QPalette::WindowText), green), 3.0);
    EXPECT_GE(contrast(form->ComboBox1->palette().color(off, QPalette::Text),
                       form->ComboBox1->palette().color(off, QPalette::Base)),
              3.0);
    EXPECT_GE(contrast(form->Button2->palette().color(off, QPalette::ButtonText),
                       form->Button2->palette().color(off, QPalette::Button)),
              3.0);
    // ... and still told apart from enabled text.
    EXPECT_NE(form->CheckBox1->palette().color(off, QPalette::WindowText),
              form->CheckBox1->palette().color(QPalette::Active, QPalette::WindowText));

    // What is drawn: the caption "AutoSave" on the green.
    const QImage ticked = form->CheckBox1->grab().toImage();
    EXPECT_NE(ticked, enabledBox);  // it does look disabled
    EXPECT_GE(strongestContrast(ticked, caption, green), 3.0);
    // The tick: where the ticked box differs from the unticked one, it stands out from the
    // box's own colour there.
    form->CheckBox1->setChecked(false);
    const QImage unticked = form->CheckBox1->grab().toImage();
    form->CheckBox1->setChecked(true);
    double tick = 1.0;
    ASSERT_FALSE(box.isEmpty());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            tick =
                std::max(tick, contrast(QColor(ticked.pixel(x, y)), QColor(unticked.pixel(x, y))));
    EXPECT_GE(tick, 3.0);
}

TEST_F(Form1Test, ADiscoveryErrorIsShownAndStartUpGoesOnWithNothingSelected) {
    machinePorts = {"ttyUSB0"};
    discoveryError = "Invalid data type for 'PortSubClass'";
    makeForm();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Error");
    EXPECT_EQ(boxes.shown[0].second, "Invalid data type for 'PortSubClass'");
    ASSERT_EQ(form->ComboBox1->count(), 2);
    EXPECT_EQ(form->ComboBox1->itemText(0), "ttyUSB0");
    EXPECT_EQ(form->ComboBox1->itemText(1), "Demo");
    EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(form->ComboBox1->currentText(), "");
    EXPECT_EQ(form->PortName(), "");
    expectLook(*form, kDisconnectedLook);
}

TEST_F(Form1Test, PortNameIsTheSelectedEntryOrTheTypedName) {
    // No port on the machine: the program opens on the demo car.
    machinePorts = {};
    makeForm();
    ASSERT_EQ(form->ComboBox1->count(), 1);
    EXPECT_EQ(form->ComboBox1->itemText(0), "Demo");
    EXPECT_EQ(form->ComboBox1->currentText(), "Demo");
    EXPECT_EQ(form->PortName(), "Demo");

    // With nothing selected and nothing typed the name is empty, which no port accepts.
    form->ComboBox1->setCurrentIndex(-1);
    form->ComboBox1->setEditText("");
    EXPECT_EQ(form->PortName(), "");
    form->Button1->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, "Com-Port blocked\nNo port was named.");
    expectLook(*form, kBlockedLook);
    EXPECT_TRUE(opens.empty());

    machinePorts = {"ttyS0"};
    makeForm();
    selectPort("Demo");
    EXPECT_EQ(form->PortName(), "Demo");

    // A name typed into the edit field that is not in the list is the port name.
    form->ComboBox1->lineEdit()->clear();
    QTest::keyClicks(form->ComboBox1->lineEdit(), "/dev/rfcomm0");
    EXPECT_EQ(form->PortName(), "/dev/rfcomm0");
    selectPort("ttyS0");
    EXPECT_EQ(form->PortName(), "ttyS0");
    EXPECT_EQ(form->ComboBox1->count(), 2);  // typing adds nothing to the list

    // The typed name is what the connection opens.
    form->ComboBox1->setEditText("/dev/rfcomm0");
    form->Button1->click();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].name, "/dev/rfcomm0");
}

TEST_F(Form1Test, ABlankSelectorIsRefusedEvenWithAnEntryPickedBefore) {
    makeForm();
    selectPort("Demo");
    // The user deletes the selector's text: the entry picked before is no longer seen.
    for (const QString blank : {"", "   "}) {
        SCOPED_TRACE(blank.size());
        boxes.shown.clear();
        form->ComboBox1->lineEdit()->selectAll();
        QTest::keyClick(form->ComboBox1->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(form->ComboBox1->lineEdit(), blank);
        ASSERT_EQ(form->ComboBox1->currentIndex(), 2);  // the list still has Demo picked
        EXPECT_EQ(form->PortName(), "");
        form->Button1->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].first, "Error");
        EXPECT_EQ(boxes.shown[0].second, "Com-Port blocked\nNo port was named.");
        expectLook(*form, kBlockedLook);
        form->Button1->click();  // Disconnect
        expectLook(*form, kDisconnectedLook);
    }
    EXPECT_TRUE(opens.empty());
}

TEST_F(Form1Test, ALongPortNameShowsWholeInTheToolTipAndTheList) {
    const QString longName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    machinePorts = {longName.toStdString(), "ttyS0"};
    makeForm();
    EXPECT_EQ(form->ComboBox1->geometry(), QRect(536, 16, 73, 21));  // keeps its size
    EXPECT_EQ(form->ComboBox1->toolTip(), longName);
    selectPort("ttyS0");
    EXPECT_EQ(form->ComboBox1->toolTip(), "ttyS0");
    // A typed name too.
    form->ComboBox1->lineEdit()->clear();
    QTest::keyClicks(form->ComboBox1->lineEdit(),
                     "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0");
    EXPECT_EQ(form->ComboBox1->toolTip(), "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0");

    // The drop-down list is wide enough for the longest entry's whole text.
    form->ComboBox1->showPopup();
    QCoreApplication::processEvents();
    const QAbstractItemView* list = form->ComboBox1->view();
    ASSERT_TRUE(list->isVisible());
    const int textWidth = QFontMetrics(list->font()).horizontalAdvance(longName);
    const QRect entry = list->visualRect(list->model()->index(0, 0));
    EXPECT_GE(entry.width(), textWidth + 4) << "text " << textWidth;
    EXPECT_GE(list->viewport()->width(), textWidth + 4);
    form->ComboBox1->hidePopup();
    EXPECT_EQ(form->ComboBox1->geometry(), QRect(536, 16, 73, 21));
}

TEST_F(Form1Test, AWholeDemoRunGoesThroughEveryLook) {
    makeForm();
    selectPort("Demo");
    bool sawConnecting = false, sawConnected = false, sawFinish = false;
    std::vector<QPoint> curve;
    QImage beforeRepaint;

    pump.at(at(1s), [&] {
        sawConnecting = true;
        expectLook(*form, kConnectingLook);
        EXPECT_EQ(form->Label2->text(), "0");
        EXPECT_EQ(form->Label4->text(), "0");
        EXPECT_EQ(form->Label8->text(), "");
    });
    pump.at(at(9s), [&] {
        sawConnected = true;
        expectLook(*form, kConnectedLook);
        EXPECT_EQ(form->Label8->text(), "PID: BE1FA813");
        EXPECT_EQ(form->focusWidget(), form->Button3);
        EXPECT_EQ(sound.played, 1);
        EXPECT_EQ(form->Label2->text(), "0");
    });
    pump.at(at(15s), [&] {
        // Half way up: the speed counts, the time does not yet show.
        EXPECT_GT(form->Label2->text().toInt(), 30);
        EXPECT_EQ(form->Label4->text(), "0");
        EXPECT_EQ(textColor(form->Label4), kGray);
        form->repaint();  // the whole window, chart included, repainted at once
    });
    pump.at(at(20s), [&] {
        sawFinish = true;
        expectLook(*form, {"Finished", "Disconnect", kGreen, "GO", "Connected.", kBlack, kBlack,
                           false, true, std::nullopt});
        EXPECT_EQ(sound.played, 2);
        // 0-100 takes 8.33 s after the first non-zero reading (the unit truncates, so the
        // first reading of 1 km/h comes at 10.08 s); a pass lasts about 0.2 s.
        const double shown = form->Label4->text().toDouble();
        EXPECT_GE(shown, 8.0);
        EXPECT_LE(shown, 8.6);
        curve = plottedPoints();
        beforeRepaint = form->grab().toImage();
        form->Button1->click();  // Disconnect
    });
    form->Button1->click();

    EXPECT_TRUE(sawConnecting && sawConnected && sawFinish);
    expectLook(*form, kDisconnectedLook);
    EXPECT_EQ(form->Label8->text(), "");
    EXPECT_NE(form->Label2->text(), "0");  // the last speed stays, in gray
    EXPECT_FALSE(form->ConnectionRunning());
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
              form->Chart().Image().copy(SpeedChart::kBackground).convertToFormat(after.format()));
}

TEST_F(Form1Test, ResetClearsTheRunAndTheChartWhileConnected) {
    makeForm();
    selectPort("Demo");
    const QImage emptyGrid = form->Chart().Image();
    pump.at(at(20s), [&] {
        ASSERT_EQ(textColor(form->Label4), kBlack) << "the run has not finished";
        ASSERT_NE(form->Chart().Image(), emptyGrid);
        form->Button3->click();
        EXPECT_EQ(form->Chart().Image(), emptyGrid);
        EXPECT_EQ(form->Chart().PenPosition(), QPoint(50, 350));
        EXPECT_EQ(form->Label2->text(), "0");
        EXPECT_EQ(form->Label4->text(), "0");
        EXPECT_EQ(textColor(form->Label4), kGray);
        EXPECT_EQ(textColor(form->Label2), kBlack);  // the live speed stays black
        EXPECT_EQ(form->State().StartTick, 0u);
        EXPECT_EQ(form->State().StopTick, 0u);
        EXPECT_EQ(form->State().SampleCount, 0);
        expectLook(*form, kConnectedLook);
    });
    pump.at(at(21s), [&] {
        // The car is past 100 km/h: the next pass starts and finishes a new run at once.
        EXPECT_NE(form->State().StartTick, 0u);
        EXPECT_EQ(form->Label4->text(), "0.0");
        form->Button1->click();
    });
    form->Button1->click();
    expectLook(*form, kDisconnectedLook);
}

TEST_F(Form1Test, ARefusedPortLeavesTheBlockedLookUntilDisconnect) {
    makeForm();
    form->Button1->click();  // ttyS0 is refused
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Error");
    EXPECT_EQ(boxes.shown[0].second,
              "Com-Port blocked\nPermission denied: you must belong to the group dialout.");
    EXPECT_FALSE(form->ConnectionRunning());
    expectLook(*form, kBlockedLook);

    // The first click always disconnects, the next one connects again.
    form->Button1->click();
    expectLook(*form, kDisconnectedLook);
    EXPECT_EQ(logCount(*form, "Aus"), 1);
    form->Button1->click();
    expectLook(*form, kBlockedLook);
    EXPECT_EQ(opens.size(), 2u);
    EXPECT_EQ(logCount(*form, "Aus"), 1);
}

TEST_F(Form1Test, DisconnectWhileConnectingEndsTheAttemptInTheDisconnectedLook) {
    makeForm();
    selectPort("Demo");
    pump.at(at(2s), [&] {
        form->Button1->click();
        expectLook(*form, {"Disconnected, arrow", "Connect", kRed, "STOP", "", kGray, kGray, true,
                           false, std::nullopt});
    });
    form->Button1->click();
    expectLook(*form, kDisconnectedLook);
    EXPECT_FALSE(car.isOpen());
    EXPECT_EQ(sound.played, 0);  // the Connected look never came
    EXPECT_EQ(logCount(*form, "Aus"), 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Form1Test, DisconnectDuringTheSupportedPidRequestLeavesNoPidLine) {
    makeForm();
    selectPort("Demo");
    // The Connected look comes first, then the supported-PID request: the first wait that
    // finds "Connected." with no mask yet is the pause of that request. Look every 10 ms.
    bool clicked = false;
    for (auto t = 6'000ms; t <= 8'000ms; t += 10ms) {
        pump.at(at(t), [&] {
            if (clicked || form->Label7->text() != "Connected.") return;
            clicked = true;
            EXPECT_EQ(form->Label8->text(), "");
            form->Button1->click();  // Disconnect
            EXPECT_EQ(form->Label8->text(), "");
        });
    }
    form->Button1->click();
    ASSERT_TRUE(clicked);
    expectLook(*form, kDisconnectedLook);
    EXPECT_EQ(form->Label8->text(), "");

    // Nor does a mask carry over into the next connection's Connecting look.
    bool looked = false;
    pump.at(clock.now() + 1s, [&] {
        looked = true;
        expectLook(*form, kConnectingLook);
        EXPECT_EQ(form->Label8->text(), "");
        form->Button1->click();
    });
    form->Button1->click();
    EXPECT_TRUE(looked);
}

TEST_F(Form1Test, ALinkErrorLeavesTheDisconnectedLookWithTheLastReadoutsAndCurve) {
    makeForm();
    selectPort("Demo");
    car.scenario().silentFrom = at(15s);  // ignition off half way up
    form->Button1->click();               // returns by itself

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "Error");
    EXPECT_EQ(boxes.shown[0].second, "No Signal");
    expectLook(*form, kDisconnectedLook);
    EXPECT_FALSE(car.isOpen());
    // Every pass with a reading stored a sample and showed its speed: the last one stays.
    const int count = form->State().SampleCount;
    ASSERT_GT(count, 10);
    const int lastSpeed = form->State().Samples[std::size_t(count - 1)].Speed;
    EXPECT_GT(lastSpeed, 40);
    EXPECT_EQ(form->Label2->text(), QString::number(lastSpeed));
    const QImage window = form->grab().toImage();
    for (int i = 0; i < count; ++i) {
        const QPoint p = SpeedChart::SamplePoint(form->State().Samples[std::size_t(i)]);
        EXPECT_TRUE(isBlackAt(window, p)) << p.x() << "," << p.y();
    }
}

TEST_F(Form1Test, ClosingDuringAConnectionDisconnectsThenCloses) {
    makeForm();
    selectPort("Demo");
    pump.at(at(12s), [&] {
        EXPECT_FALSE(form->close());  // refused for now
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->Button1->text(), "Connect");
        EXPECT_EQ(logCount(*form, "Aus"), 1);
    });
    form->Button1->click();
    EXPECT_FALSE(form->ConnectionRunning());
    EXPECT_FALSE(car.isOpen());
    EXPECT_FALSE(form->isVisible());  // closed once the connection had ended
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(boxes.shown.empty());
}

// The window with the program's own message boxes, which the user answers.
class Form1BoxTest : public Form1Test {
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
            const QString caption = form->Button1->text();
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            QTest::keyClick(form.get(), Qt::Key_Return);
            EXPECT_EQ(form->Button1->text(), caption);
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
    form->Button1->click();
    EXPECT_TRUE(boxSeen);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->ConnectionRunning());
    EXPECT_EQ(form->Button1->text(), "Connect");  // the attempt was ended as a close does
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Form1BoxTest, ClosingWhileNoSignalIsUpClosesOnceItIsAnswered) {
    makeFormWithRealBoxes();
    selectPort("Demo");
    car.scenario().silentFrom = at(12s);
    closeWhileTheBoxIsUp("No Signal");
    form->Button1->click();
    EXPECT_TRUE(boxSeen);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->ConnectionRunning());
    EXPECT_FALSE(car.isOpen());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Form1Test, ClosingWithoutAConnectionClosesAtOnce) {
    makeForm();
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());

    makeForm();
    form->Button1->click();  // Blocked: nothing runs
    EXPECT_TRUE(form->close());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Form1Test, AConnectClickDuringTheLastPassWaitsForTheConnectionToEnd) {
    makeForm();
    selectPort("Demo");
    pump.at(at(12s), [&] {
        form->Button1->click();  // Disconnect: the loop finishes its pass
        form->Button1->click();  // Connect, at once: held back
        EXPECT_TRUE(form->ConnectionRunning());
        EXPECT_EQ(form->Button1->text(), "Connect");
        EXPECT_EQ(opens.size(), 1u);
    });
    pump.at(at(14s), [&] {
        // The second connection runs, in its own Connect look.
        EXPECT_EQ(opens.size(), 2u);
        expectLook(*form, kConnectingLook);
        form->Button1->click();
    });
    form->Button1->click();

    ASSERT_EQ(opens.size(), 2u);
    // Both connections were opened by the outermost click, none inside a wait of the other.
    EXPECT_EQ(opens[0].pumpDepth, 0);
    EXPECT_EQ(opens[1].pumpDepth, 0);
    expectLook(*form, kDisconnectedLook);
    EXPECT_FALSE(form->ConnectionRunning());
    EXPECT_EQ(logCount(*form, "Aus"), 2);
}

TEST_F(Form1Test, EnterPressesConnectUnlessAnotherButtonHasTheFocus) {
    makeForm();  // ttyS0 is refused, so each Connect ends at once in the Blocked look
    QTest::keyClick(form->Button1, Qt::Key_Return);
    expectLook(*form, kBlockedLook);
    // From the selector's edit field and from the check box, Enter reaches the default button.
    QTest::keyClick(form->CheckBox1, Qt::Key_Return);
    expectLook(*form, kDisconnectedLook);
    QTest::keyClick(form->ComboBox1->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    expectLook(*form, kBlockedLook);
    QTest::keyClick(form->Button1, Qt::Key_Space);
    expectLook(*form, kDisconnectedLook);
    EXPECT_EQ(opens.size(), 2u);
    EXPECT_TRUE(form->CheckBox1->isChecked());
}

TEST_F(Form1Test, TheFirstEnterAfterTabbingIntoTheSelectorConnects) {
    makeForm();
    QApplication::setActiveWindow(form.get());
    form->Button1->setFocus();
    // Tab goes from Connect to the selector and selects its text, as a user's Tab does.
    QTest::keyClick(form->Button1, Qt::Key_Tab);
    ASSERT_TRUE(form->ComboBox1->lineEdit()->hasFocus());
    ASSERT_EQ(form->ComboBox1->lineEdit()->selectedText(), "ttyS0");
    QTest::keyClick(form->ComboBox1->lineEdit(), Qt::Key_Return);
    expectLook(*form, kBlockedLook);  // ttyS0 is refused at once
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].name, "ttyS0");
    EXPECT_EQ(form->ComboBox1->currentText(), "ttyS0");
}

TEST_F(Form1Test, InfoShowsTheDialogModallyOverTheWindow) {
    makeForm();
    TForm2 form2([](const QUrl&) { return true; }, form.get());
    form->SetInfoDialog(&form2);
    bool shown = false;
    QTimer::singleShot(0, &form2, [&] {
        shown = true;
        EXPECT_TRUE(form2.isVisible());
        EXPECT_TRUE(form2.isModal());
        EXPECT_EQ(form2.focusWidget(), form2.Button1);
        form2.Button1->click();
    });
    form->Button2->click();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(form2.isVisible());
    expectLook(*form, kDisconnectedLook);
}

TEST_F(Form1Test, TheDecimalSeparatorIsTheUsersOne) {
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
