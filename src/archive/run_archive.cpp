/*
 * Turns a run into the texts of its files and hands them to the RunHistory given to keepRunsIn.
 * keepRun comes first, since the name it puts in `file` is what the record's run.file needs for
 * keepReadings and indexRun. Without a history these three return notKept(), while
 * saveMeasuredValues still writes its own file.
 */
#include "archive/run_archive.h"

#include <utility>
#include <vector>

#include "archive/measured_values_file.h"
#include "archive/readings_file.h"
#include "archive/runs_index.h"
#include "platform/path_text.h"

namespace quarvel {

namespace {

SaveResult notKept() {
    return SaveResult{false, "No folder to keep runs in."};
}

}  // namespace

RunArchive::RunArchive(std::filesystem::path valuesFile, FileOperations& files)
    : m_valuesFile(std::move(valuesFile)), m_files(files) {}

SaveResult RunArchive::keepRun(const RunState& state, const std::string& decimalSeparator,
                               std::string& file, RunEnd end) {
    if (!m_history) return notKept();
    std::filesystem::path keptAs;
    std::string text = measuredValuesText(state, decimalSeparator);
    // parseRunFile drops these lines only from the tail, so they follow the samples. A finished
    // run gets no end line, which runEndOfRunFile reads as finished.
    if (end != RunEnd::finished) text += std::string(kRunEndLinePrefix) + runEndName(end) + "\r\n";
    if (!m_connectionLog.empty()) text += kRunLogLinePrefix + m_connectionLog + "\r\n";
    const SaveResult kept = m_history->keep(text, &keptAs);
    if (kept.ok) file = pathText(keptAs.filename());
    return kept;
}

SaveResult RunArchive::saveMeasuredValues(const RunState& state,
                                          const std::string& decimalSeparator) {
    return SaveMeasuredValues(state, m_valuesFile, decimalSeparator, m_files);
}

SaveResult RunArchive::indexRun(const RunRecord& run) {
    if (!m_history) return notKept();
    return m_history->index(run);
}

SaveResult RunArchive::keepReadings(const RunRecord& run, std::span<const SpeedReading> readings,
                                    Clock::TimePoint origin,
                                    std::optional<std::vector<SpeedReading>>& asKept) {
    const ReadingsFacts facts{run.link, run.port, run.kind, run.settings};
    const std::string text = readingsFileText(
        std::vector<SpeedReading>(readings.begin(), readings.end()), origin, facts);
    // Read back from the text, so the caller gets the moments as rounded in the file, counted from
    // a default time point. Set before the history check, so it is there even when nothing is
    // kept.
    asKept = parseReadingsFile(text);
    if (!m_history) return notKept();
    return m_history->keepReadings(run.file, text);
}

std::filesystem::path RunArchive::runPath(const std::string& runFile) const {
    return m_history ? m_history->directory() / runFile : std::filesystem::path(runFile);
}

std::string RunArchive::finishedOf(const std::string& runFile) const {
    return recordFromRunFile(runFile, std::nullopt).finished;
}

}  // namespace quarvel
