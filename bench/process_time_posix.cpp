/*
 * Sums the user and system time that getrusage reports for the whole process, all its threads
 * included.
 */
#include <sys/resource.h>

#include "process_time.h"

namespace quarvel::bench {

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace quarvel::bench
