#pragma once

#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "simcar/car_ground_truth.h"
#include "simcar/drive_cycle.h"
#include "simcar/ecu_scenario.h"
#include "simcar/kline_wire.h"
#include "simcar/simulated_ecu.h"
#include "simcar/speed_glitch.h"
#include "transport/serial_port.h"

namespace quarvel {

// The "Demo" port: a K-line cable plugged into a simulated car. The real protocol code talks
// to it exactly as to a cable on a serial port: it drives the line levels for the 5-baud and
// fast initialisations, writes requests byte by byte and reads echoes and answers, each
// byte no earlier than the baud rate allows.
//
// It reads the shared clock and has no thread: every call first brings the car up to
// clock.now(). waitForInput() sleeps the clock until the next byte arrives (or the deadline),
// so on a VirtualClock a whole connection runs in milliseconds, always alike.
//
// The car drives its DriveCycle from the moment the link comes up (each new link-up starts
// it afresh), unless the scenario gives a speed function.
//
// The clock must outlive the car. Not thread-safe: one caller at a time.
class SimulatedCar final : public SerialPort, public CarGroundTruth {
public:
    explicit SimulatedCar(Clock& clock, EcuScenario scenario = {});

    // Succeeds for any name; baudRate sets the byte time (10 bits). A new open starts afresh:
    // the unit asleep, the line idle high, nothing received.
    OpenResult open(const std::string& name, int baudRate) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    // With the scenario's Break::refused the line stays as it was and lineChangeRefused()
    // reports it; with Break::imitated the line goes low for a fixed 196 ms and a release
    // sleeps the clock until 239 ms after the break was set, as those drivers do.
    void setLineLow(bool low) override;
    bool lineChangeRefused() const override { return m_lineChangeRefused; }
    void writeByte(std::uint8_t byte) override;
    int inputAvailable() override;
    std::uint8_t readByte() override;
    void clearInput() override;
    void waitForInput(Clock::TimePoint deadline) override;
    // True once the scenario's cable has been pulled (while the port is open).
    bool lineLost() const override;

    // The scenario; changes to it take effect at the next open(). Its speed function and
    // answer hook may ask the car for linkUpTime() and the like.
    EcuScenario& scenario() { return m_scenario; }

    // --- Ground truth and counters (these bring the car up to the clock first) -----------

    // True while the unit's link is up (woken, and no P3 time-out since).
    bool linkUp();
    // The moment the most recent link came up: the drive cycle's start.
    std::optional<Clock::TimePoint> linkUpTime() override;
    // The car's exact speed in km/h at a moment (0 before the first link-up).
    double speedAt(Clock::TimePoint t) override;
    // The runs of the current drive cycle that left 0 km/h at or before `until`; empty
    // before the link came up and when the scenario replaces the drive cycle.
    std::vector<RunTruth> runsUntil(Clock::TimePoint until) override;
    const DriveCycle& driveCycle() const override { return m_cycle; }
    int requestsAnswered();

    // The tester timings the strict unit saw with their windows (see EcuScenario::strict),
    // and those outside their window. Valid until the next open().
    const std::deque<TesterTiming>& testerTimings();
    const std::vector<TesterTiming>& timingsOutside();

    // What the tester did (line levels and bytes written, with the moments of the calls) and
    // what reached its receiver; the most recent 100,000 entries of each.
    const std::deque<TesterAction>& testerActions() const { return m_actions; }
    // Bytes still on their way are listed too, with their arrival times. Valid until the
    // next open().
    const std::deque<ReceivedByte>& receivedBytes();
    // Bytes written since open(), all of them.
    long long bytesWritten() const { return m_bytesWritten; }

    // The time one byte (10 bits) takes at the open baud rate.
    Clock::Duration byteTime() const { return m_byteTime; }

private:
    void catchUp();
    double modelSpeed(Clock::TimePoint t) const;
    // The speed the unit reports when it answers at t (see UnitValueAge).
    double reportedSpeed(Clock::TimePoint t) const;
    void logAction(TesterAction::Kind kind, std::uint8_t byte = 0);
    bool unitGone(Clock::TimePoint t) const;
    bool cablePulled(Clock::TimePoint t) const;
    // Puts the level on the line (after the adapter's transmit latency) for the wire and the
    // unit.
    void applyLineLevel(Clock::TimePoint at, bool low);
    // The byte as the unit hears it, after the noise at its end of the line.
    std::uint8_t heardByUnit(std::uint8_t byte);

    Clock& m_clock;
    EcuScenario m_scenario;
    EcuScenario m_active;  // the scenario of the current open
    Clock::Duration m_byteTime;
    DriveCycle m_cycle;
    SpeedGlitches m_glitches;         // made afresh by every open()
    std::optional<KLineWire> m_wire;  // made afresh by every open()
    std::optional<SimulatedEcu> m_ecu;
    // Noise at the unit's end of the line (EcuScenario::requestBitErrorRate); made afresh by
    // every open().
    std::mt19937_64 m_requestNoise;
    std::bernoulli_distribution m_requestBitError;
    bool m_open = false;
    bool m_catchingUp = false;
    std::deque<TesterAction> m_actions;
    long long m_bytesWritten = 0;
    bool m_lineChangeRefused = false;
    // An imitated break in progress: when it was set and when the chip ends it by itself.
    std::optional<Clock::TimePoint> m_imitatedBreakSet;
    std::optional<Clock::TimePoint> m_imitatedBreakEnd;
};

}  // namespace quarvel
