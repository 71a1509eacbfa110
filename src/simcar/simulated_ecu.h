#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "simcar/ecu_scenario.h"
#include "simcar/kline_wire.h"

namespace quarvel {

// One timing of the tester as the simulated unit saw it, and the window it was checked
// against (both ends inclusive).
struct TesterTiming {
    const char* what = "";  // "P3", "P4", "W4", "W5", "TiniL", "TWUP", "5-baud edge"
    Clock::TimePoint at;    // when the unit saw it
    Clock::Duration seen{};
    Clock::Duration min{};
    Clock::Duration max{};
    bool inside() const { return seen >= min && seen <= max; }
};

// The engine control unit of the simulated car: it watches the K-line levels and bytes the
// tester puts on the line and answers as a real unit does, with ISO 9141-2 / ISO 14230 timing.
//
// It is passive and event driven: the owner tells it what the tester did and when, and
// advanceTo() runs everything that falls due up to a moment, in time order. Its own bytes go
// out through the send callback with the moment each one has fully arrived at the tester.
//
// Wake-ups it understands:
// - 5-baud: a falling edge after the line was idle high starts the address byte, unless the
//   line rises again before the middle of that start bit. The unit takes the edges of the
//   next ten 200 ms bits (start, 8 data bits LSB first, stop) and accepts only a clean frame:
//   every edge within 5 % per bit of a bit boundary, start bit low, stop bit high. Only the
//   address 0x33 wakes it.
// - fast initialisation: a 25 ms (+-1 ms) low pulse after at least 300 ms idle high, then
//   StartCommunication C1 33 F1 81 with a correct checksum, starting at least 49 ms after
//   the pulse began and within a second of its end.
// Any successful wake-up starts a new session, also in the middle of one. A strict unit
// (EcuScenario::strict) checks the tester's timing more closely, see there.
class SimulatedEcu {
public:
    using Send = std::function<void(Clock::TimePoint arrival, std::uint8_t byte,
                                    ReceivedByte::Source source)>;
    using SpeedSource = std::function<double(Clock::TimePoint)>;
    // What the unit reports as the speed in an answer composed at a moment, where it measured
    // the given whole km/h (a unit's false readings, see SpeedGlitches); unset: what it measured.
    using SpeedReport = std::function<int(int kmh, Clock::TimePoint at)>;

    SimulatedEcu(const EcuScenario& scenario, Clock::Duration byteTime, Send send,
                 SpeedSource speed, SpeedReport report = {});

    // Back to sleep with the line idle high since t, as after power-up.
    void reset(Clock::TimePoint t);

    // The tester set the line level at t (t not before the last advanceTo()).
    void lineLevel(Clock::TimePoint t, bool low);
    // The tester sent a byte over [start, end]; the unit has it at end (which may lie ahead).
    void hear(Clock::TimePoint start, Clock::TimePoint end, std::uint8_t byte);

    // The earliest moment something falls due, if anything is pending.
    std::optional<Clock::TimePoint> nextWake() const;
    // Runs everything due at or before t.
    void advanceTo(Clock::TimePoint t);

    // True between the end of the unit's last wake-up byte (inverted address or
    // StartCommunication answer) and falling asleep again.
    bool linkUp() const;
    // The moment the most recent session's link came up.
    std::optional<Clock::TimePoint> linkUpTime() const { return m_linkUpTime; }
    bool speaksKwp2000() const { return m_kwp2000; }
    int requestsAnswered() const { return m_requestsAnswered; }
    // Sound requests the unit chose to ignore (EcuScenario::ignoresOneIn and its span).
    int requestsIgnored() const { return m_requestsIgnored; }

    // The tester timings seen (the most recent kTimingLogLimit), and those outside their
    // window (the first kTimingLogLimit).
    static constexpr std::size_t kTimingLogLimit = 10'000;
    const std::deque<TesterTiming>& testerTimings() const { return m_timings; }
    const std::vector<TesterTiming>& timingsOutside() const { return m_outside; }

    // The data bytes the unit gives for a mode 01 PID at a moment (n = 4, 2 or 1).
    std::vector<std::uint8_t> pidData(std::uint8_t pid, Clock::TimePoint at) const;

private:
    enum class State {
        asleep,
        fiveBaudAnswering,  // sync and keybytes going out; the acknowledgement is awaited
        awaitingStartComm,  // a fast-init wake-up pattern was seen
        wakingUp,           // the last wake-up byte is on its way; the link comes up at its end
        up,
    };
    enum class Timer { evaluateFiveBaud, acknowledgementLate, startCommLate, linkUp, p3 };

    struct Heard {
        Clock::TimePoint start;
        Clock::TimePoint end;
        std::uint8_t byte;
    };

    void fire(Clock::TimePoint t, Timer timer);
    void handleByte(const Heard& heard);
    void handleFrame(const std::vector<Heard>& frame);
    void evaluateFiveBaud(Clock::TimePoint t);
    // Sends bytes one after the other, the first starting at `start`, P1 apart. Returns the
    // moment the last one has arrived.
    Clock::TimePoint sendBytes(Clock::TimePoint start, const EcuScenario::Bytes& bytes,
                               ReceivedByte::Source source);
    void answerRequest(const std::vector<Heard>& frame, std::uint8_t pid);
    void goToSleep();
    void schedule(Clock::TimePoint t, Timer timer);
    void cancel(Timer timer);
    void restartP3(Clock::TimePoint from);
    bool dead(Clock::TimePoint t) const;
    // Records a tester timing; true when it lies inside [min, max].
    bool check(const char* what, Clock::TimePoint at, Clock::Duration seen, Clock::Duration min,
               Clock::Duration max);

    const EcuScenario& m_scenario;
    Clock::Duration m_byteTime;
    Send m_send;
    SpeedSource m_speed;
    SpeedReport m_report;

    State m_state = State::asleep;
    std::multimap<Clock::TimePoint, Timer> m_timers;
    std::deque<Heard> m_pendingBytes;  // heard bytes whose end lies ahead, in order
    Clock::TimePoint m_now{};
    Clock::TimePoint m_busyUntil{};  // the unit's transmitter is busy until then

    // Line watching.
    bool m_lineLow = false;
    Clock::TimePoint m_lastRise{};                 // the line has been idle high since then
    std::optional<Clock::TimePoint> m_frameStart;  // 5-baud address byte in progress
    std::vector<Clock::TimePoint> m_frameEdges;    // edges after its start bit's edge
    std::optional<Clock::TimePoint> m_wakeUpFall;  // fast-init pattern's falling edge
    Clock::TimePoint m_wakeUpIdleSince{};          // the line was idle high before it since

    // Session.
    std::uint8_t m_expectedAck = 0;
    Clock::TimePoint m_keybyte2End{};
    bool m_kwp2000 = false;
    bool m_nextSessionKwp2000 = false;
    std::optional<Clock::TimePoint> m_linkUpTime;
    Clock::TimePoint m_lastAnswerEnd{};  // the session's timer runs from here
    std::vector<Heard> m_frame;          // request bytes gathered so far
    bool m_frameSpoiled = false;  // a strict unit ignores the frame in hand (P3 or P4 too short)

    std::deque<TesterTiming> m_timings;
    std::vector<TesterTiming> m_outside;
    int m_requestsAnswered = 0;
    int m_requestsTaken = 0;  // sound mode 01 requests, ignored ones included
    int m_requestsIgnored = 0;
    int m_wakeUpsSpoilt = 0;
    int m_acksSpoilt = 0;  // acknowledgements spoilt so far  // wake-up answers spoilt so far
                           // (EcuScenario::wakeUpsSpoilt)
};

}  // namespace quarvel
