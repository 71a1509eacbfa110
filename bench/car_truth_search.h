#pragma once

#include <chrono>

#include "platform/clock.h"
#include "simcar/car_ground_truth.h"

namespace quarvel {

// The first moment at or after `from` at which `holds(speed)` is true of the car's own speed,
// to the nanosecond: millisecond steps until it holds, then halving the last step. The car must
// come to such a speed (the benchmarks' cars all do), else this does not return.
template <typename Holds>
Clock::TimePoint firstMomentWhere(CarGroundTruth& car, Clock::TimePoint from, Holds holds) {
    Clock::TimePoint t = from;
    const auto step = std::chrono::milliseconds{1};
    while (!holds(car.speedAt(t))) t += step;
    Clock::TimePoint low = t - step;
    Clock::TimePoint high = t;
    while (high - low > Clock::Duration{1}) {
        const Clock::TimePoint mid = low + (high - low) / 2;
        (holds(car.speedAt(mid)) ? high : low) = mid;
    }
    return high;
}

// The first moment at or after `from` at which the car's speed is at least kmh.
inline Clock::TimePoint firstReaching(CarGroundTruth& car, Clock::TimePoint from, double kmh) {
    return firstMomentWhere(car, from, [kmh](double speed) { return speed >= kmh; });
}

// The first moment at or after `from` at which the car's speed is below kmh.
inline Clock::TimePoint firstBelow(CarGroundTruth& car, Clock::TimePoint from, double kmh) {
    return firstMomentWhere(car, from, [kmh](double speed) { return speed < kmh; });
}

}  // namespace quarvel
