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
#include "ui/iso.h"
#include "ui/speed_chart.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;

class AdapterChoiceTest : public ::testing::Test {
protected:
    AdapterChoiceTest() : car(clock), adapter(clock) {}

    void makeForm() {
        form = std::make_unique<TForm1>(Form1Services{
            .clock = clock,
            .events = pump,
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
        form->ComboBox1->setCurrentIndex(form->ComboBox1->findText(port));
    }
    // Connect, and Disconnect after `length` on the virtual clock.
    void connectFor(Clock::Duration length) {
        pump.at(clock.now() + length, [this] { form->Button1->click(); });
        form->Button1->click();
    }
    void choose(const QString& adapterName) {
        const int index = form->ComboBox2->findText(adapterName);
        form->ComboBox2->setCurrentIndex(index);
        emit form->ComboBox2->activated(index);  // as the user's pick does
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
    std::unique_ptr<TForm1> form;
};

TEST_F(AdapterChoiceTest, SitsBesideRunsWithItsCaptionWithoutCoveringAControl) {
    makeForm();
    EXPECT_EQ(form->size(), QSize(700, 400));
    const QRect box = form->ComboBox2->geometry();
    EXPECT_EQ(box, QRect(472, 381, 129, 18));
    // Its caption, visible on the same line to its left.
    const QLabel* caption = form->AdapterLabel;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Adapter:");
    EXPECT_TRUE(caption->isVisibleTo(form.get()));
    EXPECT_EQ(caption->buddy(), form->ComboBox2);
    EXPECT_LE(caption->geometry().right(), box.left() - 2);
    EXPECT_GE(caption->x(), SpeedChart::kBackground.left());
    EXPECT_LE(std::abs(caption->geometry().center().y() - box.center().y()), 2);
    // Under the chart, on the line of Runs..., inside the window.
    EXPECT_GT(box.top(), SpeedChart::kBackground.bottom());
    EXPECT_EQ(box.top(), form->RunsButton->y());
    EXPECT_LT(box.right(), form->RunsButton->x());
    EXPECT_LE(box.bottom(), form->height() - 1);
    EXPECT_EQ(form->ComboBox2->accessibleName(), "Adapter:");
    ASSERT_EQ(form->ComboBox2->count(), 2);
    EXPECT_EQ(form->ComboBox2->itemText(0), "K-line cable");
    EXPECT_EQ(form->ComboBox2->itemText(1), "ELM327");
    EXPECT_EQ(form->ComboBox2->currentText(), "K-line cable");
    for (const QWidget* other :
         {static_cast<const QWidget*>(form->Label1), static_cast<const QWidget*>(form->Label7),
          static_cast<const QWidget*>(form->Label8), static_cast<const QWidget*>(form->Button1),
          static_cast<const QWidget*>(form->ComboBox1), static_cast<const QWidget*>(form->Button2),
          static_cast<const QWidget*>(form->CheckBox1), static_cast<const QWidget*>(form->Button3),
          static_cast<const QWidget*>(form->PreciseLabel),
          static_cast<const QWidget*>(form->RunsButton)}) {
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
        disabledWhileConnected = !form->ComboBox2->isEnabled();
        form->Button1->click();  // Disconnect
    });
    // Note when the Connected look came.
    std::function<void()> watch = [&] {
        if (!connectedAt && form->Label7->text() == "Connected.") connectedAt = clock.now();
        if (clock.now() < Clock::TimePoint{} + 14s) pump.after(5ms, watch);
    };
    pump.after(0ms, watch);
    form->Button1->click();

    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().second;
    EXPECT_EQ(kLineOpens, 0);  // never a K-line wake-up on an ELM327
    EXPECT_EQ(elm327Opens, 1);
    EXPECT_TRUE(disabledWhileConnected);
    EXPECT_TRUE(form->ComboBox2->isEnabled());
    // No 4 s opening pause: the adapter's reset and the search take about 2.5 s.
    ASSERT_TRUE(connectedAt.has_value());
    EXPECT_LT(*connectedAt - Clock::TimePoint{}, 3s);
    EXPECT_NE(form->Label2->text(), "");
    EXPECT_EQ(form->Label6->text(), "STOP");
    EXPECT_TRUE(form->Memo1->toPlainText().contains("ELM327 v1.5"));
}

TEST_F(AdapterChoiceTest, TheChoiceIsRememberedForEachPort) {
    makeForm();
    select("ttyUSB0");
    choose("ELM327");
    select("Demo");
    EXPECT_EQ(form->ComboBox2->currentText(), "K-line cable");
    select("ttyUSB0");
    EXPECT_EQ(form->ComboBox2->currentText(), "ELM327");

    // A connection on it stores the choice: a new window on the same settings opens on
    // ttyUSB0 with ELM327.
    connectFor(3s);
    form.reset();
    makeForm();
    EXPECT_EQ(form->ComboBox1->currentText(), "ttyUSB0");
    EXPECT_EQ(form->ComboBox2->currentText(), "ELM327");
}

TEST_F(AdapterChoiceTest, TypingAPortNameKeepsTheChoice) {
    makeForm();
    select("Demo");
    choose("ELM327");
    form->ComboBox1->lineEdit()->clear();
    // Every keystroke is a name of its own ("/", "/d", ...); none of them brings back the
    // K-line cable.
    QTest::keyClicks(form->ComboBox1->lineEdit(), "/dev/rfcomm0");
    EXPECT_EQ(form->PortName(), "/dev/rfcomm0");
    EXPECT_EQ(form->ComboBox2->currentText(), "ELM327");
}

TEST_F(AdapterChoiceTest, ANetworkAddressIsAnElm327) {
    makeForm();
    select("ttyUSB0");
    EXPECT_EQ(form->ComboBox2->currentText(), "K-line cable");
    form->ComboBox1->lineEdit()->clear();
    QTest::keyClicks(form->ComboBox1->lineEdit(), "192.168.0.10:35000");
    EXPECT_EQ(form->ComboBox2->currentText(), "ELM327");
    // Chosen back to the K-line cable by hand, the Connect still speaks to an ELM327.
    choose("K-line cable");
    connectFor(3s);
    EXPECT_EQ(kLineOpens, 0);
    EXPECT_EQ(elm327Opens, 1);
}

TEST_F(AdapterChoiceTest, OnlyAPortThatConnectedGetsAKey) {
    makeForm();
    select("Demo");
    form->ComboBox1->lineEdit()->clear();
    QTest::keyClicks(form->ComboBox1->lineEdit(), "/dev/rf");
    choose("ELM327");  // picked while the name is half typed
    QTest::keyClicks(form->ComboBox1->lineEdit(), "comm0");
    select("ttyUSB0");
    choose("ELM327");  // picked, but never connected
    form->ComboBox1->lineEdit()->clear();
    QTest::keyClicks(form->ComboBox1->lineEdit(), "/dev/rfcomm0");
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
