#include <windows.h>
// mmsystem.h needs windows.h before it.
#include <mmsystem.h>

#include "ui/qt_sound.h"

namespace quarvel::ui {

// On Windows the information sound is the system's own "SystemAsterisk" event sound, as the
// user has set it in the sound control panel. PlaySound with SND_ASYNC starts it and returns;
// SND_NODEFAULT keeps Windows from playing its default sound when the user has chosen none.

QtSound::QtSound() = default;

QtSound::~QtSound() = default;

void QtSound::playAsterisk() {
    PlaySoundW(L"SystemAsterisk", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
}

}  // namespace quarvel::ui
