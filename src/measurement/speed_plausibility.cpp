#include "measurement/speed_plausibility.h"

#include <cstdlib>

namespace quarvel {

bool SpeedPlausibility::accept(int kmh, Clock::TimePoint at) {
    if (m_last) {
        const double seconds = std::chrono::duration<double>(at - m_last->at).count();
        const double allowed = kSlackKmh + kMaxChangePerSecond * seconds;
        if (std::abs(kmh - m_last->kmh) > allowed) return false;
    }
    m_last = Reading{kmh, at};
    return true;
}

}  // namespace quarvel
