// The fast car's slip against its truth. Each run is a whole connection through the real
// measurement loop on the virtual clock, held until the run is over (the car stands again);
// the slip is worked out from the readings as the readings file keeps them (milliseconds).
// The truth comes from the simulated car's own speed over time: its crossings to the
// nanosecond, its distances by integrating that speed on a 0.1 ms grid from the moment it
// reached 1 km/h.

#include "slip_accuracy.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "car_truth_search.h"
#include "connection_rig.h"
#include "estimate/run_slip.h"
#include "session/measurement.h"
#include "session/run_readings.h"
#include "simcar/car_ground_truth.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"

namespace {

using namespace quarvel;
using std::chrono::milliseconds;
using Phase = DriveCycle::Phase;
using Seconds = std::chrono::duration<double>;

// 0-100 km/h in about 4.5 s, 200 km/h after about 15 s, with short dips at the gear changes
// (at 54, 91, 132 and 168 km/h);
// the drive cycle then brakes it to a stop at about 7 m/s^2.
const std::vector<Phase> kFastCar = {
    {milliseconds{100}, 15.0},  {milliseconds{1500}, 35.0}, {milliseconds{200}, -4.0},
    {milliseconds{1700}, 22.0}, {milliseconds{200}, -3.0},  {milliseconds{3000}, 14.0},
    {milliseconds{250}, -3.0},  {milliseconds{4000}, 9.0},  {milliseconds{250}, -2.0},
    {milliseconds{5000}, 7.0},  {milliseconds{500}, 0.0}};

// Counts the boxes instead of showing them; measure() takes a run in which even one appeared as
// failed.
struct QuietBoxes final : MessageBoxes {
    int shown = 0;
    void showMessage(const std::string&, const std::string&) override { ++shown; }
    void showNotice(const std::string&, const std::string&) override { ++shown; }
};

// A user who ends the connection once the run is over.
class PatientWindow final : public MeasurementWindow {
public:
    // Must be set before the rig connects, because DisconnectRequested() dereferences it. It
    // starts null since the rig is built with a pointer to this window and the measurement belongs
    // to the rig.
    const Measurement* measurement = nullptr;
    std::string PortName() const override { return "Demo"; }
    bool AutoSave() const override { return false; }
    bool DisconnectRequested() const override { return measurement->readings().over(); }
    std::string DecimalSeparator() const override { return "."; }
    void ShowBlocked() override {}
    void ShowConnected() override {}
    void ShowPidLine(const std::string&) override {}
    void ShowSpeed(const std::string&) override {}
    void ShowTime(const std::string&) override {}
    void ShowPreciseTime(const std::string&) override {}
    void PlotSample(const TSample&) override {}
    void ShowDisconnected() override {}
};

double seconds(Clock::Duration d) {
    return Seconds(d).count();
}

// The car's distances from `from`: metres covered until each moment on a fine grid.
class TrueDistance {
public:
    static constexpr Clock::Duration kStep = std::chrono::microseconds{100};

