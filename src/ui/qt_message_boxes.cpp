#include "ui/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace quarvel::ui {

void QtMessageBoxes::showMessage(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    // A box may come while the window shows the wait cursor (the K-line is being woken): the
    // user answers it with the arrow, and the window's cursor is back once it is closed.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QApplication::restoreOverrideCursor();
}

void QtMessageBoxes::showNotice(const std::string& title, const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(title),
                                QString::fromStdString(text), QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace quarvel::ui
