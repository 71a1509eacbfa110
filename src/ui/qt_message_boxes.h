#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "platform/message_boxes.h"

namespace quarvel::ui {

// Qt message boxes: no icon, one OK button, the given title, over the active window (the one
// the user is looking at: the main window, the Dash, the Runs window). The call returns when
// the user has pressed OK; until then the other windows take no input.
//
// A box never covers the controls it is told to keep clear of while they are on the screen
// (the Dash's speed and time, which the driver reads from the seat): where Qt would place it
// over one of them, it is moved below them, or else above, right or left of them.
//
// The box is not a Qt modal window: Qt drops a close request from the window manager to a
// window that a modal one blocks, so a user who closed the main window while an "Error" box
// was up would find it still open after OK. Here the other windows' keyboard and mouse input
// is held back instead, and a close request reaches the main window, which ends its
// connection and closes once the box is answered.
//
// A notice is a box that is not modal at all: it stays up while the measurement loop goes on,
// and deletes itself when the user closes it. There is one notice at a time: a notice that
// comes while the last one is still up replaces its text (the newest fault) and says how many
// there were, instead of stacking a second box exactly on top of the first.
class QtMessageBoxes final : public MessageBoxes {
public:
    void showMessage(const std::string& title, const std::string& text) override;
    void showNotice(const std::string& title, const std::string& text) override;

    // The controls no box may cover while they are visible. A control that is deleted is
    // passed over.
    void keepClearOf(QList<QPointer<QWidget>> controls) { m_keepClear = std::move(controls); }

private:
    // Moves the shown box off the controls to keep clear of, within its screen where it can.
    void place(QWidget& box) const;

    QList<QPointer<QWidget>> m_keepClear;
    QPointer<QMessageBox> m_notice;
    int m_notices = 0;  // shown in the box that is up
};

}  // namespace quarvel::ui
