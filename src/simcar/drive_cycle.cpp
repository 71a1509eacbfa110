#include "simcar/drive_cycle.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quarvel {

namespace {

using std::chrono::milliseconds;

// One run's acceleration, gear by gear: the acceleration falls within each gear and from gear
// to gear, and the car loses a little speed while the clutch is out at each shift.
using Phase = DriveCycle::Phase;
const Phase kRunPhases[] = {
    {milliseconds{300}, 8.0},                               // clutch biting
    {milliseconds{2200}, 18.0},                             // 1st gear
    {milliseconds{300}, -3.0},                              // shift
    {milliseconds{1500}, 14.0},                             // 2nd gear
    {milliseconds{1200}, 11.5}, {milliseconds{350}, -3.0},  // shift
    {milliseconds{1500}, 9.0},                              // 3rd gear
    {milliseconds{1800}, 7.5},  {milliseconds{1000}, 6.0}, {milliseconds{400}, -3.0},  // shift
    {milliseconds{2500}, 5.0},                              // 4th gear, on to about 130 km/h
    {milliseconds{2500}, 4.2},  {milliseconds{1000}, 0.0},  // cruising
    {milliseconds{500}, -5.0},                              // off the throttle
};
constexpr double kBraking = -25.0;  // km/h per second, about 7 m/s^2

double seconds(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

DriveCycle::DriveCycle(Params params) : m_params(params) {
    m_params.phaseOffset = std::max(m_params.phaseOffset, Clock::Duration{});
    m_params.firstStand = std::max(m_params.firstStand, Clock::Duration{});
    m_params.standBetweenRuns = std::max(m_params.standBetweenRuns, Clock::Duration{});
    Clock::Duration at{};
    double v = 0.0;
    const std::vector<Phase> phases =
        m_params.runPhases.empty()
            ? std::vector<Phase>(std::begin(kRunPhases), std::end(kRunPhases))
            : m_params.runPhases;
    for (const Phase& phase : phases) {
        const Clock::Duration length = phase.length;
        m_segments.push_back({at, length, v, phase.accel});
        at += length;
        v += phase.accel * seconds(length);
    }
    // Brake to a stop; speedInRun() holds the last nanosecond's overshoot at 0.
    const auto braking = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(std::ceil(v / -kBraking * 1e9) / 1e9));
    m_segments.push_back({at, braking, v, kBraking});
    at += braking;
    m_period = at + m_params.standBetweenRuns;

    m_firstRunInRun.leftZero = Clock::Duration{};
    m_firstRunInRun.firstKmh = firstReaching(1.0);
    m_firstRunInRun.reached100 = firstReaching(100.0);
}

double DriveCycle::speedInRun(Clock::Duration sinceRunStart) const {
    for (const Segment& s : m_segments) {
        if (sinceRunStart < s.start + s.length) {
            const double v = s.v0 + s.accel * seconds(sinceRunStart - s.start);
            return std::max(v, 0.0);
        }
    }
    return 0.0;  // standing between runs
}

Clock::Duration DriveCycle::firstReaching(double kmh) const {
    for (const Segment& s : m_segments) {
        const double vEnd = s.v0 + s.accel * seconds(s.length);
        if (vEnd < kmh || s.accel <= 0.0) continue;
        const double within = std::max(0.0, (kmh - s.v0) / s.accel);
        auto t = s.start +
                 std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(within));
        // Settle the rounding: t is the first nanosecond at which the speed is >= kmh.
        const Clock::Duration ns{1};
        while (speedInRun(t) < kmh) t += ns;
        while (t > Clock::Duration{} && speedInRun(t - ns) >= kmh) t -= ns;
        return t;
    }
    return m_period;  // not reached (cannot happen with the fixed profile)
}

double DriveCycle::speedAt(Clock::Duration sinceStart) const {
    const Clock::Duration firstRun = m_params.firstStand + m_params.phaseOffset;
    if (sinceStart < firstRun) return 0.0;
    return speedInRun((sinceStart - firstRun) % m_period);
}

RunMoments DriveCycle::run(int k) const {
    const Clock::Duration start = m_params.firstStand + m_params.phaseOffset + k * m_period;
    return {start + m_firstRunInRun.leftZero, start + m_firstRunInRun.firstKmh,
            start + m_firstRunInRun.reached100};
}

std::vector<RunTruth> DriveCycle::runsUntil(Clock::TimePoint start, Clock::TimePoint until) const {
    std::vector<RunTruth> runs;
    if (until < start) return runs;
    for (const RunMoments& run : runsUntil(until - start))
        runs.push_back({start + run.leftZero, start + run.firstKmh, start + run.reached100});
    return runs;
}

int DriveCycle::runAt(Clock::Duration sinceStart) const {
    const Clock::Duration sinceFirst = sinceStart - run(0).leftZero;
    if (sinceFirst < Clock::Duration{}) return -1;
    return static_cast<int>(sinceFirst / m_period);
}

std::vector<RunMoments> DriveCycle::runsUntil(Clock::Duration sinceStart) const {
    std::vector<RunMoments> runs;
    const Clock::Duration firstRun = m_params.firstStand + m_params.phaseOffset;
    if (sinceStart < firstRun) return runs;
    const auto count = (sinceStart - firstRun) / m_period + 1;
    for (int k = 0; k < count; ++k) runs.push_back(run(k));
    return runs;
}

}  // namespace quarvel
