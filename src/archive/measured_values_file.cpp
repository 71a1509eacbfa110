/*
 * Turns a run's samples into semicolon-separated lines and saves them in place of the earlier
 * file. The whole text is built in memory before the file operations begin.
 */
#include "archive/measured_values_file.h"

#include <algorithm>

#include "run/readout_format.h"

namespace quarvel {

namespace {

constexpr char kHeader[] = "ms;km/h";
constexpr char kLineEnd[] = "\r\n";
constexpr char kSaveFailed[] = "Could not save the measured values to";

}  // namespace

std::string measuredValuesText(const RunState& state, const std::string& decimalSeparator) {
    std::string text = kHeader;
    text += kLineEnd;
    // SampleCount is the index of the last entry, not a count: 2 writes entries 0, 1 and 2, and 0
    // still writes one line. The cap keeps the index inside Samples.
    const std::int32_t last = std::min(state.SampleCount, kSampleCapacity - 1);
    for (std::int32_t i = 0; i <= last; ++i) {
        const TSample& sample = state.Samples[static_cast<std::size_t>(i)];
        text += formatHundredths(sample.Time, decimalSeparator);
        text += ';';
        text += std::to_string(sample.Speed);
        text += kLineEnd;
    }
    return text;
}

SaveResult SaveMeasuredValues(const RunState& state, const std::filesystem::path& file,
                              const std::string& decimalSeparator, FileOperations& files) {
    return writeFileAtomically(file, measuredValuesText(state, decimalSeparator), Placing::replace,
                               kSaveFailed, files);
}

}  // namespace quarvel
