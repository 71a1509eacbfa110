#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "run/run_facts.h"

namespace quarvel {

// How the readings are taken for a slip. The readings files stay as the unit gave them; these
// apply to every slip worked out from them.
struct SlipSettings {
    // The unit's speed reads this many percent low: the true speed is the reading times
    // (1 + correctionPercent / 100). Drivers calibrate it against a GPS.
    double correctionPercent = 0.0;
    // Drag-strip rollout: the clock of the distances and of 0-60 mph starts once the car has
    // covered one foot (0.3048 m) past the moment of 1 km/h, and the distances are counted
    // from there, as a drag strip's staging beam does.
    bool rollout = false;
};

constexpr double kRolloutMetres = 0.3048;

// The measures of a slip, in the order it shows them.
enum class SlipMeasure {
    to60mph,
    to100kmh,
    to200kmh,
    from80to120kmh,
    from100to200kmh,
    feet60,
    metres100,
    eighthMile,
    quarterMile,
    braking100to0,
};
constexpr std::size_t kSlipMeasures = 10;

// "0-60 mph", "0-100 km/h", "0-200 km/h", "80-120 km/h", "100-200 km/h", "60 ft", "100 m",
// "1/8 mile", "1/4 mile", "100-0 km/h braking": the measure's name on the slip and in the
// runs index's column headers.
const char* slipMeasureName(SlipMeasure measure);

// One measure of a slip; what the run did not reach is unset, never zero.
struct SlipLine {
    std::optional<PreciseTime> time;
    std::optional<double> speedKmh;           // at the line or at the upper speed, corrected
    std::optional<double> distanceM;          // covered from the start (from 100 km/h for braking)
    std::optional<double> distancePlusMinus;  // metres; for the braking distance only
};

struct Slip {
    SlipSettings settings;
    std::array<SlipLine, kSlipMeasures> lines{};
    const SlipLine& operator[](SlipMeasure m) const { return lines[static_cast<std::size_t>(m)]; }
    SlipLine& operator[](SlipMeasure m) { return lines[static_cast<std::size_t>(m)]; }
};

}  // namespace quarvel
