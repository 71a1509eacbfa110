#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "estimate/run_slip.h"
#include "estimate/run_timing.h"
#include "link/obd_link.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"
#include "platform/sound.h"
#include "run/run_record.h"
#include "run/run_sink.h"
#include "run/run_state.h"
#include "session/measurement_window.h"
#include "session/reading_gap.h"
#include "session/run_readings.h"

namespace quarvel {

// One connection to the car, from Connect to Disconnect: opens the port, wakes the unit
// through the link (the K-line cable: a 4 s pause and the K-line initialisation; an ELM327
// adapter: its own dialogue), shows the Connected look and the supported-PID line, then polls
// the speed and runs the 0-100 km/h clock until the window's connection flag reads "Connect".
// The clock rules, sampling, the chart, the file, Reset and Disconnect are the same whichever
// link carries the requests.
//
// The clock's tick count times the runs: a run starts at the pass that first reads the car
// moving and stops at the first that reads 100 km/h or more. When the answer of that pass was
// lost (line noise), the lost pass that would have read it counts instead (see ReadingGap), so
// that a lost answer does not cost the time a whole pass. valuesFile is where a finished run is
// saved when AutoSave is ticked (the program passes "measured_values.txt" in the current
// directory); files carries out the save (the machine's file system unless a test injects faults).
//
// All references must outlive the object. Everything runs on one thread, the connection's
// (the program runs each connection on a thread of its own, see Connection); the user's
// requests are taken inside the link's waits.
class Measurement {
public:
    // Over any link (the K-line cable or an ELM327 adapter).
    Measurement(RunState& state, ObdLink& link, Clock& clock, MeasurementWindow& window,
                Sound& sound, MessageBoxes& boxes, RunSink& runs);

    // The link the next RunMeasurement talks through (the window switches between the K-line
    // cable and the ELM327 adapter by the user's choice). It must outlive its use.
    void setLink(ObdLink& link) { m_link = &link; }

    // Runs one connection and returns when it is over: after the user's Disconnect, at once
    // when the port is refused ("Com-Port blocked", the window left in its Connecting look),
    // or after a link error has been shown (port closed, Disconnected look, the run's samples
    // and readouts kept). A Disconnect during the opening pause or the initialisation ends
    // the attempt quietly. Never throws.
    void RunMeasurement();

    // Whether speed readings that no car could have given are filtered out (see
    // SpeedPlausibility): held back until the next reading agrees, refused when it does not.
    // On by default.
    void setPlausibilityCheck(bool on) { m_plausibilityCheck = on; }

    // The run's readings and what they come to (kind, precise times).
    const RunTiming& timing() const { return m_timing; }

    // Every reading of the run, until the car stands again (see RunReadings). When a kept run
    // is over (the car stands, 120 s, a Reset, Disconnect or a fault), its readings go to a
    // readings file beside its run file and its index line is brought up to date with its
    // slip, worked out with `settings` from the readings as the file holds them.
    const RunReadings& readings() const { return m_readings; }

    // Where the writing of the files a run is kept in is done: each job runs, in the order
    // given, on whatever thread `keep` chooses (by default at once, on this one). The jobs
    // touch only the run sink and the window and boxes, and must be done before the next
    // connection starts (see Connection, which runs them on a thread of their own).
    using KeepJobs = std::function<void(std::function<void()> job)>;
    void keepRunsThrough(KeepJobs keep) { m_keep = std::move(keep); }
    // How the readings are taken for the slip; the precise times and the top speed are
    // corrected alike (see RunTiming::setSpeedFactor).
    void setSlipSettings(const SlipSettings& settings);

private:
    void connectAndPoll();  // everything between opening and closing the port
    void endWithError(const std::string& text);
    void showSupportedPids();

    // The rules of one pass, applied in this order to a valid speed reading v (km/h) taken in
    // the pass whose tick count is `tick`.
    void startRule(int v, std::uint32_t tick);
    void finishRule(int v, std::uint32_t tick);
    void samplingRule(int v, std::uint32_t tick);

    // A speed reading with the pass it came in: its tick count and when the unit took it.
    struct PassReading {
        int kmh;
        std::uint32_t tick;
        AnswerTiming taken;
    };
    void applyReading(const PassReading& r);
    void lostPass(std::uint32_t tick);
    void dropWaiting();

    void storeRun();
    // Keeps a launch that ended before 100 km/h in the runs folder, when it is one to keep
    // (see the .cpp); `startTick` and `sampleCount` are the clock's as they stood before a
    // Reset cleared them.
    void keepShortRun(RunEnd end, std::uint32_t startTick, std::int32_t sampleCount);
    // Lists the finished run's facts in the runs index, and shows them when `show`.
    void settleRun(bool show);
    // Keeps the readings of a kept run that is over and adds its slip to its index line.
    void endRun(bool show);
    std::string keptIn(const RunRecord& run) const;

    RunState& m_state;
    ObdLink* m_link = nullptr;
    Clock& m_clock;
    MeasurementWindow& m_window;
    Sound& m_sound;
    MessageBoxes& m_boxes;
    RunSink& m_runs;
    bool m_plausibilityCheck = true;
    ReadingGap m_gap;  // passes lost since the last reading, for the start and finish rules
    // The readings the plausibility check holds back, in order, with the passes lost since
    // the first of them (no reading): they join the rules and the gap once settled.
    struct Waiting {
        std::uint32_t tick;
        std::optional<PassReading> reading;
    };
    std::deque<Waiting> m_waiting;
    RunTiming m_timing;
    RunReadings m_readings;
    SlipSettings m_slipSettings;
    bool m_readingsDue = false;  // a kept run whose readings file is not yet written
    bool m_runDue = false;       // a finished run whose facts are not yet settled
    bool m_shortJudged = false;  // the launch in hand was judged as a short run (kept or not)
    // What is known of it so far; filled in by the jobs that keep it.
    std::shared_ptr<RunRecord> m_run = std::make_shared<RunRecord>();
    KeepJobs m_keep = [](std::function<void()> job) { job(); };
};

}  // namespace quarvel
