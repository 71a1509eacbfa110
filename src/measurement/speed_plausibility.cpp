#include "measurement/speed_plausibility.h"

#include <cstdlib>

namespace quarvel {

bool SpeedPlausibility::withinLimit(const Reading& from, int kmh, Clock::TimePoint at) const {
    const double seconds = std::chrono::duration<double>(at - from.at).count();
    const double allowed = kSlackKmh + kMaxChangePerSecond * std::abs(seconds);
    return std::abs(kmh - from.kmh) <= allowed;
}

void SpeedPlausibility::take(const Reading& r) {
    m_before = m_last;
    m_last = r;
}

SpeedPlausibility::Verdict SpeedPlausibility::check(int kmh, Clock::TimePoint at) {
    Verdict verdict;
    const Reading reading{kmh, at};
    if (m_held) {
        const HeldReading held = *m_held;
        m_held.reset();
        bool agrees = withinLimit(held.reading, kmh, at);
        if (held.needs == Needs::standstill) agrees = agrees && kmh == 0;
        if (held.needs == Needs::movement) agrees = agrees && kmh > 0;
        if (agrees) {
            verdict.earlier = Earlier::confirmed;
            take(held.reading);
            take(reading);
            return verdict;
        }
        verdict.earlier = Earlier::refused;
    }

    Needs needs = Needs::nearby;
    bool doubtful = !m_last || !withinLimit(*m_last, kmh, at);
    if (m_last && m_last->kmh == 0 && kmh > 0) {
        // The first movement after a standstill starts the clock: it counts once the next
        // reading shows the car moving too.
        needs = Needs::movement;
        doubtful = true;
    } else if (m_last && m_last->kmh > 0 && kmh == 0) {
        // A 0 reached while the readings fall towards it is a stop; a 0 out of a steady or
        // rising speed waits for a second one.
        const bool slowing = m_before && m_before->kmh > m_last->kmh;
        needs = Needs::standstill;
        if (!slowing) doubtful = true;
    }
    if (doubtful) {
        m_held = HeldReading{reading, needs};
        verdict.held = true;
        return verdict;
    }
    take(reading);
    return verdict;
}

}  // namespace quarvel
