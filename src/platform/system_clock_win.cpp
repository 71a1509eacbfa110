#include <windows.h>
// timeBeginPeriod: the multimedia timer, which the lean windows.h leaves out.
#include <mmsystem.h>

#include "platform/system_clock.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace quarvel {

namespace {

LARGE_INTEGER counterFrequency() {
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency)) frequency.QuadPart = 0;
    return frequency;
}

// A waitable timer for the sleeps of one thread: a high-resolution timer where the system has
// them (Windows 10 1803 and later), else an ordinary one, which follows the 1 ms scheduler
// tick that SystemClock asks for.
class SleepTimer {
public:
    SleepTimer() {
        m_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
        if (!m_timer) m_timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~SleepTimer() {
        if (m_timer) CloseHandle(m_timer);
    }
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    // Sleeps for `span`, or returns false when there is no timer to sleep on.
    bool sleepFor(Clock::Duration span) {
        if (!m_timer) return false;
        // Relative due times are negative, in 100 ns units; round up so as not to wake early.
        const auto units =
            (std::chrono::duration_cast<std::chrono::nanoseconds>(span).count() + 99) / 100;
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(units);
        if (!SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE)) return false;
        return WaitForSingleObject(m_timer, INFINITE) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_timer = nullptr;
};

// The scheduler tick asked for while the clock lives, in milliseconds.
constexpr UINT kSchedulerTickMs = 1;

}  // namespace

SystemClock::SystemClock() {
    // Ask for 1 ms scheduler ticks: the ordinary timer and Sleep() follow them.
    timeBeginPeriod(kSchedulerTickMs);
}

SystemClock::~SystemClock() {
    timeEndPeriod(kSchedulerTickMs);
}

Clock::TimePoint SystemClock::now() const {
    // steady_clock is the performance counter on Windows.
    return std::chrono::steady_clock::now();
}

void SystemClock::sleepUntil(TimePoint deadline) {
    thread_local SleepTimer timer;
    for (;;) {
        const auto left = deadline - now();
        if (left <= Duration::zero()) return;
        if (!timer.sleepFor(left)) {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            Sleep(static_cast<DWORD>(ms));
        }
    }
}

bool SystemClock::isHighResolution() const {
    return counterFrequency().QuadPart != 0;
}

std::uint32_t SystemClock::tickCount() const {
    return GetTickCount();
}

}  // namespace quarvel
