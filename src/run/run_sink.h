#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "run/run_record.h"
#include "run/run_state.h"
#include "run/save_result.h"
#include "run/speed_reading.h"

namespace quarvel {

// Where a measuring session keeps what it measured: the measured values file (AutoSave) and
// the runs folder with its index. The session says what to keep and when; how and where it is
// written is the sink's business. No call throws for file-system faults: a failure comes back
// as a result whose text names the file and the system's reason, for the session to show.
class RunSink {
public:
    virtual ~RunSink() = default;

    // Whether finished runs are kept in a runs folder at all (else only the measured values
    // file is written, with AutoSave ticked).
    virtual bool keepsRuns() const = 0;

    // Keeps a run's samples (entries 0..SampleCount of state.Samples: for a finished run the
    // last is the finish sample, for a short one the last sample recorded) in a run file of
    // its own, never over another, with how the run ended; on success `file` is its name in
    // the runs folder.
    virtual SaveResult keepRun(const RunState& state, const std::string& decimalSeparator,
                               std::string& file, RunEnd end = RunEnd::finished) = 0;

    // Saves a finished run to the measured values file, replacing the last one there.
    virtual SaveResult saveMeasuredValues(const RunState& state,
                                          const std::string& decimalSeparator) = 0;

    // Lists a kept run in the runs index, replacing a line for the same file.
    virtual SaveResult indexRun(const RunRecord& run) = 0;

    // Keeps the readings of the kept run `run` (its file named by run.file) beside it, their
    // moments counted from `origin`, with what the run was kept with (link, port, start,
    // settings) at the top of the file, so that its facts can be worked out again from its
    // files. `asKept` receives the readings as the readings file holds them
    // (rounded as it rounds them, whether or not the file could be written), so that whatever
    // is worked out from them agrees with what is later read back from the file.
    virtual SaveResult keepReadings(const RunRecord& run, std::span<const SpeedReading> readings,
                                    Clock::TimePoint origin,
                                    std::optional<std::vector<SpeedReading>>& asKept) = 0;

    // The run file's whole path, for the user to find it.
    virtual std::filesystem::path runPath(const std::string& runFile) const = 0;

    // The finish's local date and time as the index lists it ("2026-12-17 14:05:09"), from
    // the run file's name.
    virtual std::string finishedOf(const std::string& runFile) const = 0;
};

}  // namespace quarvel
