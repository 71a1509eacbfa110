// How close the shown 0-100 km/h time and the precise time come to the car's own, over each
// link and for several cars.
//
// Runs many timed 0-100 km/h runs, each a whole connection through the real measurement loop
// on the virtual clock: over the K-line link against the simulated car (opening pause, 5-baud
// initialisation, supported-PID request, polling until the finish), and over the ELM327 link
// against the simulated ELM327 with a CAN car behind it (the adapter's dialogue, the protocol
// search, polling "010D1"). Between runs the car's
// start is shifted by a random amount, so that the car's run and the polling meet at every
// phase. For each run it compares the time shown (tenths of a second) and the precise time
// (1 km/h -> passed 100 km/h, estimated from the readings around both thresholds) with the
// car's ground truth, taken from the simulated car's own speed over time: from its first
// moment at 1 km/h, and from the moment it left 0 km/h, to the moment it passed 100 km/h. It
// prints the mean error, the 95th percentile of the absolute error and the worst case, and
// how often the precise time's margin held the truth (also for 0-60 mph).
//
// The cars: the demo car (the one the estimator was built against) and cars no one tuned it
// to: a softer and a harder launch, a gear change just below 100 km/h, a unit that rounds the
// speed instead of truncating it, and answers lost near the thresholds.
//
//   accuracy_bench [runs] [seed] [car]   (defaults: 1000 runs a car and link, seed 1, all cars)
//   accuracy_bench slip [runs] [seed]    the fast car's slip instead (see slip_accuracy.cpp)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "car_truth_search.h"
#include "connection_rig.h"
#include "kline/kline_link.h"
#include "obd/obd_facts.h"
#include "platform/virtual_clock.h"
#include "run/tick_count.h"
#include "session/measurement.h"
#include "simcar/car_ground_truth.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "slip_accuracy.h"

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
    std::string precise;
    int readings = 0;
    Clock::TimePoint firstReading{};
    Clock::TimePoint lastReading{};

    std::string PortName() const override { return "Demo"; }
    bool AutoSave() const override { return false; }
    // The user ends the connection once the precise time is out.
    bool DisconnectRequested() const override { return !precise.empty(); }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override {}
    void ShowPidLine(const std::string&) override {}
    void ShowSpeed(const std::string&) override {
        if (readings++ == 0) firstReading = clock->now();
        lastReading = clock->now();
    }
    void ShowTime(const std::string& text) override { time = text; }
    void ShowPreciseTime(const std::string& text) override { precise = text; }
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

using Phase = DriveCycle::Phase;
using std::chrono::milliseconds;

// Which speed answers a car's link loses.
enum class Losses {
    none,
    halfNearThresholds,  // half, at random, of those near 1 and 100 km/h (1..3, 94..103 km/h)
    everySecondNear100,  // every second one near 100 km/h (94..103 km/h)
};

// A car to time: how it accelerates, and how its unit reports.
struct CarModel {
    const char* name;
    std::vector<Phase> phases;  // empty: the demo car
    bool rounds = false;
    Losses losses = Losses::none;
    // The unit refreshes the value it reports this often, at a random phase each run (0: it
    // takes the speed when asked).
    milliseconds refresh{0};
    milliseconds lag{0};  // the unit's value runs this far behind the car
    // Over the ELM327 only: 15 % of the answers, at random, reach the computer 150..400 ms late
    // (a Bluetooth link). The K-line has no such link: it runs as the demo car there.
    bool heldUp = false;
};

// The demo car's gears, with the change from third to fourth at 98.5 km/h.
std::vector<Phase> gearChangeAt98_5() {
    return {{milliseconds{300}, 8.0},   {milliseconds{2200}, 18.0}, {milliseconds{300}, -3.0},
            {milliseconds{2500}, 13.0}, {milliseconds{350}, -3.0},  {milliseconds{3244}, 8.0},
            {milliseconds{400}, -3.0},  {milliseconds{3000}, 5.0},  {milliseconds{1000}, 0.0}};
}

