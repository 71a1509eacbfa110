#include <QApplication>

#include "ui/qt_sound.h"

namespace quarvel::ui {

// Without the freedesktop sound library the information sound is the system beep.

QtSound::QtSound() = default;

QtSound::~QtSound() = default;

void QtSound::playAsterisk() {
    QApplication::beep();
}

}  // namespace quarvel::ui
