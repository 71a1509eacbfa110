// Noise on the K-line: many timed 0-100 km/h runs of the simulated car through the real
// measurement loop on the virtual clock, with every bit the tester receives flipped at a
// chosen rate, and (unless "answers" is given) every bit the unit hears too: a request the
// noise spoils fails the unit's checksum and goes unanswered. Prints how many runs were
// measured, how many were started or finished by a corrupted reading, how far the time shown
// lies from the car's own time, and how many connections the noise ended and runs it lost.
//
//   noise_bench [runs, default 10000] [bit-error rate, default 1e-3] [seed, default 1]
//               [both|answers, default both]
//
// Each connection drives ten runs (Reset while the car stands between two), with its own
// noise seed and a random phase between the car and the polling. A connection that the noise
// ends shows its message, and the next one takes over; the runs it did not time are lost.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "car_session.h"
#include "simcar/drive_cycle.h"
#include "simcar/ecu_scenario.h"

namespace {

using namespace quarvel;
using namespace std::chrono;
using test::CarSession;
using test::TimedRun;

constexpr int kRunsPerConnection = 10;

double percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

double ms(Clock::Duration d) {
    return duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const double bitErrorRate = argc > 2 ? std::atof(argv[2]) : 1e-3;
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const std::string ways = argc > 4 ? argv[4] : "both";
    if (wanted <= 0 || bitErrorRate < 0 || bitErrorRate > 1 ||
        (ways != "both" && ways != "answers")) {
        std::fprintf(stderr, "usage: %s [runs] [bit-error rate] [seed] [both|answers]\n", argv[0]);
        return 2;
    }

    std::mt19937_64 phases(seed);
    std::uniform_int_distribution<long long> phaseNs(0, duration_cast<nanoseconds>(1s).count());

    int measured = 0;
    int falseStarts = 0;
    int falseFinishes = 0;
    int connections = 0;
    int connectionsEndedEarly = 0;
    int connectionsEnded = 0;  // by the link, with a message
    int runsLost = 0;          // runs of the car a connection did not time
    std::map<std::string, int> messages;
    std::vector<double> shownError;   // |shown - true|, ms
    std::vector<double> clockError;   // |StopTick - StartTick - true|, ms
    std::vector<double> signedError;  // shown - true, ms
    long long passes = 0;
    long long passesWithoutReading = 0;
    Clock::Duration passSum{};
    Clock::Duration shortestPass = Clock::Duration::max();
    Clock::Duration longestPass{};
    std::vector<TimedRun> worst;

    const auto started = steady_clock::now();
    while (measured < wanted) {
        EcuScenario scenario = EcuScenario::iso9141();
        scenario.bitErrorRate = bitErrorRate;
        if (ways == "both") scenario.requestBitErrorRate = bitErrorRate;
        scenario.noiseSeed = seed * 1'000'003ULL + static_cast<unsigned long long>(connections);
        scenario.drive.phaseOffset = nanoseconds{phaseNs(phases)};
        const DriveCycle cycle(scenario.drive);

        CarSession::Options options;
        options.scenario = scenario;
        // Opening pause and initialisation, the first stand, ten runs, and a little more.
        options.length = 10s + cycle.run(0).leftZero + kRunsPerConnection * cycle.period();
        int runsHere = 0;
        options.onRun = [&](const TimedRun& run) {
            if (measured >= wanted) return;
            ++measured;
            ++runsHere;
            falseStarts += run.falseStart ? 1 : 0;
            falseFinishes += run.falseFinish ? 1 : 0;
            const double error = run.shownMs - run.trueMs;
            signedError.push_back(error);
            shownError.push_back(std::fabs(error));
            clockError.push_back(std::fabs(run.elapsedMs - run.trueMs));
            if (!run.fileProblem.empty())
                std::printf("run %d: saved file wrong: %s\n", measured, run.fileProblem.c_str());
            worst.push_back(run);
            std::sort(worst.begin(), worst.end(), [](const TimedRun& a, const TimedRun& b) {
                return std::fabs(a.shownMs - a.trueMs) > std::fabs(b.shownMs - b.trueMs);
            });
            if (worst.size() > 5) worst.pop_back();
        };
        CarSession session(options);
        session.run();
        ++connections;
        if (runsHere < kRunsPerConnection && measured < wanted) {
            ++connectionsEndedEarly;
            runsLost += kRunsPerConnection - runsHere;
        }
        if (!session.messages().empty()) {
            ++connectionsEnded;
            // The first few in full: where the link gave up, with the last of its dialogue.
            if (connectionsEnded <= 5) {
                std::printf("connection %d ended after %.1f s: %s\n  log:", connections,
                            duration<double>(session.lasted()).count(),
                            session.messages().front().second.c_str());
                const auto& log = session.log();
                for (std::size_t i = log.size() > 24 ? log.size() - 24 : 0; i < log.size(); ++i)
                    std::printf(" %s", log[i].c_str());
                std::printf("\n");
            }
        }
        for (const auto& [title, text] : session.messages()) ++messages[text];
        passes += session.passes();
        passesWithoutReading += session.passesWithoutReading();
        passSum += session.meanPass() * session.passes();
        if (session.passes() > 0) {
            shortestPass = std::min(shortestPass, session.shortestPass());
            longestPass = std::max(longestPass, session.longestPass());
        }
    }
    const double realSeconds = duration<double>(steady_clock::now() - started).count();

    const double meanPass = passes > 0 ? ms(passSum) / static_cast<double>(passes) : 0;
    std::vector<double> sortedShown = shownError;
    std::sort(sortedShown.begin(), sortedShown.end());
    std::vector<double> sortedClock = clockError;
    std::sort(sortedClock.begin(), sortedClock.end());
    const auto over = [&](double limit) {
        return std::count_if(shownError.begin(), shownError.end(),
                             [limit](double e) { return e > limit; });
    };
    double meanSigned = 0;
    for (const double e : signedError) meanSigned += e;
    meanSigned /= std::max<std::size_t>(signedError.size(), 1);

    std::printf("noise_bench: bit-error rate %g, seed %llu, noise on %s\n", bitErrorRate, seed,
                ways == "both" ? "answers and requests" : "answers only");
    std::printf("connections: %d (%d ended before their ten runs)\n", connections,
                connectionsEndedEarly);
    std::printf("connections ended by the link: %d\n", connectionsEnded);
    std::printf("runs lost (not timed by a connection): %d\n", runsLost);
    for (const auto& [text, count] : messages)
        std::printf("  message \"%s\": %d\n", text.c_str(), count);
    std::printf(
        "polling passes: %lld, %lld without a reading (%.2f %%)\n", passes, passesWithoutReading,
        passes > 0 ? 100.0 * static_cast<double>(passesWithoutReading) / static_cast<double>(passes)
                   : 0.0);
    std::printf("reading interval (one pass): mean %.1f ms, shortest %.1f ms, longest %.1f ms\n",
                meanPass, ms(shortestPass), ms(longestPass));
    std::printf("runs measured: %d\n", measured);
    std::printf("false starts (clock started by a corrupted reading): %d\n", falseStarts);
    std::printf("false finishes (clock stopped by a corrupted reading): %d\n", falseFinishes);
    std::printf(
        "|shown - true| ms: median %.1f, p95 %.1f, p99 %.1f, p99.9 %.1f, max %.1f (mean signed "
        "%+.1f)\n",
        percentile(sortedShown, 0.5), percentile(sortedShown, 0.95), percentile(sortedShown, 0.99),
        percentile(sortedShown, 0.999), sortedShown.empty() ? 0.0 : sortedShown.back(), meanSigned);
    std::printf("|StopTick - StartTick - true| ms: median %.1f, p95 %.1f, p99 %.1f, max %.1f\n",
                percentile(sortedClock, 0.5), percentile(sortedClock, 0.95),
                percentile(sortedClock, 0.99), sortedClock.empty() ? 0.0 : sortedClock.back());
    std::printf("shown times off by more than one reading interval (%.0f ms): %ld\n", meanPass,
                static_cast<long>(over(meanPass)));
    std::printf("shown times off by more than the longest pass (%.0f ms): %ld\n", ms(longestPass),
                static_cast<long>(over(ms(longestPass))));
    std::printf("shown times off by more than two reading intervals (%.0f ms): %ld\n", 2 * meanPass,
                static_cast<long>(over(2 * meanPass)));
    std::printf("worst runs:\n");
    for (const TimedRun& run : worst) {
        std::printf("  shown %s s, true %.3f s, clock %d ms%s%s\n", run.shown.c_str(),
                    run.trueMs / 1000.0, run.elapsedMs, run.falseStart ? ", false start" : "",
                    run.falseFinish ? ", false finish" : "");
    }
    std::printf("real time: %.1f s\n", realSeconds);
    return 0;
}
