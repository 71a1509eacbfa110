#include "session/run_readings.h"

namespace quarvel {

void RunReadings::reading(const SpeedReading& r) {
    if (m_over) return;
    if (!m_started) {
        if (r.kmh <= 0) {
            m_readings.push_back(r);
            if (m_readings.size() > kStandstillKept) m_readings.erase(m_readings.begin());
            return;
        }
        m_started = true;
        m_start = r.earliest;
    }
    m_readings.push_back(r);
    m_zeros = r.kmh <= 0 ? m_zeros + 1 : 0;
    if (m_zeros >= 2 || r.earliest - m_start >= kLongest) m_over = true;
}

}  // namespace quarvel
