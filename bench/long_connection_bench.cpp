// Long connections: one connection to the simulated car held for many virtual hours (48 by
// default) while the car runs 0-100 km/h again and again, AutoSave on, a Reset click while it
// stands between two runs. The tick count is set so that it crosses a boundary halfway: once
// 2^31, once the wrap to 0, one connection each. Prints, per connection, how many runs were
// timed and saved correctly, how far the measured times lie from the car's own (the runs
// across the boundary on their own), and the program's memory hour by hour.
//
//   long_connection_bench [hours, default 48]
//
// Memory is counted in two ways: the bytes held through operator new (every C++ container of
// the program and the simulated car), and the process's resident set.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "car_session.h"
#include "simcar/ecu_scenario.h"

namespace {

std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_liveBlocks{0};

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    ++g_liveBlocks;
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
    --g_liveBlocks;
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace {

using namespace quarvel;
using namespace std::chrono;
using test::CarSession;
using test::TimedRun;

long long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

struct Figures {
    int runs = 0;
    int filesCorrect = 0;
    int fileProblems = 0;
    int falseStarts = 0;
    int falseFinishes = 0;
    double worstClockError = 0;  // |StopTick - StartTick - true|, ms
    double worstShownError = 0;  // |shown - true|, ms
    int acrossBoundary = 0;
    double worstAcross = 0;      // |StopTick - StartTick - true| of runs across the boundary
    int offByMoreThanAPass = 0;  // |StopTick - StartTick - true| above the longest pass
    std::string firstFileProblem;
};

void connection(const char* boundary, std::uint32_t boundaryTick, int hours) {
    const auto length = std::chrono::hours{hours};
    CarSession::Options options;
    options.scenario = EcuScenario::iso9141();
    options.length = length;
    options.tickOffset = test::tickOffsetForRunAcross(boundaryTick, length / 2, options.scenario);
    options.autoSave = true;

    Figures figures;
    options.onRun = [&](const TimedRun& run) {
        ++figures.runs;
        if (run.fileChecked && run.fileProblem.empty()) ++figures.filesCorrect;
        if (!run.fileProblem.empty()) {
            ++figures.fileProblems;
            if (figures.firstFileProblem.empty()) figures.firstFileProblem = run.fileProblem;
        }
        figures.falseStarts += run.falseStart ? 1 : 0;
        figures.falseFinishes += run.falseFinish ? 1 : 0;
        const double clockError = std::fabs(run.elapsedMs - run.trueMs);
        figures.worstClockError = std::max(figures.worstClockError, clockError);
        figures.worstShownError =
            std::max(figures.worstShownError, std::fabs(run.shownMs - run.trueMs));
        if (run.across2To31 || run.acrossWrap) {
            ++figures.acrossBoundary;
            figures.worstAcross = std::max(figures.worstAcross, clockError);
        }
        // The longest pass is known only at the end; 200 ms is above every pass of the car.
        if (clockError > 200.0) ++figures.offByMoreThanAPass;
    };
    long long bytesAtHour2 = 0;
    long long maxBytesAfterHour2 = 0;
    options.onHour = [&](int hour) {
        const long long bytes = g_liveBytes.load();
        if (hour == 2) bytesAtHour2 = bytes;
        if (hour >= 2) maxBytesAfterHour2 = std::max(maxBytesAfterHour2, bytes);
        if (hour <= 2 || hour % 6 == 0 || hour == hours) {
            std::printf(
                "  hour %2d: %7d runs timed, operator new holds %9lld bytes in %7lld blocks, RSS "
                "%7lld KiB\n",
                hour, figures.runs, bytes, g_liveBlocks.load(), residentKiB());
            std::fflush(stdout);
        }
    };

    std::printf("connection of %d virtual hours, tick count crossing %s after %d h:\n", hours,
                boundary, hours / 2);
    const auto started = steady_clock::now();
    CarSession session(options);
    session.run();
    const double realSeconds = duration<double>(steady_clock::now() - started).count();

    std::printf("  runs timed: %d; saved files correct: %d; file problems: %d%s%s\n", figures.runs,
                figures.filesCorrect, figures.fileProblems,
                figures.firstFileProblem.empty() ? "" : " (first: ",
                figures.firstFileProblem.empty() ? "" : (figures.firstFileProblem + ")").c_str());
    std::printf("  false starts: %d, false finishes: %d\n", figures.falseStarts,
                figures.falseFinishes);
    std::printf("  polling passes: %lld, %lld without a reading; pass %.1f .. %.1f ms\n",
                session.passes(), session.passesWithoutReading(),
                duration<double, std::milli>(session.shortestPass()).count(),
                duration<double, std::milli>(session.longestPass()).count());
    std::printf(
        "  |StopTick - StartTick - true|: worst %.1f ms over all runs, %.1f ms over the %d run(s) "
        "across %s; runs off by more than 200 ms: %d\n",
        figures.worstClockError, figures.worstAcross, figures.acrossBoundary, boundary,
        figures.offByMoreThanAPass);
    std::printf("  |shown - true|: worst %.1f ms\n", figures.worstShownError);
    std::printf("  operator new after hour 2: %lld bytes, at most %lld bytes later (growth %lld)\n",
                bytesAtHour2, maxBytesAfterHour2, maxBytesAfterHour2 - bytesAtHour2);
    std::printf("  messages: %zu\n", session.messages().size());
    for (const auto& [title, text] : session.messages())
        std::printf("    %s: %s\n", title.c_str(), text.c_str());
    std::printf("  real time: %.1f s\n", realSeconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int hours = argc > 1 ? std::atoi(argv[1]) : 48;
    if (hours < 2) {
        std::fprintf(stderr, "usage: %s [hours, at least 2]\n", argv[0]);
        return 2;
    }
    connection("2^31", 0x80000000u, hours);
    connection("the wrap to 0", 0u, hours);
    return 0;
}
