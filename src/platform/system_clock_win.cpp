#include <windows.h>

#include "platform/system_clock.h"

namespace quarvel {

namespace {

LARGE_INTEGER counterFrequency() {
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) frequency.QuadPart = 0;
    return frequency;
}

}  // namespace

SystemClock::SystemClock() {
    // Ask for 1 ms scheduler ticks so that Sleep() can end a 25 ms K-line pulse on time.
    timeBeginPeriod(1);
}

Clock::TimePoint SystemClock::now() const {
    // steady_clock is the performance counter on Windows.
    return std::chrono::steady_clock::now();
}

void SystemClock::sleepUntil(TimePoint deadline) {
    for (;;) {
        const auto left = deadline - now();
        if (left <= Duration::zero()) return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
        // Sleep whole milliseconds while more than one is left, then give up the time slice.
        Sleep(ms > 1 ? static_cast<DWORD>(ms - 1) : 0);
    }
}

bool SystemClock::isHighResolution() const {
    return counterFrequency().QuadPart != 0;
}

std::uint32_t SystemClock::tickCount() const {
    return GetTickCount();
}

}  // namespace quarvel