const std::vector<CarModel>& carModels() {
    static const std::vector<CarModel> models = {
        {"demo car (truncating unit)", {}},
        {"softer launch (0-100 in 18 s)",
         {{milliseconds{600}, 4.0},
          {milliseconds{3000}, 10.0},
          {milliseconds{400}, -2.0},
          {milliseconds{3000}, 8.0},
          {milliseconds{400}, -2.0},
          {milliseconds{4000}, 5.5},
          {milliseconds{8000}, 3.5},
          {milliseconds{1000}, 0.0}}},
        {"harder launch (0-100 in 5.5 s)",
         {{milliseconds{100}, 25.0},
          {milliseconds{1500}, 30.0},
          {milliseconds{200}, -4.0},
          {milliseconds{1500}, 20.0},
          {milliseconds{200}, -4.0},
          {milliseconds{3000}, 12.0},
          {milliseconds{1000}, 0.0}}},
        {"gear change at 98 km/h",
         {{milliseconds{300}, 8.0},
          {milliseconds{2200}, 18.0},
          {milliseconds{300}, -3.0},
          {milliseconds{2500}, 13.0},
          {milliseconds{350}, -3.0},
          {milliseconds{3200}, 8.0},
          {milliseconds{400}, -3.0},
          {milliseconds{3000}, 5.0},
          {milliseconds{1000}, 0.0}}},
        {"rounding unit", {}, true},
        {"answers lost near 1 and 100 km/h", {}, false, Losses::halfNearThresholds},
        {"unit refreshing every 50 ms", {}, false, Losses::none, milliseconds{50}},
        {"unit refreshing every 100 ms", {}, false, Losses::none, milliseconds{100}},
        {"unit refreshing every 250 ms", {}, false, Losses::none, milliseconds{250}},
        {"unit lagging 300 ms", {}, false, Losses::none, milliseconds{0}, milliseconds{300}},
        {"answers held up (Bluetooth)", {}, false, Losses::none, {}, {}, true},
        {"gear change at 98.5, rounding, every 2nd lost near 100", gearChangeAt98_5(), true,
         Losses::everySecondNear100},
        {"refreshing every 250 ms, rounding, held up",
         {},
         true,
         Losses::none,
         milliseconds{250},
         milliseconds{0},
         true},
    };
    return models;
}

// Near 1 km/h: 1..3 km/h; near 100 km/h: 94..103 km/h.
bool near1(int kmh) {
    return kmh >= 1 && kmh <= 3;
}
bool near100(int kmh) {
    return kmh >= 94 && kmh <= 103;
}

// Whether the link loses this speed answer; `random` decides where the model leaves it to
// chance, `count` counts the answers near 100 km/h so far.
bool lost(Losses losses, int kmh, std::mt19937_64& random, int& count) {
    switch (losses) {
        case Losses::none:
            return false;
        case Losses::halfNearThresholds:
            return (near1(kmh) || near100(kmh)) && random() % 2 == 0;
        case Losses::everySecondNear100:
            return near100(kmh) && ++count % 2 == 0;
    }
    return false;
}

struct LinkResult {
    std::vector<double> shownError;   // shown time - (first 1 km/h -> passed 100 km/h)
    std::vector<double> shownVsZero;  // shown time - (left 0 km/h -> passed 100 km/h)
    std::vector<double> preciseError;
    std::vector<double> preciseVsZero;
    std::vector<double> plusMinus;  // the margin given, ms
    std::vector<double> mphError;   // precise 0-60 mph - (first 1 km/h -> passed 96.56 km/h)
    int covered = 0;
    int mphCovered = 0;
    int noPrecise = 0;
    double passesMs = 0;
    long long passes = 0;
    int failed = 0;
    std::string failure;
};

