#pragma once

#include <functional>
#include <map>

#include "platform/clock.h"
#include "platform/request_pump.h"

namespace quarvel::test {

// Stands in for the window's event queue on the virtual clock: actions scheduled for a
// moment run at the first pump at or after it, in the order of their times (and of
// scheduling, for equal times), nested inside whichever wait pumped them.
class ScriptedEventPump final : public RequestPump {
public:
    explicit ScriptedEventPump(const Clock& clock) : m_clock(clock) {}

    void at(Clock::TimePoint when, std::function<void()> action);
    void after(Clock::Duration delay, std::function<void()> action);

    void takePendingRequests() override;

    int pumpCount() const { return m_pumps; }
    bool idle() const { return m_actions.empty(); }

private:
    const Clock& m_clock;
    std::multimap<Clock::TimePoint, std::function<void()>> m_actions;
    int m_pumps = 0;
};

}  // namespace quarvel::test
