/*
 * Estimates which lost pass would first have read a threshold speed, on a straight line between
 * the readings around the gap. Recording a reading clears the lost passes, so firstReaching has to
 * be asked before that.
 */
#include "session/reading_gap.h"

#include <algorithm>

#include "run/tick_count.h"

namespace quarvel {

void ReadingGap::reading(int kmh, std::uint32_t tick) {
    m_last = Reading{kmh, tick};
    m_missedCount = 0;
    m_firstCandidate = 0;
    m_tooLong = false;
}

void ReadingGap::missed(std::uint32_t tick) {
    // Once the array is full, firstReaching gives nothing until the next reading.
    if (m_missedCount == m_missed.size()) {
        m_tooLong = true;
        return;
    }
    m_missed[m_missedCount++] = tick;
}

void ReadingGap::forgetLostPasses() {
    m_firstCandidate = m_missedCount;  // they still count towards the gap's length
}

std::optional<std::uint32_t> ReadingGap::firstReaching(double threshold, int kmh,
                                                       std::uint32_t tick,
                                                       double minKmhPerSecond) const {
    if (!m_last || m_tooLong || m_firstCandidate == m_missedCount) return std::nullopt;
    if (m_last->kmh >= threshold || kmh < threshold) return std::nullopt;
    const double spanMs = tickDifference(tick, m_last->tick);
    if (spanMs <= 0) return std::nullopt;

    // Zero stays zero, so a standing car gains no half km/h.
    const auto middle = [](int reading) { return reading == 0 ? 0.0 : reading + 0.5; };
    const double now = middle(kmh);
    // The minimum can only steepen the line, making the answer later or none.
    const double slopePerMs =
        std::max((now - middle(m_last->kmh)) / spanMs, minKmhPerSecond / 1000.0);
    for (std::size_t i = m_firstCandidate; i < m_missedCount; ++i) {
        const double beforeMs = tickDifference(tick, m_missed[i]);
        if (beforeMs <= 0 || beforeMs >= spanMs) continue;  // ticks out of order: no line to read
        // From 98 at 0 ms to 104 at 300, slope 0.02: a pass lost at 100 gives 100.5, reaching 100.
        if (now - slopePerMs * beforeMs >= threshold) return m_missed[i];
    }
    return std::nullopt;
}

}  // namespace quarvel
