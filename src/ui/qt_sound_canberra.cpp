#include <canberra.h>

#include <QApplication>

#include "ui/qt_sound.h"

namespace quarvel::ui {

namespace {
ca_context* context(void* p) {
    return static_cast<ca_context*>(p);
}
}  // namespace

QtSound::QtSound() {
    ca_context* created = nullptr;
    if (ca_context_create(&created) == CA_SUCCESS) {
        ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "Quarvel", nullptr);
        m_context = created;
    }
}

QtSound::~QtSound() {
    if (m_context) ca_context_destroy(context(m_context));
}

void QtSound::playAsterisk() {
    // ca_context_play starts the sound and returns; it does not wait for it to end.
    if (m_context &&
        ca_context_play(context(m_context), 0, CA_PROP_EVENT_ID, "dialog-information",
                        CA_PROP_EVENT_DESCRIPTION, "Quarvel notice", nullptr) == CA_SUCCESS)
        return;
    QApplication::beep();
}

}  // namespace quarvel::ui
