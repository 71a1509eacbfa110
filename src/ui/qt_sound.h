#pragma once

#include "platform/sound.h"

namespace quarvel::ui {

// The desktop's information sound: on Windows the system's "SystemAsterisk" event sound; on
// Linux the freedesktop event sound "dialog-information" played through libcanberra where it
// is available, otherwise (or when it fails) the system beep.
// Must be created and used on the GUI thread, after the QApplication.
class QtSound final : public Sound {
public:
    QtSound();
    ~QtSound() override;

    QtSound(const QtSound&) = delete;
    QtSound& operator=(const QtSound&) = delete;

    void playAsterisk() override;

private:
    void* m_context = nullptr;  // libcanberra's context, created once; may stay null
};

}  // namespace quarvel::ui
