#pragma once

#include <optional>
#include <vector>

#include "platform/clock.h"
#include "simcar/drive_cycle.h"

namespace quarvel {

// What a simulated car knows of itself, however the program reaches it (the K-line cable of
// SimulatedCar, the ELM327 adapter of SimulatedElm327): the truth that the tests and the
// benchmarks hold the measurement to. Every moment is on the shared clock; each call first
// brings the simulation up to the clock's now().
class CarGroundTruth {
public:
    virtual ~CarGroundTruth() = default;

    // The moment the most recent link to the car came up (the unit woke on the K-line, the
    // adapter found the car's protocol): the drive cycle's start. Empty before.
    virtual std::optional<Clock::TimePoint> linkUpTime() = 0;
    // The car's exact speed in km/h at a moment (0 before the link came up).
    virtual double speedAt(Clock::TimePoint t) = 0;
    // The runs that left 0 km/h at or before `until`; empty before the link came up.
    virtual std::vector<RunTruth> runsUntil(Clock::TimePoint until) = 0;
    // The car's drive cycle, timed from linkUpTime().
    virtual const DriveCycle& driveCycle() const = 0;

protected:
    CarGroundTruth() = default;
    CarGroundTruth(const CarGroundTruth&) = default;
    CarGroundTruth& operator=(const CarGroundTruth&) = default;
};

}  // namespace quarvel
