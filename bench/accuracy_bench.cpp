// How close the shown 0-100 km/h time comes to the car's own, over each link.
//
// Runs many timed 0-100 km/h runs, each a whole connection through the real measurement loop
// on the virtual clock: over the K-line link against the simulated car (opening pause, 5-baud
// initialisation, supported-PID request, polling until the finish), and over the ELM327 link
// against the simulated ELM327 with a CAN car behind it (the adapter's dialogue, the protocol
// search, polling "010D1"). Between runs the car's
// start is shifted by a random amount, so that the car's run and the polling meet at every
// phase. For each run it compares the time shown (tenths of a second) with the car's ground
// truth, from the moment it left 0 km/h to the moment it passed 100 km/h, and prints the
// mean error, the 95th percentile of the absolute error and the worst case.
//
//   accuracy_bench [runs] [seed]      (defaults: 1000 runs, seed 1)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "connection_rig.h"
#include "kline/kline_link.h"
#include "measurement/measurement.h"
#include "measurement/tick_count.h"
#include "platform/virtual_clock.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"

namespace {

using namespace quarvel;
using Ms = std::chrono::duration<double, std::milli>;

struct CountingBoxes final : MessageBoxes {
    int shown = 0;
    std::string last;
    void showMessage(const std::string&, const std::string& text) override {
        ++shown;
        last = text;
    }
    void showNotice(const std::string& title, const std::string& text) override {
        showMessage(title, text);
    }
};

// A window whose user ends the connection as soon as the time is shown, and which notes when
// each speed reading was shown.
class BenchWindow final : public MeasurementWindow {
public:
    const Clock* clock = nullptr;  // the connection's clock, set before it runs

    std::string time;
    int readings = 0;
    Clock::TimePoint firstReading{};
    Clock::TimePoint lastReading{};

