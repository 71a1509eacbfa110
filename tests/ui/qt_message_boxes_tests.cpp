// The Qt message boxes: a notice stays up without blocking the caller.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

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

}  // namespace
}  // namespace quarvel::ui
