#pragma once

#include <array>
#include <optional>
#include <span>

#include "estimate/run_timing.h"
#include "estimate/threshold_crossing.h"
#include "run/slip.h"

namespace quarvel {

// The slip of one run from its readings in the order taken (from the standstill before it to
// the standstill after it, as a readings file holds them).
//
// Every crossing comes from the one reader the precise line reads with (RunReader), and every
// figure is taken by the precise line's rule (MeasureSpan): worked out as if the unit truncated
// its readings and as if it rounded them, the ± reaching over the sure bounds of both, the
// figure the middle of where the readings' likely moments put it, within those bounds. So the
// slip's 0-100 km/h and 0-60 mph are the precise line's, to the rounding of the readings
// file's milliseconds. A speed reached only as read (RunReader::crossing) still gives its
// measure, with a ± that reaches over it.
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
//   moment anywhere within its time span, and for the start's own interval. The speed at the
//   line (speedKmh, speedPlusMinus) is the path's at the line's likely moment, within what the
//   readings around the line allow under either meaning.
// - Braking: from the moment the car last passed 100 km/h going down to the moment it fell
//   below 1 km/h before standing, without speeding up on the way (no reading more than
//   2 km/h above an earlier one); the time and the distance, each with its ±.
// All speeds are corrected by settings.correctionPercent before any threshold is applied,
// but for 1 km/h (the start and the standstill), which is taken as the unit reads it.
Slip computeSlip(std::span<const SpeedReading> readings, const SlipSettings& settings = {});

}  // namespace quarvel