// One timed run per connection; the car's first run starts later by a random phase.
LinkResult measure(LinkKind kind, const CarModel& model, int runs, unsigned long long seed) {
    std::mt19937_64 random(seed);
    // Several polling periods, at microsecond resolution, so every phase is met.
    std::uniform_int_distribution<long long> phaseUs(0, 999'999);
    auto state = std::make_unique<RunState>();
    LinkResult result;

    for (int i = 0; i < runs; ++i) {
        const auto phase = std::chrono::microseconds(phaseUs(random));
        auto losses = std::make_shared<std::mt19937_64>(seed * 7919 + static_cast<unsigned>(i));
        auto lostCount = std::make_shared<int>(0);
        UnitValueAge age;
        age.lag = model.lag;
        if (model.refresh > milliseconds{0}) {
            age.refreshPeriod = model.refresh;
            age.refreshPhase = std::chrono::microseconds(static_cast<long long>(
                (*losses)() %
                static_cast<unsigned long long>(std::chrono::microseconds(model.refresh).count())));
        }
        CountingBoxes boxes;
        BenchWindow window;
        test::ConnectionRig rig(test::RigParts{
            .boxes = &boxes, .window = &window, .state = state.get(), .valuesFile = "unused.txt"});
        window.clock = &rig.clock;
        CarGroundTruth* car = nullptr;  // the simulated car, behind whichever link
        if (kind == LinkKind::kLine) {
            EcuScenario scenario;
            scenario.drive.phaseOffset = phase;
            scenario.drive.runPhases = model.phases;
            scenario.roundsSpeed = model.rounds;
            scenario.valueAge = age;
            if (model.losses != Losses::none) {
                scenario.answerHook = [losses, lostCount, how = model.losses](
                                          const EcuScenario::Bytes& request,
                                          const EcuScenario::Bytes& answer) {
                    const bool speed = request.size() > 4 && request[4] == obd::kPidSpeed;
                    EcuScenario::Bytes sent = answer;
                    // Noise on the line: the answer arrives with a checksum that fails.
                    if (speed && answer.size() > 5 && lost(how, answer[5], *losses, *lostCount))
                        sent.back() ^= 0x5A;
                    return sent;
                };
            }
            car = &rig.plugNew<SimulatedCar>(rig.clock, scenario);
        } else {
            Elm327Profile profile;
            profile.drive.phaseOffset = phase;
            profile.drive.runPhases = model.phases;
            profile.roundsSpeed = model.rounds;
            profile.valueAge = age;
            if (model.losses != Losses::none) {
                profile.noDataAt = [losses, lostCount, how = model.losses](int kmh) {
                    return lost(how, kmh, *losses, *lostCount);
                };
            }
            if (model.heldUp) {
                auto holds =
                    std::make_shared<std::mt19937_64>(seed * 104729 + static_cast<unsigned>(i));
                profile.holdUp = [holds](int) -> Clock::Duration {
                    if ((*holds)() % 100 >= 15) return Clock::Duration{};
                    return milliseconds{150 + static_cast<int>((*holds)() % 251)};
                };
            }
            car = &rig.plugNew<SimulatedElm327>(rig.clock, profile);
            rig.useElm327();
        }

        rig.connect();

        const std::vector<RunTruth> truth = car->runsUntil(rig.clock.now());
        if (window.time.empty() || truth.empty() || boxes.shown > 0) {
            ++result.failed;
            result.failure = boxes.last;
            continue;
        }
        const RunTruth& run = truth.front();
        const Clock::TimePoint to60 = firstReaching(*car, run.firstKmh, 96.56064);
        const double fromKmh = Ms(run.reached100 - run.firstKmh).count();
        const double fromZero = Ms(run.reached100 - run.leftZero).count();
        const double shown = shownMs(window.time);
        result.shownError.push_back(shown - fromKmh);
        result.shownVsZero.push_back(shown - fromZero);

        const RunFacts facts = rig.measurement.timing().facts();
        if (std::getenv("ACCURACY_BENCH_ENDS")) {
            const ReadingMeaning meaning = model.rounds ? kRoundedReading : kTruncatedReading;
            const auto c1 = rig.measurement.timing().crossing(1.0, meaning);
            const auto c100 = rig.measurement.timing().crossing(100.0, meaning);
            if (c1 && c100)
                std::printf("ends: start %+.1f (+-%.1f) finish %+.1f (+-%.1f)\n",
                            Ms(c1->estimate() - run.firstKmh).count(), Ms(c1->halfWidth()).count(),
                            Ms(c100->estimate() - run.reached100).count(),
                            Ms(c100->halfWidth()).count());
        }
        if (facts.to100) {
            const double precise = facts.to100->seconds * 1000.0;
            const double margin = facts.to100->plusMinus * 1000.0;
            result.preciseError.push_back(precise - fromKmh);
            result.preciseVsZero.push_back(precise - fromZero);
            result.plusMinus.push_back(margin);
            if (std::abs(precise - fromKmh) <= margin) ++result.covered;
        } else {
            ++result.noPrecise;
        }
        if (facts.to60mph) {
            const double error = facts.to60mph->seconds * 1000.0 - Ms(to60 - run.firstKmh).count();
            result.mphError.push_back(error);
            if (std::abs(error) <= facts.to60mph->plusMinus * 1000.0) ++result.mphCovered;
        }
        if (window.readings > 1) {
            result.passesMs += Ms(window.lastReading - window.firstReading).count();
            result.passes += window.readings - 1;
        }
    }
    return result;
}

double percent(int part, std::size_t whole) {
    return whole ? 100.0 * part / static_cast<double>(whole) : 0.0;
}

void report(const char* link, const CarModel& model, const LinkResult& r, int runs) {
    const double perSecond =
        r.passes > 0 ? 1000.0 * static_cast<double>(r.passes) / r.passesMs : 0.0;
    std::printf("%s, %s: %.1f readings/s, runs measured %zu of %d%s%s\n", link, model.name,
                perSecond, r.shownError.size(), runs, r.failed ? ", failed: " : "",
                r.failed ? r.failure.c_str() : "");
    print("shown (0.1 s) vs first 1 km/h -> passed 100", summarise(r.shownError));
    print("shown (0.1 s) vs left 0 -> passed 100", summarise(r.shownVsZero));
    print("precise vs first 1 km/h -> passed 100", summarise(r.preciseError));
    print("precise vs left 0 -> passed 100", summarise(r.preciseVsZero));
    print("precise 0-60 mph vs first 1 km/h -> 96.56", summarise(r.mphError));
    const Figures margin = summarise(r.plusMinus);
    std::printf(
        "  +- margin: mean %.1f ms, p95 %.1f ms; held the truth in %.1f %% (0-100), "
        "%.1f %% (0-60 mph); no precise time in %d runs\n",
        margin.mean, margin.p95Abs, percent(r.covered, r.preciseError.size()),
        percent(r.mphCovered, r.mphError.size()), r.noPrecise);
}

}  // namespace

