#include "ui/qt_message_boxes.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

namespace quarvel::ui {

namespace {

// While installed on the application, swallows the user's input to every widget outside
// `box`: keys, mouse buttons, the wheel, shortcuts and context menus. Repaints, moves and
// close requests go through. Ends `answered` when the box is hidden by any means.
class InputOnlyFor final : public QObject {
public:
    InputOnlyFor(const QWidget& box, QEventLoop& answered) : m_box(box), m_answered(answered) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_box && event->type() == QEvent::Hide) m_answered.quit();
        if (!isUserInput(event->type())) return false;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        return widget && widget->window() != &m_box;
    }

private:
    static bool isUserInput(QEvent::Type type) {
        switch (type) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
                return true;
            default:
                return false;
        }
    }

    const QWidget& m_box;
    QEventLoop& m_answered;
};

// The screen rectangles of the visible controls among `controls`.
QList<QRect> visibleAreas(const QList<QPointer<QWidget>>& controls) {
    QList<QRect> areas;
    for (const QPointer<QWidget>& control : controls)
        if (control && control->isVisible())
            areas.append(QRect(control->mapToGlobal(QPoint(0, 0)), control->size()));
    return areas;
}

bool coversAny(const QRect& frame, const QList<QRect>& areas) {
    for (const QRect& area : areas)
        if (frame.intersects(area)) return true;
    return false;
}

// `frame` moved into `screen` as far as it fits.
QRect within(QRect frame, const QRect& screen) {
    if (screen.isEmpty()) return frame;
    frame.moveLeft(std::max(screen.left(), std::min(frame.left(), screen.right() - frame.width())));
    frame.moveTop(std::max(screen.top(), std::min(frame.top(), screen.bottom() - frame.height())));
    return frame;
}

}  // namespace

void QtMessageBoxes::place(QWidget& box) const {
    const QList<QRect> areas = visibleAreas(m_keepClear);
    const QRect frame = box.frameGeometry();
    if (areas.isEmpty() || !coversAny(frame, areas)) return;
    QRect all;
    for (const QRect& area : areas) all |= area;
    const QRect screen = box.screen() ? box.screen()->availableGeometry() : QRect();
    constexpr int kGap = 8;  // pixels between the box and what it keeps clear of
    QRect below = frame, above = frame, right = frame, left = frame;
    below.moveTo(all.center().x() - frame.width() / 2, all.bottom() + 1 + kGap);
    above.moveTo(all.center().x() - frame.width() / 2, all.top() - kGap - frame.height());
    right.moveTo(all.right() + 1 + kGap, all.center().y() - frame.height() / 2);
    left.moveTo(all.left() - kGap - frame.width(), all.center().y() - frame.height() / 2);
    QRect chosen = below;  // where none fits on the screen: below, partly off it
    for (const QRect& candidate : {below, above, right, left}) {
        const QRect onScreen = within(candidate, screen);
        if (!coversAny(onScreen, areas)) {
            chosen = onScreen;
            break;
        }
    }
    // move() places the frame's top-left corner.
    box.move(chosen.topLeft());
}

void QtMessageBoxes::showMessage(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::NonModal);
    QEventLoop answered;
    QObject::connect(&box, &QDialog::finished, &answered, &QEventLoop::quit);
    InputOnlyFor filter(box, answered);
    qApp->installEventFilter(&filter);
    // A box may come while the window shows the wait cursor (the K-line is being woken): the
    // user answers it with the arrow, and the window's cursor is back once it is closed.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.show();
    place(box);
    box.activateWindow();
    answered.exec(QEventLoop::DialogExec);
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&filter);
}

void QtMessageBoxes::showNotice(const std::string& title, const std::string& text) {
    if (m_notice && m_notice->isVisible()) {
        ++m_notices;
        m_notice->setWindowTitle(QString::fromStdString(title));
        m_notice->setText(QString::fromStdString(text) +
                          QString("\n\n(%1 such faults since this box opened)").arg(m_notices));
        m_notice->adjustSize();
        place(*m_notice);
        m_notice->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(title),
                                QString::fromStdString(text), QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    place(*box);
    m_notice = box;
    m_notices = 1;
}

}  // namespace quarvel::ui