    // Integrates by the midpoint rule: each step adds the speed at its middle, turned from km/h
    // into m/s by 3.6, times the step length. At 36 km/h a 0.1 ms step adds 0.001 m. The last step
    // may end a little past `until`.
    TrueDistance(CarGroundTruth& car, Clock::TimePoint from, Clock::TimePoint until)
        : m_from(from) {
        double d = 0.0;
        m_metres.push_back(0.0);
        for (Clock::TimePoint t = from; t < until; t += kStep) {
            d += car.speedAt(t + kStep / 2) / 3.6 * seconds(kStep);
            m_metres.push_back(d);
        }
    }
    // Seconds from `from` until `metres` were covered; none when they were not.
    std::optional<double> reaching(double metres) const {
        // The binary search needs distances that never fall, which holds as long as the speed is
        // not negative. Zero or negative `metres` lands on the first entry and gives none, as does
        // a distance beyond the last entry.
        const auto it = std::lower_bound(m_metres.begin(), m_metres.end(), metres);
        if (it == m_metres.end() || it == m_metres.begin()) return std::nullopt;
        const auto i = static_cast<std::size_t>(it - m_metres.begin());
        // The entry before i is below `metres` and entry i is not, so the divisor is above zero.
        // With 99.999 m at i - 1 and 100.001 m at i, 100 m gives f = 0.5, half a step after entry
        // i - 1.
        const double f = (metres - m_metres[i - 1]) / (m_metres[i] - m_metres[i - 1]);
        return (static_cast<double>(i - 1) + f) * seconds(kStep);
    }
    // Metres between two moments.
    double between(Clock::TimePoint a, Clock::TimePoint b) const { return at(b) - at(a); }

private:
    // Metres covered at t, interpolated between two grid entries: 2.25 steps after the start gives
    // i = 2 and f = 0.25. Moments outside the grid are held to its first or last entry.
    double at(Clock::TimePoint t) const {
        const double steps = seconds(t - m_from) / seconds(kStep);
        // Stopping at size - 2 keeps entry i + 1 inside the vector, so the grid needs at least one
        // step. Past the end, i stays on the last pair and f becomes 1.
        const auto i =
            static_cast<std::size_t>(std::clamp(steps, 0.0, double(m_metres.size() - 2)));
        const double f = std::clamp(steps - static_cast<double>(i), 0.0, 1.0);
        return m_metres[i] + f * (m_metres[i + 1] - m_metres[i]);
    }
    Clock::TimePoint m_from;
    // Entry i is the distance after i steps of kStep, so an index converts straight to a time
    // since m_from.
    std::vector<double> m_metres;
};

// Results of one measure over one link. `errors` and `margins` grow together, one entry per
// measured run, while runs without the measure only raise `missing` and stay out of the
// statistics.
struct Tally {
    std::vector<double> errors;  // ms (m for the braking distance)
    std::vector<double> margins;
    int covered = 0;
    int missing = 0;  // runs without the measure
    // `scale` turns the measured unit into the printed one: 1000 for seconds to ms, 1 for metres.
    // Measured 8.65 ± 0.03 s against a truth of 8.63 s gives an error of 20 ms within a margin of
    // 30 ms, so the run counts as covered.
    void add(const std::optional<PreciseTime>& measured, double truth, double scale) {
        if (!measured) {
            ++missing;
            return;
        }
        const double error = (measured->seconds - truth) * scale;
        errors.push_back(error);
        margins.push_back(measured->plusMinus * scale);
        // The tiny allowance keeps floating-point rounding from rejecting an error that equals the
        // margin.
        if (std::abs(error) <= measured->plusMinus * scale + 1e-9) ++covered;
    }
};

// Nearest-rank percentile of the absolute errors, so early and late count alike. Ten values give
// rank ceil(9.5) = 10, the largest. The vector is taken by value because it is overwritten and
// sorted here.
double p95(std::vector<double> values) {
    if (values.empty()) return 0.0;
    for (double& v : values) v = std::abs(v);
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

double mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

constexpr std::size_t kRows = kSlipMeasures + 1;  // and the braking distance

const char* rowName(std::size_t row) {
    return row < kSlipMeasures ? slipMeasureName(static_cast<SlipMeasure>(row))
                               : "100-0 km/h braking distance";
}

// Makes `runs` connections over one link and adds each to `rows`, which must already hold kRows
// tallies. The same seed gives the same sequence of phases, so both links meet the same drive
// cycles. Returns false if even one run failed.
bool measure(bool elm327, int runs, unsigned long long seed, std::vector<Tally>& rows) {
    std::mt19937_64 random(seed);
    // Shifts the drive cycle by up to a second in whole microseconds, so that the runs differ in
    // where the readings fall on the speed curve.
    std::uniform_int_distribution<long long> phaseUs(0, 999'999);
    auto state = std::make_unique<RunState>();
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const auto phase = std::chrono::microseconds(phaseUs(random));
        QuietBoxes boxes;
        PatientWindow window;
        test::ConnectionRig rig(test::RigParts{
            .boxes = &boxes, .window = &window, .state = state.get(), .valuesFile = "unused.txt"});
        window.measurement = &rig.measurement;
        CarGroundTruth* car = nullptr;
        if (elm327) {
            Elm327Profile profile;
            profile.drive.phaseOffset = phase;
            profile.drive.runPhases = kFastCar;
            car = &rig.plugNew<SimulatedElm327>(rig.clock, profile);
            rig.useElm327();
        } else {
            EcuScenario scenario;
            scenario.drive.phaseOffset = phase;
            scenario.drive.runPhases = kFastCar;
            car = &rig.plugNew<SimulatedCar>(rig.clock, scenario);
        }
        rig.connect();

        const auto truths = car->runsUntil(rig.clock.now());
        const auto& readings = rig.measurement.readings().readings();
        // A failed run is left out of the tallies altogether, not counted as missing, and shows
        // only in the return value.
        if (truths.empty() || boxes.shown > 0 || !rig.measurement.readings().over()) {
            ok = false;
            continue;
        }
        // The slip as the program works it out: from the readings as the file keeps them.
        const auto kept = parseReadingsFile(readingsFileText(readings, Clock::TimePoint{}));
        const Slip slip = computeSlip(*kept);

        const RunTruth& run = truths.front();
        const Clock::TimePoint start = run.firstKmh;
        // The car is below 100 km/h while speeding up too, so the search for the braking must
        // begin later. Two seconds after 200 km/h is still early enough: braking at 7 m/s^2 takes
        // off about 25 km/h a second, leaving about 150 km/h at the least.
        const Clock::TimePoint top = firstReaching(*car, start, 200.0) + std::chrono::seconds{2};
        const Clock::TimePoint brake100 = firstBelow(*car, top, 100.0);
        // The stop is taken as falling below 1 km/h, not full standstill, matching the start of
        // the run at 1 km/h.
        const Clock::TimePoint stop = firstBelow(*car, brake100, 1.0);
        // The extra 10 ms keep `stop` inside the grid, so its distance is interpolated rather than
        // held at the last entry.
        const TrueDistance distance(*car, start, stop + milliseconds{10});
        auto since = [&](double kmh) { return seconds(firstReaching(*car, start, kmh) - start); };
        // The order must follow SlipMeasure, because the loop below uses one index for both the
        // slip lines and these truths. The dereferences rely on the car covering 402.336 m before
        // the grid ends.
        const double truth[kSlipMeasures] = {
            since(96.56064),
            since(100.0),
            since(200.0),
            since(120.0) - since(80.0),
            since(200.0) - since(100.0),
            *distance.reaching(18.288),
            *distance.reaching(100.0),
            *distance.reaching(201.168),
            *distance.reaching(402.336),
            seconds(stop - brake100),
        };
        for (std::size_t m = 0; m < kSlipMeasures; ++m)
            rows[m].add(slip.lines[m].time, truth[m], 1000.0);
        // The braking distance travels in a PreciseTime so that Tally can take it; its `seconds`
        // field then holds metres. Without both the distance and its margin, the run counts as
        // missing in this row.
        const SlipLine& braking = slip[SlipMeasure::braking100to0];
        std::optional<PreciseTime> brakingDistance;
        if (braking.distanceM && braking.distancePlusMinus)
            brakingDistance = PreciseTime{*braking.distanceM, *braking.distancePlusMinus};
        rows[kSlipMeasures].add(brakingDistance, distance.between(brake100, stop), 1.0);
        // Setting this environment variable prints a line for each run that was tallied; a
        // measured value of -1 means the slip had none.
        if (std::getenv("SLIP_BENCH_EACH"))
            std::printf(
                "run %d: braking %.4f s (truth %.4f), %.3f m (truth %.3f), 1/4 mile %.4f s "
                "(truth %.4f)\n",
                i, slip.lines[9].time ? slip.lines[9].time->seconds : -1.0, truth[9],
                braking.distanceM.value_or(-1.0), distance.between(brake100, stop),
                slip.lines[8].time ? slip.lines[8].time->seconds : -1.0, truth[8]);
    }
    return ok;
}

}  // namespace

int slipAccuracy(int runs, unsigned long long seed) {
    std::printf("The fast car's slip against its truth, %d runs a link (seed %llu)\n", runs, seed);
    std::printf("%-30s | %-38s | %-38s\n", "measure", "K-line: p95 error, mean +-, coverage",
                "ELM327 on CAN: p95 error, mean +-, coverage");
    std::vector<Tally> kLine(kRows);
    std::vector<Tally> can(kRows);
    // Both links are measured before the results are combined, so a failure on the first does not
    // skip the second and the table has both columns.
    const bool kLineOk = measure(false, runs, seed, kLine);
    const bool canOk = measure(true, runs, seed, can);
    // Formats one link's column of a row. Coverage is the share of measured runs whose margin held
    // the truth: 19 of 20 gives 95.0 %. Missing runs do not lower it, hence the note at the end.
    auto cell = [](std::size_t row, const Tally& t) {
        char text[80];
        const char* unit = row < kSlipMeasures ? "ms" : "m";
        const double coverage =
            t.errors.empty() ? 0.0 : 100.0 * t.covered / static_cast<double>(t.errors.size());
        std::snprintf(text, sizeof text, "%6.1f %s, +- %6.1f %s, %5.1f %%%s", p95(t.errors), unit,
                      mean(t.margins), unit, coverage, t.missing ? " (some missing)" : "");
        return std::string(text);
    };
    for (std::size_t row = 0; row < kRows; ++row)
        std::printf("%-30s | %-38s | %-38s\n", rowName(row), cell(row, kLine[row]).c_str(),
                    cell(row, can[row]).c_str());
    return kLineOk && canOk ? 0 : 1;
}
