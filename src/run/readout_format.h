#pragma once

#include <cstdint>
#include <string>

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

}  // namespace quarvel
