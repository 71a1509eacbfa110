#include "run/readout_format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quarvel {

namespace {

// value / divisor, rounded toward minus infinity (divisor > 0).
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if (value % divisor != 0 && value < 0) --quotient;
    return quotient;
}

// A fixed-point number: `scaled` units of 10^-decimals, written with its sign, the whole part,
// the separator and exactly `decimals` digits.
std::string fixedPoint(std::int64_t scaled, int decimals, const std::string& separator) {
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const std::int64_t magnitude = std::llabs(scaled);
    std::string fraction = std::to_string(magnitude % scale);
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    std::string text = scaled < 0 ? "-" : "";
    text += std::to_string(magnitude / scale);
    text += separator;
    text += fraction;
    return text;
}

}  // namespace

std::string formatElapsedSeconds(std::int32_t elapsedMs, const std::string& decimalSeparator) {
    // Tenths of a second, halves up: floor((ms + 50) / 100). 64 bits keep INT32_MAX + 50 exact.
    const std::int64_t tenths = floorDiv(std::int64_t{elapsedMs} + 50, 100);
    return fixedPoint(tenths, 1, decimalSeparator);
}

std::string formatHundredths(std::int32_t hundredths, const std::string& decimalSeparator) {
    return fixedPoint(hundredths, 2, decimalSeparator);
}

PreciseHundredths preciseHundredths(const PreciseTime& t) {
    // The margin's hundredths rounded up; a margin a hair over a whole hundredth (from the
    // sums of binary fractions) is that hundredth.
    const auto margin = static_cast<std::int32_t>(std::ceil(t.plusMinus * 100.0 - 1e-9));
    return {static_cast<std::int32_t>(std::lround(t.seconds * 100.0)),
            std::max<std::int32_t>(1, margin)};
}

std::string preciseTimeText(const PreciseTime& t, const std::string& decimalSeparator,
                            const std::string& unit) {
    const PreciseHundredths shown = preciseHundredths(t);
    return formatHundredths(shown.time, decimalSeparator) + unit + " \u00B1 " +
           formatHundredths(shown.margin, decimalSeparator);
}

std::string preciseTo100Text(const std::optional<PreciseTime>& to100,
                             const std::string& decimalSeparator) {
    if (!to100) return "no precise time";
    return "precise 0-100: " + preciseTimeText(*to100, decimalSeparator);
}

std::string preciseLine(const RunFacts& facts, const std::string& decimalSeparator) {
    switch (facts.kind) {
        case RunKind::flyingStart:
        case RunKind::stoppedOnTheWay:
            return std::string(runKindText(facts.kind)) + " \u2014 not timed";  // no time to give
        case RunKind::unknown:
            return "";
        case RunKind::standingStart:
            break;
    }
    return preciseTo100Text(facts.to100, decimalSeparator);
}

}  // namespace quarvel
