#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "run/run_facts.h"

namespace quarvel {

// The time readout at the finish: elapsedMs / 1000 seconds with exactly one decimal, rounded
// to the nearest tenth with halves rounded up (toward plus infinity, for negative times too:
// 8750 ms gives "8.8", 8749 ms "8.7", -8750 ms "-8.7", -8751 ms "-8.8"). The decimal
// separator is the user's; there is no thousands separator and at least one digit before
// the separator. A time that rounds to zero reads "0.0", never "-0.0". Integer arithmetic
// throughout, so every 32-bit input gives the exact decimal result.
std::string formatElapsedSeconds(std::int32_t elapsedMs, const std::string& decimalSeparator);

// A sample's time field in the measured values file: hundredths / 100 seconds with exactly
// two decimals, i.e. the integer in decimal with the separator put before its last two
// digits: 0 gives "0.00", 5 "0.05", 873 "8.73", 12345 "123.45", -5 "-0.05".
std::string formatHundredths(std::int32_t hundredths, const std::string& decimalSeparator);

// A precise time as it is shown, in hundredths of a second: the time rounded to the nearest
// hundredth, the margin rounded up (it never claims more than was measured) and at least one
// hundredth.
struct PreciseHundredths {
    std::int32_t time = 0;
    std::int32_t margin = 0;
};
PreciseHundredths preciseHundredths(const PreciseTime& t);

// "8.74 s ± 0.03": the precise time and its margin as shown (see preciseHundredths), with the
// user's decimal separator. `unit` follows the time: " s", or nothing where a column's header
// names it ("8.74 ± 0.03").
std::string preciseTimeText(const PreciseTime& t, const std::string& decimalSeparator,
                            const std::string& unit = " s");

// "precise 0-100: 8.74 s ± 0.03" for a standing start's precise 0-100 km/h time (see
// preciseTimeText); "no precise time" when there is none.
std::string preciseTo100Text(const std::optional<PreciseTime>& to100,
                             const std::string& decimalSeparator);

// The small line for a run's facts: "precise 0-100: 8.74 s ± 0.03" (the precise 0-100 km/h
// time of a standing start, see preciseTimeText), "flying start — not timed" or "stopped on
// the way — not timed", or "no precise time" when the readings did not bracket both
// thresholds; empty for a run of unknown kind.
std::string preciseLine(const RunFacts& facts, const std::string& decimalSeparator);

}  // namespace quarvel
