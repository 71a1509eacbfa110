#pragma once

#include <QCoreApplication>
#include <functional>

#include "platform/request_pump.h"

namespace quarvel::test {

// The window's event queue for a test that drives the car or the clock itself: every pump
// handles the Qt events pending now, then calls `step` (when set), nested inside whichever
// wait pumped it, as the real queue would run a timer.
class StepPump final : public RequestPump {
public:
    std::function<void()> step;
    void takePendingRequests() override {
        QCoreApplication::processEvents();
        if (step) step();
    }
};

}  // namespace quarvel::test
