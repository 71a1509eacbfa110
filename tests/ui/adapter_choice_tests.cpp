// The adapter choice: where it sits, what it opens, and that it is
// remembered for each port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "borrowed_port.h"
#include "link_rows.h"
#include "platform/virtual_clock.h"
#include "qt_scripted_pump.h"
#include "recorders.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "temporary_directory.h"
#include "ui/main_window.h"
#include "ui/speed_chart.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;

class AdapterChoiceTest : public ::testing::Test {
protected:
    AdapterChoiceTest() : car(clock), adapter(clock) {}

    void makeForm() {
        form = std::make_unique<MainWindow>(MainWindowServices{
            .clock = clock,
            .events = &pump,
            .sound = sound,
            .boxes = boxes,
            .links = test::linksOver(
                clock,
                [this](const std::string&) {
                    ++kLineOpens;
                    return BorrowedPort::of(car);
                },
                [this](const std::string&) {
                    ++elm327Opens;
                    return BorrowedPort::of(adapter);
                }),
            .listPorts = [](std::vector<std::string>& list) { list.push_back("ttyUSB0"); },
            .valuesFile = dir / "measured_values.txt",
            .settingsFile = dir / "quarvel.ini",
        });
        form->show();
        QCoreApplication::processEvents();
    }

    void select(const QString& port) {
        form->portSelector->setCurrentIndex(form->portSelector->findText(port));
    }
    // Connect, and Disconnect after `length` on the virtual clock.
    void connectFor(Clock::Duration length) {
        pump.at(clock.now() + length, [this] { form->connectButton->click(); });
        form->connectButton->click();
    }
    void choose(const QString& adapterName) {
        const int index = form->adapterSelector->findText(adapterName);
        form->adapterSelector->setCurrentIndex(index);
        emit form->adapterSelector->activated(index);  // as the user's pick does
    }

    VirtualClock clock;
    test::QtScriptedPump pump{clock};
    test::RecordingSound sound;
    test::RecordingMessageBoxes boxes;
    SimulatedCar car;
    SimulatedElm327 adapter;
    int kLineOpens = 0;
    int elm327Opens = 0;
    test::TemporaryDirectory dir;  // removed after the window has gone
    std::unique_ptr<MainWindow> form;
};

TEST_F(AdapterChoiceTest, SitsBesideRunsWithItsCaptionWithoutCoveringAControl) {
    makeForm();
    EXPECT_EQ(form->size(), QSize(700, 400));
    const QRect box = form->adapterSelector->geometry();
    EXPECT_EQ(box, QRect(472, 381, 129, 18));
    // Its caption, visible on the same line to its left.
    const QLabel* caption = form->adapterCaption;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Adapter:");
    EXPECT_TRUE(caption->isVisibleTo(form.get()));
    EXPECT_EQ(caption->buddy(), form->adapterSelector);
    EXPECT_LE(caption->geometry().right(), box.left() - 2);
    EXPECT_GE(caption->x(), SpeedChart::kBackground.left());
    EXPECT_LE(std::abs(caption->geometry().center().y() - box.center().y()), 2);
    // Under the chart, on the line of Runs..., inside the window.
    EXPECT_GT(box.top(), SpeedChart::kBackground.bottom());
    EXPECT_EQ(box.top(), form->runsButton->y());
    EXPECT_LT(box.right(), form->runsButton->x());
    EXPECT_LE(box.bottom(), form->height() - 1);
    EXPECT_EQ(form->adapterSelector->accessibleName(), "Adapter:");
    ASSERT_EQ(form->adapterSelector->count(), 2);
    EXPECT_EQ(form->adapterSelector->itemText(0), "K-line cable");
    EXPECT_EQ(form->adapterSelector->itemText(1), "ELM327");
    EXPECT_EQ(form->adapterSelector->currentText(), "K-line cable");
    for (const QWidget* other :
         {static_cast<const QWidget*>(form->portCaption),
          static_cast<const QWidget*>(form->statusText), static_cast<const QWidget*>(form->pidLine),
          static_cast<const QWidget*>(form->connectButton),
          static_cast<const QWidget*>(form->portSelector),
          static_cast<const QWidget*>(form->infoButton),
          static_cast<const QWidget*>(form->autoSaveBox),
          static_cast<const QWidget*>(form->resetButton),
          static_cast<const QWidget*>(form->preciseTimeLine),
          static_cast<const QWidget*>(form->runsButton)}) {
        for (const QRect& mine : {box, caption->geometry()}) {
            EXPECT_FALSE(mine.intersects(other->geometry()))
                << other->metaObject()->className() << " " << other->geometry().x();
        }
    }
}

