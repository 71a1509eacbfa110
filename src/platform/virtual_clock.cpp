#include "platform/virtual_clock.h"

namespace quarvel {

void VirtualClock::sleepUntil(TimePoint deadline) {
    if (deadline > m_now.load()) m_now.store(deadline);
}

std::uint32_t VirtualClock::tickCount() const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_now.load().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count()) + m_tickOffset;
}

}  // namespace quarvel
