#include "ui/qt_message_boxes.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>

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

}  // namespace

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
        m_notice->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(title),
                                QString::fromStdString(text), QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    m_notice = box;
    m_notices = 1;
}

}  // namespace quarvel::ui
