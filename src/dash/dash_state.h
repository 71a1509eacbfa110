#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "run/run_facts.h"
#include "run/run_state.h"
#include "run/units.h"

namespace quarvel {

// What the Dash tells the driver, worked out from the sound speed readings the connection
// shows, each with where the run's clock stood after it (see RunClock). It keeps its own copy
// of that clock, so it can live on the window's thread while the connection runs on its own.
// The window only draws what view() says.
//
// The phases, in the order a run goes through them:
//  - offline:    no connection, or the user's own Disconnect ended it (the last result, if
//                any, stays to be read).
//  - connecting: Connect was clicked and the link wakes the unit (seconds on the K-line).
//  - standStill: connected, but a launch now would not be timed from standstill: the car
//                moves on a clock that did not start from standstill (a flying start), it
//                stood again during a launch, the clock was cleared while the car moved, or
//                no 0 has been read since the clock was cleared.
//  - ready:      the clock is cleared and a reading of 0 since then says the car stands: the
//                next movement starts it.
//  - go:         a launch from standstill is being timed; view() gives the running clock.
//  - result:     the clock stopped at 100 km/h: the shown time, and once settled the precise
//                time with its margin and the kind of start. A run that was no standing
//                start shows why it is not timed, never a time. The banner says what to do
//                for the next run (slow down and stop, then Reset; or stand for the re-arm).
//  - linkLost:   a fault ended the connection (the unit fell silent, the adapter was pulled):
//                the last speed read stays, marked stale, and a running clock stops at the
//                last reading's time.
//
// Re-arm (off unless asked for): once the clock has run (a finished run, or a launch the car
// stood again in) and the car has stood for kRearmStand, reading() answers true once: the
// caller then does what the Reset button does, so that the next launch is timed, kept and
// listed like any other. reset() tells the state that the clock was cleared.
//
// Tick counts are the measurement's (milliseconds, 32 bits, wrapping; see tick_count.h).
class DashState {
public:
    enum class Phase { offline, connecting, standStill, ready, go, result, linkLost };

    static constexpr std::int32_t kRearmStandMs = 1000;
    // The first whole km/h a unit reports at or above 60 mph (96.56 km/h).
    static constexpr int k60MphKmh = static_cast<int>(k60MphInKmh) + 1;

    struct View {
        Phase phase = Phase::offline;
        // "Not connected", "Connecting…", "Stand still", "Stop", "Not timed", "Ready", "Go",
        // "Result", "Link lost"
        std::string word;
        std::string hint;         // what happens next, in a few words; may be empty
        std::string speed;        // the last speed read, in the chosen unit ("57"); empty: none yet
        bool speedStale = false;  // linkLost: the speed is the last one read, not the car's now
        std::string unit;         // "km/h" or "mph"
        // go: the running clock to a tenth ("3.4"); result: the shown time ("8.8"); linkLost
        // during a launch: the running clock at the last reading; empty otherwise.
        std::string time;
        // go: milliseconds (1..100) from `now` until the running clock shows its next tenth,
        // so that a ticker can show every tenth; 0 in every other phase (nothing runs).
        std::int32_t nextTenthInMs = 0;
        // result of a run that was no standing start: why it has no time ("flying start —
        // not timed"); empty otherwise.
        std::string notTimed;
        // result: "precise 0-100: 8.88 s ± 0.21" once the facts are settled; empty before.
        std::string precise;
        // mph only, go and result: "0-60 mph: 8.2 s" as the clock passed 60 mph, then
        // "0-60 mph: 8.23 s ± 0.20" once settled; empty before 60 mph.
        std::string sixty;
        std::string kind;  // result: "standing start", "flying start", ...
        // ready and standStill after a result: the last run's time, "last run: 8.8 s".
        std::string last;
    };

    void setMph(bool mph) { m_mph = mph; }
    bool mph() const { return m_mph; }
    void setRearm(bool rearm) { m_rearm = rearm; }
    bool rearm() const { return m_rearm; }
    void setDecimalSeparator(std::string separator) { m_separator = std::move(separator); }

    // The link is up and the measurement polls the speed; a new connection forgets the
    // last one's run.
    void connected();
    // Connect was clicked: the link wakes the unit.
    void connecting();
    // The connection ended. After linkLost() the Dash keeps saying so until the next
    // connecting() or connected().
    void disconnected();
    // A fault ended the connection; `why` is what the message box says ("No Signal"), of
    // which the first line is shown.
    void linkLost(const std::string& why);
    // The clock was cleared: the Reset button, or a re-arm carried out.
    void reset();
    // A sound speed reading (km/h) of the pass with this tick count, with the run's clock as
    // the clock's rules left it. True when a re-arm is due now (at most once until reset()).
    bool reading(int kmh, std::uint32_t tick, const RunClock& clock);
    // The finished run's facts are settled (also after a Reset wiped its readouts).
    void settled(const RunFacts& facts);

    // A launch that ended before 100 km/h was kept as a short run: until the next reset or
    // connection the Dash says how far it got ("stopped at 62 mph: 0-60 mph 5.41 s").
    void endedShort(const ShortRun& run) { m_short = run; }

    // What to show at tick count `now` (the running clock reads it).
    View view(std::uint32_t now) const;
    Phase phase() const;

private:
    struct Result {
        std::int32_t elapsedMs = 0;
        RunKind kind = RunKind::unknown;
        std::optional<std::int32_t> sixtyMs;
        std::optional<RunFacts> facts;
    };

    void showResult(const Result& r, View& v) const;
    std::string nextRunHint() const;
    bool launchRunning() const;
    std::string stopwatch(std::int32_t ms) const;
    std::string tenths(std::int32_t ms) const;
    std::string speedText(int kmh) const;
    std::string shortRunText(const ShortRun& run) const;

    RunClock m_run;  // as the last reading left it; cleared by reset()
    bool m_mph = false;
    bool m_rearm = false;
    std::string m_separator = ".";

    bool m_connected = false;
    bool m_connecting = false;
    std::optional<ShortRun> m_short;        // the launch kept short since the last reset
    std::optional<std::string> m_lostWhy;   // set by linkLost(): the first line of its reason
    std::optional<int> m_kmh;               // the last speed read
    std::uint32_t m_lastTick = 0;           // the tick count of the last reading
    bool m_armed = false;                   // the clock was cleared and a reading of 0 came after
    bool m_launched = false;                // the running clock started from an armed standstill
    std::uint32_t m_startTick = 0;          // the clock's start this state has seen
    std::optional<std::int32_t> m_sixtyMs;  // the running clock as it passed 60 mph
    std::optional<Result> m_result;         // the run finished since the last reset
    std::optional<Result> m_last;           // the run before the last reset
    std::optional<std::uint32_t> m_standSince;  // the first of the readings of 0 in a row
    bool m_rearmDue = false;                    // re-arm answered, reset() not yet seen
};

}  // namespace quarvel
