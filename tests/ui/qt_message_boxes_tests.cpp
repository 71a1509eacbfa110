// The Qt message boxes: a notice stays up without blocking the caller.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "dash/dash_state.h"
#include "platform/virtual_clock.h"
#include "ui/dash_window.h"
#include "ui/qt_message_boxes.h"

namespace quarvel::ui {
namespace {

QList<QMessageBox*> visibleBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

TEST(QtNotice, ReturnsAtOnceAndStaysUpWithoutBlockingUntilOk) {
    QtMessageBoxes boxes;

    boxes.showNotice("Error", "measured_values.txt could not be written.");

    // The call has returned with the box still up: nothing waits for the user.
    const QList<QMessageBox*> shown = visibleBoxes();
    ASSERT_EQ(shown.size(), 1);
    QMessageBox* box = shown.front();
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->text(), "measured_values.txt could not be written.");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_EQ(box->buttons().size(), 1);

    // OK closes it, and it goes away.
    QPointer<QMessageBox> watched(box);
    box->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(visibleBoxes().isEmpty());
}

// Two faults in a row (two runs that could not be saved): one box, with the newest text and
// the count, never a second box exactly on top of the first.
TEST(QtNotice, ASecondNoticeWhileTheFirstIsUpUpdatesIt) {
    QtMessageBoxes boxes;
    boxes.showNotice("Error", "first run not saved");
    boxes.showNotice("Error", "second run not saved");
    const QList<QMessageBox*> shown = visibleBoxes();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front()->text().startsWith("second run not saved"));
    EXPECT_TRUE(shown.front()->text().contains("2 such faults"));

    // Once it is closed, the next fault gets a box of its own.
    shown.front()->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    boxes.showNotice("Error", "third run not saved");
    ASSERT_EQ(visibleBoxes().size(), 1);
    EXPECT_EQ(visibleBoxes().front()->text(), "third run not saved");
    visibleBoxes().front()->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QRect onScreen(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The Dash shown and active, as the driver has it in sight.
struct ShownDash {
    VirtualClock clock;
    DashState state;
    DashWindow dash{state, clock, {}};

    ShownDash() {
        dash.resize(640, 420);
        dash.show();
        QApplication::setActiveWindow(&dash);
        QCoreApplication::processEvents();
    }

    // Whether `box` lies over the Dash's speed or time.
    bool covered(const QWidget* box) const {
        return box->frameGeometry().intersects(onScreen(dash.speedReadout)) ||
               box->frameGeometry().intersects(onScreen(dash.timeReadout));
    }
};

// A box opens over the window the user looks at; over the Dash it leaves the speed and the
// time in sight, where a box in Qt's own place (centred on the Dash) would hide them.
TEST(QtBoxesOverTheDash, ANoticeOpensOverTheDashAndLeavesItsReadoutsInSight) {
    ShownDash shown;
    ASSERT_EQ(QApplication::activeWindow(), &shown.dash);
    {
        QtMessageBoxes unplaced;  // told to keep clear of nothing
        unplaced.showNotice("Error", "No answer for 3 s");
        ASSERT_EQ(visibleBoxes().size(), 1);
        EXPECT_TRUE(shown.covered(visibleBoxes().front())) << "the test would prove nothing";
        visibleBoxes().front()->button(QMessageBox::Ok)->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QtMessageBoxes boxes;
    boxes.keepClearOf({shown.dash.speedReadout, shown.dash.timeReadout});
    boxes.showNotice("Error", "No answer for 3 s");
    ASSERT_EQ(visibleBoxes().size(), 1);
    QMessageBox* box = visibleBoxes().front();
    EXPECT_EQ(box->parentWidget(), &shown.dash);
    EXPECT_FALSE(shown.covered(box));
    // A second fault makes the box taller: it still leaves them in sight.
    boxes.showNotice("Error", "Link lost.\nThe unit did not answer three requests in a row.");
    EXPECT_FALSE(shown.covered(box));
    box->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A box the user must answer, too.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        const QList<QMessageBox*> up = visibleBoxes();
        ASSERT_EQ(up.size(), 1);
        seen = true;
        EXPECT_EQ(up.front()->parentWidget(), &shown.dash);
        EXPECT_FALSE(shown.covered(up.front()));
        up.front()->button(QMessageBox::Ok)->click();
    });
    boxes.showMessage("Error", "Com-Port blocked\nNo such file or directory");
    EXPECT_TRUE(seen);

    // With the Dash closed, a box takes Qt's own place again.
    shown.dash.hide();
    boxes.showNotice("Error", "measured_values.txt could not be written.");
    ASSERT_EQ(visibleBoxes().size(), 1);
    const QRect qtsPlace = visibleBoxes().front()->frameGeometry();
    visibleBoxes().front()->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QtMessageBoxes unplaced;
    unplaced.showNotice("Error", "measured_values.txt could not be written.");
    EXPECT_EQ(visibleBoxes().front()->frameGeometry(), qtsPlace);
    visibleBoxes().front()->button(QMessageBox::Ok)->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace quarvel::ui