    std::string PortName() const override { return "Demo"; }
    bool AutoSave() const override { return false; }
    bool DisconnectRequested() const override { return !time.empty(); }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override {}
    void ShowPidLine(const std::string&) override {}
    void ShowSpeed(const std::string&) override {
        if (readings++ == 0) firstReading = clock->now();
        lastReading = clock->now();
    }
    void ShowTime(const std::string& text) override { time = text; }
    void PlotSample(const TSample&) override {}
    void ShowDisconnected() override {}
};

// "8.8" -> 8800 ms.
double shownMs(const std::string& text) {
    return std::strtod(text.c_str(), nullptr) * 1000.0;
}

struct Figures {
    double mean = 0;
    double p95Abs = 0;
    double worst = 0;  // the error of largest magnitude, with its sign
};

Figures summarise(std::vector<double> errors) {
    Figures f;
    if (errors.empty()) return f;
    for (const double e : errors) {
        f.mean += e;
        if (std::abs(e) > std::abs(f.worst)) f.worst = e;
    }
    f.mean /= static_cast<double>(errors.size());
    std::vector<double> magnitudes;
    for (const double e : errors) magnitudes.push_back(std::abs(e));
    std::sort(magnitudes.begin(), magnitudes.end());
    const std::size_t rank = static_cast<std::size_t>(
        std::ceil(0.95 * static_cast<double>(magnitudes.size())));  // nearest-rank percentile
    f.p95Abs = magnitudes[std::max<std::size_t>(rank, 1) - 1];
    return f;
}

void print(const char* what, const Figures& f) {
    std::printf("  %-46s mean %+8.1f ms   p95 |error| %7.1f ms   worst %+8.1f ms\n", what, f.mean,
                f.p95Abs, f.worst);
}

enum class LinkKind { kLine, elm327Can };

struct LinkResult {
    std::vector<double> shownError;  // shown time - (left 0 km/h -> passed 100 km/h)
    std::vector<double> tickError;   // the same for the unrounded time between the ticks
    std::vector<double> vsFirstKmh;  // shown time - (first 1 km/h -> passed 100 km/h)
    double passesMs = 0;
    long long passes = 0;
    int failed = 0;
    std::string failure;
};

// One timed run per connection; the car's first run starts later by a random phase.
LinkResult measure(LinkKind kind, int runs, unsigned long long seed) {
    std::mt19937_64 random(seed);
    // Several polling periods, at microsecond resolution, so every phase is met.
    std::uniform_int_distribution<long long> phaseUs(0, 999'999);
    auto state = std::make_unique<RunState>();
    LinkResult result;

    for (int i = 0; i < runs; ++i) {
        const auto phase = std::chrono::microseconds(phaseUs(random));
        CountingBoxes boxes;
        BenchWindow window;
        test::ConnectionRig rig(test::RigParts{
            .boxes = &boxes, .window = &window, .state = state.get(), .valuesFile = "unused.txt"});
        window.clock = &rig.clock;
        SimulatedCar* car = nullptr;
        SimulatedElm327* adapter = nullptr;
        if (kind == LinkKind::kLine) {
            EcuScenario scenario;
            scenario.drive.phaseOffset = phase;
            car = &rig.plugNew<SimulatedCar>(rig.clock, scenario);
        } else {
            Elm327Profile profile;
            profile.drive.phaseOffset = phase;
            adapter = &rig.plugNew<SimulatedElm327>(rig.clock, profile);
            rig.useElm327();
        }

        rig.connect();

        const std::vector<RunTruth> truth =
            car ? car->runsUntil(rig.clock.now()) : adapter->runsUntil(rig.clock.now());
        if (window.time.empty() || truth.empty() || boxes.shown > 0) {
            ++result.failed;
            result.failure = boxes.last;
            continue;
        }
        const RunTruth& run = truth.front();
        const double actual = Ms(run.reached100 - run.leftZero).count();
        const double shown = shownMs(window.time);
        result.shownError.push_back(shown - actual);
        result.tickError.push_back(tickDifference(state->StopTick, state->StartTick) - actual);
        result.vsFirstKmh.push_back(shown - Ms(run.reached100 - run.firstKmh).count());
        if (window.readings > 1) {
            result.passesMs += Ms(window.lastReading - window.firstReading).count();
            result.passes += window.readings - 1;
        }
    }
    return result;
}

// One line for the link: its pace and the error of the shown time against the car's own time
// from its first whole km/h (the first moment any unit reports the car moving) to 100 km/h;
// then the same against the moment it left 0 km/h, and for the unrounded ticks.
void report(const char* name, const LinkResult& r, int runs) {
    const double perSecond =
        r.passes > 0 ? 1000.0 * static_cast<double>(r.passes) / r.passesMs : 0.0;
    const Figures shown = summarise(r.vsFirstKmh);
    std::printf(
        "%-48s %5.1f readings/s   shown vs first 1 km/h -> passed 100: mean %+7.1f ms, "
        "p95 |error| %6.1f ms, worst %+7.1f ms\n",
        name, perSecond, shown.mean, shown.p95Abs, shown.worst);
    std::printf("  runs measured: %zu of %d%s%s\n", r.shownError.size(), runs,
                r.failed ? ", failed: " : "", r.failed ? r.failure.c_str() : "");
    print("shown (0.1 s) vs left 0 -> passed 100", summarise(r.shownError));
    print("ticks (1 ms) vs left 0 -> passed 100", summarise(r.tickError));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: accuracy_bench [runs] [seed]\n");
        return 2;
    }
    std::printf(
        "0-100 km/h accuracy against the simulated car's ground truth, %d runs per link "
        "(seed %llu)\n",
        runs, seed);
    const LinkResult kLine = measure(LinkKind::kLine, runs, seed);
    report("K-line link (ISO 9141-2, 10400 baud):", kLine, runs);
    const LinkResult elm = measure(LinkKind::elm327Can, runs, seed);
    report("ELM327 link (CAN 11-bit 500 kbit/s, 38400 baud):", elm, runs);
    return kLine.failed || elm.failed ? 1 : 0;
}
