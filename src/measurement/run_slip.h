#pragma once

#include <array>
#include <optional>
#include <span>

#include "measurement/run_timing.h"
#include "measurement/threshold_crossing.h"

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

// The slip of one run from its readings in the order taken (from the standstill before it to
// the standstill after it, as a readings file holds them).
//
// Every moment is estimated as the precise time is (see estimateCrossing and RunTiming): each
// measure is worked out as if the unit truncated its readings and as if it rounded them; the
// time given is the middle of both and its ± reaches over both, each with its own sure
// bounds.
// - Standing starts (0-60 mph, 0-100 km/h, 0-200 km/h): from the moment of 1 km/h to the
//   moment the car first reached the speed, when the readings begin at standstill and the
//   car did not stand again before it.
// - Rolling times (80-120 km/h, 100-200 km/h): the first passage from below the lower speed
//   to the upper one without a lift (no reading more than 2 km/h below an earlier one of the
//   passage); a flying start counts.
// - Distances (60 ft, 100 m, 1/8 mile, 1/4 mile): the distance is the speed integrated over
//   the readings' moments, drawn straight from one reading to the next, from the moment of
//   1 km/h of a standing start. The ± holds the true time when the speed ran straight between
//   readings: it allows for every reading's km/h span (both ways of reading it) and for its
//   moment anywhere within its time span, and for the start's own interval.
// - Braking: from the moment the car last passed 100 km/h going down to the moment it fell
//   below 1 km/h before standing, without speeding up on the way (no reading more than
//   2 km/h above an earlier one); the time and the distance, each with its ±.
// All speeds are corrected by settings.correctionPercent before any threshold is applied,
// but for 1 km/h (the start and the standstill), which is taken as the unit reads it.
Slip computeSlip(std::span<const SpeedReading> readings, const SlipSettings& settings = {});

}  // namespace quarvel