TEST_F(AdapterChoiceTest, DemoWithElm327ConnectsThroughTheSimulatedAdapter) {
    makeForm();
    select("Demo");
    choose("ELM327");
    bool disabledWhileConnected = false;
    std::optional<Clock::TimePoint> connectedAt;
    pump.at(Clock::TimePoint{} + 15s, [&] {
        disabledWhileConnected = !form->adapterSelector->isEnabled();
        form->connectButton->click();  // Disconnect
    });
    // Note when the Connected look came.
    std::function<void()> watch = [&] {
        if (!connectedAt && form->statusText->text() == "Connected.") connectedAt = clock.now();
        if (clock.now() < Clock::TimePoint{} + 14s) pump.after(5ms, watch);
    };
    pump.after(0ms, watch);
    form->connectButton->click();

    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().second;
    EXPECT_EQ(kLineOpens, 0);  // never a K-line wake-up on an ELM327
    EXPECT_EQ(elm327Opens, 1);
    EXPECT_TRUE(disabledWhileConnected);
    EXPECT_TRUE(form->adapterSelector->isEnabled());
    // No 4 s opening pause: the adapter's reset and the search take about 2.5 s.
    ASSERT_TRUE(connectedAt.has_value());
    EXPECT_LT(*connectedAt - Clock::TimePoint{}, 3s);
    EXPECT_NE(form->speedReadout->text(), "");
    EXPECT_EQ(form->statusWord->text(), "STOP");
    EXPECT_TRUE(form->protocolLog->toPlainText().contains("ELM327 v1.5"));
}

TEST_F(AdapterChoiceTest, TheChoiceIsRememberedForEachPort) {
    makeForm();
    select("ttyUSB0");
    choose("ELM327");
    select("Demo");
    EXPECT_EQ(form->adapterSelector->currentText(), "K-line cable");
    select("ttyUSB0");
    EXPECT_EQ(form->adapterSelector->currentText(), "ELM327");

    // A connection on it stores the choice: a new window on the same settings opens on
    // ttyUSB0 with ELM327.
    connectFor(3s);
    form.reset();
    makeForm();
    EXPECT_EQ(form->portSelector->currentText(), "ttyUSB0");
    EXPECT_EQ(form->adapterSelector->currentText(), "ELM327");
}

TEST_F(AdapterChoiceTest, TypingAPortNameKeepsTheChoice) {
    makeForm();
    select("Demo");
    choose("ELM327");
    form->portSelector->lineEdit()->clear();
    // Every keystroke is a name of its own ("/", "/d", ...); none of them brings back the
    // K-line cable.
    QTest::keyClicks(form->portSelector->lineEdit(), "/dev/rfcomm0");
    EXPECT_EQ(form->PortName(), "/dev/rfcomm0");
    EXPECT_EQ(form->adapterSelector->currentText(), "ELM327");
}

TEST_F(AdapterChoiceTest, ANetworkAddressIsAnElm327) {
    makeForm();
    select("ttyUSB0");
    EXPECT_EQ(form->adapterSelector->currentText(), "K-line cable");
    form->portSelector->lineEdit()->clear();
    QTest::keyClicks(form->portSelector->lineEdit(), "192.168.0.10:35000");
    EXPECT_EQ(form->adapterSelector->currentText(), "ELM327");
    // Chosen back to the K-line cable by hand, the Connect still speaks to an ELM327.
    choose("K-line cable");
    connectFor(3s);
    EXPECT_EQ(kLineOpens, 0);
    EXPECT_EQ(elm327Opens, 1);
}

TEST_F(AdapterChoiceTest, OnlyAPortThatConnectedGetsAKey) {
    makeForm();
    select("Demo");
    form->portSelector->lineEdit()->clear();
    QTest::keyClicks(form->portSelector->lineEdit(), "/dev/rf");
    choose("ELM327");  // picked while the name is half typed
    QTest::keyClicks(form->portSelector->lineEdit(), "comm0");
    select("ttyUSB0");
    choose("ELM327");  // picked, but never connected
    form->portSelector->lineEdit()->clear();
    QTest::keyClicks(form->portSelector->lineEdit(), "/dev/rfcomm0");
    connectFor(3s);

    QSettings settings(QString::fromStdString((dir / "quarvel.ini").string()),
                       QSettings::IniFormat);
    settings.beginGroup("adapter");
    const QStringList keys = settings.childKeys();
    ASSERT_EQ(keys.size(), 1) << keys.join(",").toStdString();
    EXPECT_EQ(QByteArray::fromBase64(keys[0].toLatin1(), QByteArray::Base64UrlEncoding),
              "/dev/rfcomm0");
    EXPECT_EQ(settings.value(keys[0]).toString(), "ELM327");
}

}  // namespace
}  // namespace quarvel::ui
