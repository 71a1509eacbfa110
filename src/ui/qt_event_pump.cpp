#include "ui/qt_event_pump.h"

#include <QCoreApplication>

namespace quarvel::ui {

void QtEventPump::processPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace quarvel::ui
