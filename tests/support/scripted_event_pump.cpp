#include "scripted_event_pump.h"

namespace quarvel::test {

void ScriptedEventPump::at(Clock::TimePoint when, std::function<void()> action) {
    m_actions.emplace(when, std::move(action));
}

void ScriptedEventPump::after(Clock::Duration delay, std::function<void()> action) {
    at(m_clock.now() + delay, std::move(action));
}

void ScriptedEventPump::takePendingRequests() {
    ++m_pumps;
    // An action may schedule further actions: take one due action at a time.
    while (!m_actions.empty() && m_actions.begin()->first <= m_clock.now()) {
        auto action = std::move(m_actions.begin()->second);
        m_actions.erase(m_actions.begin());
        action();
    }
}

}  // namespace quarvel::test
