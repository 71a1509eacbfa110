#pragma once

#include "platform/event_pump.h"

namespace quarvel::ui {

// The window's event queue for the link's waits: handles every Qt event pending now (clicks,
// key presses, repaints, a close request) and returns without waiting for more.
class QtEventPump final : public EventPump {
public:
    void processPendingEvents() override;
};

}  // namespace quarvel::ui
