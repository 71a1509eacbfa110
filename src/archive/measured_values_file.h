#pragma once

#include <filesystem>
#include <string>

#include "archive/atomic_file.h"
#include "platform/file_operations.h"
#include "run/run_state.h"
#include "run/save_result.h"

namespace quarvel {

// The text of the measured values file for a finished run: the header "ms;km/h", then one
// line "<time>;<speed>" for each entry 0..SampleCount of state.Samples (the samples of the
// first 30 s, the finish sample last). The time is the entry's Time / 100 with exactly two
// decimals and the given decimal separator, the speed a decimal integer. Every line, the last
// one included, ends with CR LF. A negative SampleCount gives the header alone; entries at or
// past kSampleCapacity are never read.
std::string measuredValuesText(const RunState& state, const std::string& decimalSeparator);

// Writes measuredValuesText() to `file`, replacing what was there, so that the file always
// holds either the earlier content or the whole new content, never a mixture or a stump:
// the text is written whole beside `file` and only then renamed over it (see FileBeside). On any
// failure the temporary file is removed and `file` is left exactly as it was. When `file` is a
// symbolic link, the link is replaced by the new file; nothing is written into the link's target.
// Never throws for file-system faults; reports them in the result.
SaveResult SaveMeasuredValues(const RunState& state, const std::filesystem::path& file,
                              const std::string& decimalSeparator,
                              FileOperations& files = systemFileOperations());

}  // namespace quarvel
