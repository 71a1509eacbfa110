#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "run/run_facts.h"
#include "run/units.h"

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

// The rollout: one foot.
constexpr double kRolloutMetres = kMetresPerFoot;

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

// How a measure is taken.
enum class SlipKind {
    standing,  // from the moment of 1 km/h of a standing start to the moment of toKmh
    rolling,   // the first passage from fromKmh to toKmh without a lift
    distance,  // from the moment of 1 km/h of a standing start to `metres` covered
    braking,   // from the last passage of fromKmh going down to the standstill
};

// One measure of a slip: its name (on the slip, and the runs index's column headers are made
// of it, see slipColumnName) and what it measures. Speeds in km/h, corrected.
struct SlipMeasureRow {
    SlipMeasure measure;
    const char* name;
    SlipKind kind;
    double fromKmh = 0.0;   // rolling: the lower speed; braking: the speed braked from
    double toKmh = 0.0;     // standing and rolling: the speed reached
    double metres = 0.0;    // distance: the distance covered
    bool rollsOut = false;  // standing: the clock waits for the rollout, when it is on
};

inline constexpr SlipMeasureRow kSlipMeasureRows[kSlipMeasures] = {
    {SlipMeasure::to60mph, "0-60 mph", SlipKind::standing, 0.0, k60MphInKmh, 0.0, true},
    {SlipMeasure::to100kmh, "0-100 km/h", SlipKind::standing, 0.0, 100.0},
    {SlipMeasure::to200kmh, "0-200 km/h", SlipKind::standing, 0.0, 200.0},
    {SlipMeasure::from80to120kmh, "80-120 km/h", SlipKind::rolling, 80.0, 120.0},
    {SlipMeasure::from100to200kmh, "100-200 km/h", SlipKind::rolling, 100.0, 200.0},
    {SlipMeasure::feet60, "60 ft", SlipKind::distance, 0.0, 0.0, 60 * kMetresPerFoot},
    {SlipMeasure::metres100, "100 m", SlipKind::distance, 0.0, 0.0, 100.0},
    {SlipMeasure::eighthMile, "1/8 mile", SlipKind::distance, 0.0, 0.0, kMetresPerMile / 8},
    {SlipMeasure::quarterMile, "1/4 mile", SlipKind::distance, 0.0, 0.0, kMetresPerMile / 4},
    {SlipMeasure::braking100to0, "100-0 km/h braking", SlipKind::braking, 100.0},
};

constexpr const SlipMeasureRow& slipMeasureRow(SlipMeasure measure) {
    return kSlipMeasureRows[static_cast<std::size_t>(measure)];
}

// "0-60 mph", "0-100 km/h", "0-200 km/h", "80-120 km/h", "100-200 km/h", "60 ft", "100 m",
// "1/8 mile", "1/4 mile", "100-0 km/h braking".
constexpr const char* slipMeasureName(SlipMeasure measure) {
    return slipMeasureRow(measure).name;
}

// What one column of the runs index holds of a measure.
enum class SlipField { time, margin, speed, speedMargin, metres, metresMargin };

// The runs index's header of a measure's column: the measure's name, what the column holds
// and its unit: "0-200 km/h (s)", "0-200 km/h +- (s)", "1/8 mile speed (km/h)",
// "1/8 mile speed +- (km/h)", "100-0 km/h braking (m)", "100-0 km/h braking +- (m)".
std::string slipColumnName(SlipMeasure measure, SlipField field);

// One measure of a slip; what the run did not reach is unset, never zero.
struct SlipLine {
    std::optional<PreciseTime> time;
    std::optional<double> speedKmh;           // at the line or at the upper speed, corrected
    std::optional<double> speedPlusMinus;     // km/h; for the speed at a distance's line only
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
