#pragma once

#include <filesystem>
#include <string>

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

// Writes `text` to a new file beside `file` (same directory, a name of its own that nothing
// else uses: "<file's name>.tmp-<8 hex digits>"), flushes it to the device and closes it. On
// success `temporary` names the complete file and 0 is returned; on failure the system's
// error number, and nothing is left behind.
int WriteTemporaryBeside(const std::filesystem::path& file, const std::string& text,
                         FileOperations& files, std::filesystem::path& temporary);

// The text a failed save shows: `failed` (what could not be done), the path in full and the
// system's message for the error number, e.g.
// Could not save the measured values to "/home/u/measured_values.txt": No space left on device.
std::string saveFailureText(const std::string& failed, const std::filesystem::path& where,
                            int error);

// Writes measuredValuesText() to `file`, replacing what was there, so that the file always
// holds either the earlier content or the whole new content, never a mixture or a stump:
// the text goes to a new temporary file beside `file` (same directory, so the rename cannot
// cross devices), is written, flushed to the device and closed, and only then renamed over
// `file`. On any failure the temporary file is removed and `file` is left exactly as it was.
// When `file` is a symbolic link, the link is replaced by the new file; nothing is written
// into the link's target. Never throws for file-system faults; reports them in the result.
SaveResult SaveMeasuredValues(const RunState& state, const std::filesystem::path& file,
                              const std::string& decimalSeparator,
                              FileOperations& files = systemFileOperations());

}  // namespace quarvel