// One line of the closing table: the precise 0-100 km/h time's p95 error, mean margin and how
// often the margin held the truth.
void summaryLine(const char* link, const CarModel& model, const LinkResult& r) {
    std::printf("| %-55s | %-7s | %6.0f ms | +- %4.2f s | %5.1f %% | %5.1f %% | %4d |\n",
                model.name, link, summarise(r.preciseError).p95Abs,
                summarise(r.plusMinus).mean / 1000.0, percent(r.covered, r.preciseError.size()),
                percent(r.mphCovered, r.mphError.size()), r.noPrecise);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "slip") {
        const int runs = argc > 2 ? std::atoi(argv[2]) : 300;
        return slipAccuracy(runs > 0 ? runs : 300,
                            argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const int only = argc > 3 ? std::atoi(argv[3]) : -1;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: accuracy_bench [runs] [seed] [car]\n");
        return 2;
    }
    std::printf(
        "0-100 km/h accuracy against the simulated car's ground truth, %d runs per car and link "
        "(seed %llu)\n",
        runs, seed);
    bool failed = false;
    const auto& models = carModels();
    struct Row {
        const CarModel* model;
        const char* link;
        LinkResult result;
    };
    std::vector<Row> rows;
    for (std::size_t m = 0; m < models.size(); ++m) {
        if (only >= 0 && static_cast<std::size_t>(only) != m) continue;
        if (!models[m].heldUp) {  // no link on the K-line holds answers up
            LinkResult kLine = measure(LinkKind::kLine, models[m], runs, seed);
            report("K-line (ISO 9141-2)", models[m], kLine, runs);
            failed = failed || kLine.failed;
            rows.push_back({&models[m], "K-line", std::move(kLine)});
        }
        LinkResult elm = measure(LinkKind::elm327Can, models[m], runs, seed);
        report("ELM327 (CAN 500 kbit/s)", models[m], elm, runs);
        failed = failed || elm.failed;
        rows.push_back({&models[m], "CAN", std::move(elm)});
    }
    std::printf("\n| %-55s | %-7s | p95 error | mean +-   | held 0-100 | held 0-60 mph | none |\n",
                "car", "link");
    for (const Row& row : rows) summaryLine(row.link, *row.model, row.result);
    return failed ? 1 : 0;
}
