#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "elm327/elm327_link.h"
#include "platform/clock.h"
#include "simcar/ecu_scenario.h"
#include "simcar/simulated_elm327.h"

namespace quarvel::test {

// A time readout ("8.8", "-0.3", "8,8" with a comma) read back in milliseconds; NaN when it
// is no number.
double readoutMs(const std::string& text);

// The time and its margin, in milliseconds, on a precise line as the window shows it:
// "precise 0-100: 8.74 s ± 0.03" (a point or a comma for the decimals). None for any other
// line ("no precise time", "flying start — not timed", a line without its label).
struct PreciseLineMs {
    double time;
    double plusMinus;
};
std::optional<PreciseLineMs> preciseLineMs(const std::string& line);

// One timed run as the connection measured it, beside the simulated car's ground truth.
struct TimedRun {
    int cycleRun = -1;  // which run of the car's drive cycle (0 = the first)
    std::uint32_t startTick = 0;
    std::uint32_t stopTick = 0;
    std::int32_t elapsedMs = 0;  // StopTick - StartTick, as the measurement takes it
    std::string shown;           // the time readout
    double shownMs = 0;          // the readout read back, in ms
    double trueMs = 0;           // the car's own 1 -> 100 km/h time for that run
    // The reading that started or finished the clock was not what the unit meant to send:
    // the car stood (false start) or was still below 100 km/h (false finish). Known for the
    // K-line car only (the ELM327's line is never corrupted): false through the ELM327.
    bool falseStart = false;
    bool falseFinish = false;
    // The tick count passed 2^31 or wrapped to 0 between the start and the finish.
    bool across2To31 = false;
    bool acrossWrap = false;
    // With AutoSave: the file was found right after the finish, and what was wrong with it
    // (empty when it held exactly the run).
    bool fileChecked = false;
    std::string fileProblem;
    // The file was checked and held exactly the run.
    bool fileCorrect() const { return fileChecked && fileProblem.empty(); }
};

// A connection of the real RunMeasurement to a simulated car on a VirtualClock, for as long as
// asked, saving into a temporary directory: through the K-line link to the simulated car
// ("Demo"), or through the ELM327 link to a simulated ELM327 with the car behind it. The user
// clicks Reset while the car stands between two runs, so that every run of the drive cycle is
// timed, and Disconnect at the end. Each finished run is held against the car's ground truth
// and reported as it happens; with AutoSave its file is checked right after the save (byte
// for byte against the run's samples, its finish line against the time measured, no stray
// file beside it) and then removed, so that the next finish must save afresh.
class CarSession {
public:
    struct Options {
        // The car behind the K-line cable.
        EcuScenario scenario;
        // Set: an ELM327 adapter (with its own car behind it) instead of the K-line cable.
        std::optional<Elm327Profile> elm327;
        Clock::Duration length = std::chrono::minutes{5};  // Connect to the Disconnect click
        std::uint32_t tickOffset = 0;                      // the tick count at Connect
        bool autoSave = true;
        std::string portName = "Demo";
        // Called once per virtual hour since Connect (1, 2, ...), inside the pump.
        std::function<void(int hour)> onHour;
        std::function<void(const TimedRun&)> onRun;
    };

    explicit CarSession(Options options);
    ~CarSession();

    // Schedules the user's Disconnect at this time after Connect instead of at the end.
    void disconnectAfter(Clock::Duration delay);
    // Runs the connection; returns when RunMeasurement has returned.
    void run();

    // What the connection showed besides the runs: the message boxes (title, text).
    const std::vector<std::pair<std::string, std::string>>& messages() const;
    // Every finished run, when no onRun takes them.
    const std::vector<TimedRun>& runs() const;
    int runsTimed() const;
    // Polling passes: how many, and their length (end of one pass to the end of the next).
    long long passes() const;
    Clock::Duration shortestPass() const;
    Clock::Duration longestPass() const;
    Clock::Duration meanPass() const;
    // Passes whose answer failed the link's checks (no reading).
    long long passesWithoutReading() const;
    long long readings() const;  // speeds shown
    Clock::Duration lasted() const;
    // The protocol log, the supported-PID line shown, and how the window and port ended.
    const std::vector<std::string>& log() const;
    const std::string& pidLine() const;
    // The precise-time lines shown after the finishes ("8.74 s ± 0.03", "flying start"), and
    // what the status line was told besides "Connected." ("Set up again."), in order.
    const std::vector<std::string>& preciseLines() const;
    const std::vector<std::string>& statuses() const;
    bool endedDisconnected() const;  // the window's Disconnected look at the end
    bool portClosed() const;

    // The ELM327 link the measurement reads and the simulated adapter plugged in, with
    // Options::elm327 (without it, asking for them is a test's mistake and throws
    // std::logic_error).
    Elm327Link& elm327Link();
    SimulatedElm327& adapter();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

// The saved file of a run that has just finished, checked and removed (so that the next finish
// must save afresh): empty when it holds exactly `expected`, its finish line the time measured
// (elapsedMs, StopTick - StartTick), and nothing but it lies in its folder (the names in
// `folder`, read before the removal: no temporary file left behind); else what is wrong.
std::string takeSavedFile(const std::filesystem::path& file, const std::string& expected,
                          std::int32_t elapsedMs, const std::set<std::string>& folder);

// The tick offset at Connect that puts `boundaryTick` (2^31, or 0 for the wrap) in the middle
// of the scenario's run nearest to `near` after Connect, so that the run is timed across it.
// Learnt from a short probe connection: on the virtual clock every connection to a car
// without line noise goes exactly alike.
std::uint32_t tickOffsetForRunAcross(std::uint32_t boundaryTick, Clock::Duration near,
                                     const EcuScenario& scenario);

}  // namespace quarvel::test
