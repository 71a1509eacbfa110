#include "session/speed_plausibility.h"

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

void SpeedPlausibility::hold(const Reading& r, Needs needs) {
    m_held[m_heldCount++] = HeldReading{r, needs};
}

bool SpeedPlausibility::doubtful(const Reading& r, const std::optional<Reading>& last,
                                 const std::optional<Reading>& before, Needs& needs) const {
    needs = Needs::nearby;
    bool doubt = !last || !withinLimit(*last, r.kmh, r.at);
    if (last && last->kmh == 0 && r.kmh > 0) {
        // The first movement after a standstill starts the clock: it counts once the next
        // reading shows the car moving too.
        needs = Needs::movement;
        doubt = true;
    } else if (last && last->kmh > 0 && r.kmh == 0) {
        // A 0 reached while the readings fall towards it is a stop; a 0 out of a steady or
        // rising speed waits for a second one.
        const bool slowing = before && before->kmh > last->kmh;
        needs = Needs::standstill;
        if (!slowing) doubt = true;
    }
    return doubt;
}

bool SpeedPlausibility::confirms(const HeldReading& held, const Reading& r) const {
    if (!withinLimit(held.reading, r.kmh, r.at)) return false;
    switch (held.needs) {
        case Needs::movement:
            return r.kmh > 0;
        case Needs::standstill:
            return r.kmh == 0;
        case Needs::nearby:
            break;
    }
    return true;
}

SpeedPlausibility::Verdict SpeedPlausibility::check(int kmh, Clock::TimePoint at) {
    Verdict verdict;
    const Reading reading{kmh, at};
    if (m_heldCount == 2) {
        // A first movement and a 0 after it: this reading sides with one of them.
        const HeldReading movement = m_held[0];
        const HeldReading zero = m_held[1];
        m_heldCount = 0;
        verdict.settled = 2;
        if (confirms(movement, reading)) {
            verdict.taken = {true, false};
            take(movement.reading);
            take(reading);
            return verdict;
        }
        // Not moving on: the movement was false, and the 0 (a standstill as before) counts.
        verdict.taken = {false, true};
        take(zero.reading);
        if (kmh == 0) {
            take(reading);
            return verdict;
        }
        // Moving again, but not on from the held movement: judged after the standstill.
    } else if (m_heldCount == 1) {
        const HeldReading held = m_held[0];
        m_heldCount = 0;
        verdict.settled = 1;
        if (confirms(held, reading)) {
            verdict.taken = {true, false};
            take(held.reading);
            take(reading);
            return verdict;
        }
        Needs needs = Needs::nearby;
        if (held.needs == Needs::movement &&
            withinLimit(*m_last, held.reading.kmh, held.reading.at) && kmh == 0 &&
            doubtful(reading, held.reading, m_last, needs)) {
            // A first movement within the limit, then a 0: the next reading decides.
            verdict.settled = 0;
            hold(held.reading, held.needs);
            hold(reading, needs);
            verdict.held = true;
            return verdict;
        }
        verdict.taken = {false, false};
    }

    Needs needs = Needs::nearby;
    if (doubtful(reading, m_last, m_before, needs)) {
        hold(reading, needs);
        verdict.held = true;
        return verdict;
    }
    take(reading);
    return verdict;
}

}  // namespace quarvel
