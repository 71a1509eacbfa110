/*
 * Adds the kernel and user times from GetProcessTimes, each converted from a FILETIME to seconds;
 * a failed query gives 0.0.
 */
#include <windows.h>

#include "process_time.h"

namespace quarvel::bench {

namespace {

double seconds(const FILETIME& time) {
    ULARGE_INTEGER units{};
    units.LowPart = time.dwLowDateTime;
    units.HighPart = time.dwHighDateTime;
    return static_cast<double>(units.QuadPart) / 1e7;  // 100 ns units
}

}  // namespace

double processCpuSeconds() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    return seconds(kernel) + seconds(user);
}

}  // namespace quarvel::bench
