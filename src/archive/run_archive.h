#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "archive/run_history.h"
#include "platform/file_operations.h"
#include "run/run_sink.h"

namespace quarvel {

// The files a session keeps its runs in: the measured values file (each AutoSave run
// replaces it, see SaveMeasuredValues) and, when given a history, the runs folder with its
// index (see RunHistory). The file operations and the history must outlive the object.
class RunArchive final : public RunSink {
public:
    explicit RunArchive(std::filesystem::path valuesFile,
                        FileOperations& files = systemFileOperations());

    // Every finished run is also kept in `history` (AutoSave ticked or not); nullptr keeps
    // none.
    void keepRunsIn(RunHistory* history) { m_history = history; }
    RunHistory* history() const { return m_history; }
    // The file name (no folder) of the log of the connection the next runs are measured in:
    // each run file kept from now on ends with a line "log;<name>". Empty: no such line.
    void setConnectionLog(std::string name) { m_connectionLog = std::move(name); }

    bool keepsRuns() const override { return m_history != nullptr; }
    SaveResult keepRun(const RunState& state, const std::string& decimalSeparator,
                       std::string& file, RunEnd end = RunEnd::finished) override;
    SaveResult saveMeasuredValues(const RunState& state,
                                  const std::string& decimalSeparator) override;
    SaveResult indexRun(const RunRecord& run) override;
    SaveResult keepReadings(const RunRecord& run, std::span<const SpeedReading> readings,
                            Clock::TimePoint origin,
                            std::optional<std::vector<SpeedReading>>& asKept) override;
    std::filesystem::path runPath(const std::string& runFile) const override;
    std::string finishedOf(const std::string& runFile) const override;

private:
    std::filesystem::path m_valuesFile;
    FileOperations& m_files;
    RunHistory* m_history = nullptr;
    std::string m_connectionLog;
};

}  // namespace quarvel
