#include "simcar/speed_glitch.h"

namespace quarvel {

int SpeedGlitches::report(int kmh, const DriveCycle& cycle, Clock::Duration sinceStart) {
    if (m_glitch == SpeedGlitch::none || sinceStart < Clock::Duration::zero()) return kmh;
    const int current = cycle.runAt(sinceStart);  // -1 before the first run
    switch (m_glitch) {
        case SpeedGlitch::spike: {
            const int next = current + 1;
            const Clock::Duration launch = cycle.run(next).leftZero;
            if (kmh == 0 && next > m_lastRun && sinceStart < launch &&
                sinceStart >= launch - kSpikeBeforeLaunch) {
                m_lastRun = next;
                return kSpikeKmh;
            }
            break;
        }
        case SpeedGlitch::loneZero:
            if (kmh > 0 && current >= 0) {
                const bool movedBefore = m_movingRun == current;
                m_movingRun = current;
                if (kmh >= kLoneZeroFromKmh && movedBefore && current > m_lastRun) {
                    m_lastRun = current;
                    return 0;
                }
            }
            break;
        case SpeedGlitch::none:
            break;
    }
    return kmh;
}

}  // namespace quarvel
