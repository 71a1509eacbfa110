#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

#include "platform/system_clock.h"

namespace quarvel {

namespace {

timespec toTimespec(Clock::TimePoint tp) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
    return ts;
}

}  // namespace

SystemClock::SystemClock() {
    // The default slack of 50 us would add to every wake-up; the K-line timing wants less.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

SystemClock::~SystemClock() = default;

Clock::TimePoint SystemClock::now() const {
    // std::chrono::steady_clock is CLOCK_MONOTONIC on Linux, the clock sleepUntil waits on.
    return std::chrono::steady_clock::now();
}

void SystemClock::sleepUntil(TimePoint deadline) {
    const timespec ts = toTimespec(deadline);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

bool SystemClock::isHighResolution() const {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return false;
    return res.tv_sec == 0 && res.tv_nsec <= 1'000'000;
}

std::uint32_t SystemClock::tickCount() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

}  // namespace quarvel
