#pragma once

namespace quarvel {

// The units and the thresholds every part of a run speaks in. Speeds are km/h throughout;
// miles per hour and feet appear only where a measure is named in them.

// The units' names as the program writes them.
inline constexpr char kKmhName[] = "km/h";
inline constexpr char kMphName[] = "mph";

// One mile per hour in km/h (the international mile, 1609.344 m).
constexpr double kKmhPerMph = 1.609344;
// 60 mph in km/h: the 0-60 mph measure ends here.
constexpr double k60MphInKmh = 60.0 * kKmhPerMph;
// One foot in metres: the drag strip's rollout and its 60 ft.
constexpr double kMetresPerFoot = 0.3048;
// One mile in metres: the 1/8 and 1/4 mile.
constexpr double kMetresPerMile = 1609.344;

// A timed run starts when the car first reaches 1 km/h (the moment a GPS meter's threshold
// start takes) and finishes when it first reaches 100 km/h.
constexpr double kStartKmh = 1.0;
constexpr double kFinishKmh = 100.0;

}  // namespace quarvel
