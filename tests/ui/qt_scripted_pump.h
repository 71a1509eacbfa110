#pragma once

#include <QCoreApplication>

#include "platform/clock.h"
#include "platform/request_pump.h"
#include "scripted_event_pump.h"

namespace quarvel::test {

// The window's event queue on the virtual clock: every pump first handles the Qt events
// pending now (repaints, posted events), then runs the scripted actions that are due (clicks
// at virtual moments), nested inside whichever wait pumped them, as the real queue would.
class QtScriptedPump final : public RequestPump {
public:
    explicit QtScriptedPump(const Clock& clock) : m_script(clock) {}

    void at(Clock::TimePoint when, std::function<void()> action) {
        m_script.at(when, std::move(action));
    }
    void after(Clock::Duration delay, std::function<void()> action) {
        m_script.after(delay, std::move(action));
    }

    void takePendingRequests() override {
        ++m_depth;
        QCoreApplication::processEvents();
        m_script.takePendingRequests();
        --m_depth;
    }

    // How many pumps are running on the stack right now: 0 outside every wait.
    int depth() const { return m_depth; }
    bool idle() const { return m_script.idle(); }

private:
    ScriptedEventPump m_script;
    int m_depth = 0;
};

}  // namespace quarvel::test
