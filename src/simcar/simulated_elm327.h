#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "simcar/car_ground_truth.h"
#include "simcar/drive_cycle.h"
#include "simcar/simulated_car.h"
#include "simcar/speed_glitch.h"
#include "simcar/unit_value_age.h"
#include "transport/serial_port.h"

namespace quarvel {

// How a simulated ELM327 adapter, and the car behind it, behave.
struct Elm327Profile {
    enum class Car {
        can,     // ISO 15765-4, 11-bit, 500 kbit/s: the engine unit 7E8
        canTwo,  // as can, and the gearbox unit 7E9 answers 0100 and 010D too
        can29,   // ISO 15765-4, 29-bit, 500 kbit/s: the engine unit 18DAF110
        kline,   // ISO 9141-2 behind the adapter: headers 48 6B 10, a checksum per answer
        kwp,     // ISO 14230-4 fast init: headers 8n F1 10 (n data bytes), a checksum
        j1850,   // SAE J1850 VPW: headers 48 6B 10, a CRC per answer
        // ISO 15765-4, 29-bit, 250 kbit/s (protocol 9): the engine unit 18DAF110
        can29Slow,
        // User-defined CAN with 29-bit identifiers (protocol C: ATSP C after ATPB, as some
        // diagnostic tools leave an adapter set): the engine unit 18DAF110
        userCan29,
    };
    Car car = Car::can;

    // With headers on a genuine ELM327 shows the whole CAN frame: the length byte, the data and
    // the unit's padding up to 8 bytes. Some clones pad even with headers off.
    bool padWithHeaders = true;
    bool padWithoutHeaders = false;
    std::uint8_t padding = 0x00;  // what the unit fills its frames with: 00, 55, AA...
    // ISO 14230-4 answers shown without their check byte (the format byte gives the length).
    bool kwpWithoutCheckByte = false;
    // The response count digit ("010D1"): a genuine chip from v1.3 on returns after that many
    // answers; old firmware refuses the request with "?"; some clones accept it and wait out
    // their timer (ATST, without adaptive timing) all the same.
    // Some clones refuse it with NO DATA after waiting out their timer instead of "?".
    enum class CountDigit { honoured, refused, refusedNoData, ignored };
    CountDigit countDigit = CountDigit::honoured;
    bool nulBytes = false;       // a NUL byte before the banner and in front of every answer
    bool firstLineLost = false;  // a fresh link: the computer's first line never arrives
    // At this speed request (1 = the first) the adapter has lost the car's bus: it shows
    // "SEARCHING..." and answers once it has found the bus again, after searchAgainTime (0:
    // never).
    int searchAgainAtRequest = 0;
    Clock::Duration searchAgainTime = std::chrono::seconds{3};
    // The rate was set by software: after ATZ the adapter listens and speaks at its own rate,
    // kOwnRate, again.
    bool resetDropsRate = false;
    static constexpr int kOwnRate = 38400;

    int rate = 38400;     // the rate the adapter listens at on a serial port
    bool hasRate = true;  // false: a transport without a rate (TCP, a pseudo-terminal)
    // A cheap clone: ATAT and ATST answer "?", and it echoes every command despite ATE0.
    bool clone = false;
    bool junkAfterReset = false;     // a stray 0xFC in front of the version after ATZ
    Clock::Duration extraLatency{};  // a Bluetooth link: added to every answer (~30 ms)
    bool splitAnswers = false;       // each answer line reaches the computer in two pieces
    int noDataEvery = 0;             // every n-th speed request is answered NO DATA (0: never)
    int noDataFromRequest = 0;       // every speed request from this one on: NO DATA (0: never)
    // Every n-th speed request the adapter hears a noise byte before its prompt is out, and
    // stops the request: STOPPED (0: never). A byte from the computer does the same.
    int strayByteEvery = 0;
    // The line is lost (a pulled cable, a dropped connection) this long after the open.
    std::optional<Clock::Duration> hangUpAfter;
    bool silent = false;  // no adapter at all: nothing ever answers
    // The answer to the first request (the protocol search) is this message instead, e.g.
    // "UNABLE TO CONNECT" or "BUS INIT: ...ERROR".
    std::string searchFault;
    // The speed request number faultAtRequest (1 = the first) is answered with this message,
    // e.g. "CAN ERROR", "BUFFER FULL", "ERR71", "LV RESET".
    std::string requestFault;
    int faultAtRequest = 0;
    // Once in this many speed requests (0: never) the adapter answers adapterError instead,
    // and the next request comes through: clone adapters print CAN ERROR or BUFFER FULL now
    // and then during long sessions.
    int adapterErrorEvery = 0;
    int adapterErrorFromRequest = 0;  // and only from this speed request on
    std::string adapterError = "CAN ERROR";
    // The first request with the count digit meets a car that has nothing to say: NO DATA,
    // although the adapter honours the digit.
    bool firstCountedNoData = false;
    // At this speed request (0: never) the adapter restarts, as on a supply dip while the
    // engine cranks: the request is lost, and after resetTime it prints what it prints at
    // power-up, then its prompt, its settings back to their defaults (echo on, headers off,
    // the protocol to be searched again). A genuine chip after a brown-out prints LV RESET in
    // place of its version (ELM329 datasheet, "LV RESET"; the ELM327 does the same); a clone
    // prints only its banner.
    int restartAtRequest = 0;
    bool restartSaysLvReset = false;
    // The adapter restarts this long after the open (unset: never) while it waits at its
    // prompt: what it prints then is dropped by the computer before its next request, which
    // finds the adapter echoing and without headers.
    std::optional<Clock::Duration> quietRestartAfter;
    // At this speed request (0: never) the K-line unit behind the adapter has dropped its
    // session (the engine was started after connecting): NO DATA. With the next request the
    // adapter wakes it again, which takes wakeTime: silently, or showing "BUS INIT: " and
    // then its dots one by one, "OK" at the end (ELM327 datasheet, "BUS INIT:").
    int sessionLostAtRequest = 0;
    bool wakeShowsDots = false;
    Clock::Duration wakeTime = std::chrono::milliseconds{2600};
    // A Wi-Fi adapter closes its TCP connection at these speed requests (counted across
    // connections); the car drives on, and a new open() connects again (canReconnect()).
    std::vector<int> connectionClosedAtRequests;

    // Once the adapter has stopped answering altogether (no prompt any more) from this
    // speed request on (0: never).
    int mutedFromRequest = 0;
    // Speed requests that reach the adapter within [noDataFrom, noDataUntil) are answered
    // NO DATA: a burst of them, as users' logs show while a car's bus is busy (unset: never).
    std::optional<Clock::TimePoint> noDataFrom;
    std::optional<Clock::TimePoint> noDataUntil;
    // Within [silentFrom, silentUntil) the adapter takes nothing it hears and nothing it sends
    // reaches the computer: a Bluetooth link re-pairing, a clone busy with itself. A request in
    // hand is lost with its prompt; afterwards the adapter waits for input as at its prompt.
    std::optional<Clock::TimePoint> silentFrom;
    std::optional<Clock::TimePoint> silentUntil;

    Clock::Duration resetTime = std::chrono::milliseconds{800};  // ATZ until the version text
    // How long the protocol search takes; unset: 1.5 s to a CAN car, 4.5 s to a K-line car.
    std::optional<Clock::Duration> searchTime;
    DriveCycle::Params drive;
    // The car's unit reports the speed rounded to the nearest km/h instead of truncated.
    bool roundsSpeed = false;
    // How old the speed is that the car's unit reports (see UnitValueAge).
    UnitValueAge valueAge;
    // A Bluetooth link that holds answers up now and then (its radio retries, the phone's or
    // the computer's stack buffering): the answer to speed request n (1 = the first) reaches
    // the computer this much later than the adapter sent it; the unit took its value on time.
    // Users' logs over Bluetooth show 5 to 13 answers a second where a cable gives steady
    // ones (brendan-w/python-OBD#28). Unset: never held up.
    std::function<Clock::Duration(int speedRequest)> holdUp;
    // Once in each run of the drive cycle the car's unit reports a speed it did not measure.
    SpeedGlitch glitch = SpeedGlitch::none;
    // A speed request whose answer would carry this speed (km/h) is answered NO DATA instead
    // when this says so (lost answers near a speed); unset: never.
    std::function<bool(int kmh)> noDataAt;
};

// An ELM327-type adapter with a car behind it, in process, at the transport layer: it receives
// the computer's bytes (at the open rate, one byte every 10 bit times) and answers with bytes,
// with the delays of a real adapter and car: the command dialogue, the protocol search
// ("SEARCHING..."), the units' answer times, the answer count ("010D1" returns after the first
// answer, otherwise the adapter waits out its timer), echo, linefeeds, spaces and headers as
// set. Behind it the simulated car's drive cycle, from the moment the adapter found the car's
// protocol; the answers carry the speed truncated to whole km/h at the moment the unit
// answers, as SimulatedCar does.
//
// It reads the shared clock and has no thread; waitForInput() sleeps the clock until the next
// byte arrives. The clock must outlive it. Not thread-safe.
class SimulatedElm327 final : public SerialPort, public CarGroundTruth {
public:
    explicit SimulatedElm327(Clock& clock, Elm327Profile profile = {});

    OpenResult open(const std::string& name, int baudRate) override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void setLineLow(bool) override {}  // no K-line levels through an adapter
    void writeByte(std::uint8_t byte) override;
    int inputAvailable() override;
    std::uint8_t readByte() override;
    void clearInput() override;
    void waitForInput(Clock::TimePoint deadline) override;
    bool lineLost() const override;
    bool setBaudRate(int baudRate) override;
    bool hasBaudRate() const override { return m_profile.hasRate; }
    // A transport without a rate stands for a Wi-Fi adapter's TCP connection, which the adapter
    // may close and the computer make anew.
    bool canReconnect() const override { return !m_profile.hasRate; }

    // --- Ground truth and what the computer did -------------------------------------------

    // The moment the adapter found the car's protocol: the drive cycle's start.
    std::optional<Clock::TimePoint> linkUpTime() override { return m_linkUp; }
    double speedAt(Clock::TimePoint t) override { return modelSpeed(t); }
    std::vector<RunTruth> runsUntil(Clock::TimePoint until) override;
    const DriveCycle& driveCycle() const override { return m_cycle; }
    // Every command line the adapter received, in order (an empty line too), over every
    // connection made anew after the adapter closed one.
    const std::vector<std::string>& commands() const { return m_commands; }
    // Bytes that reached the adapter while it was still busy with a command (before its
    // prompt was out): a careful computer sends none.
    int bytesBeforePrompt() const { return m_bytesBeforePrompt; }

private:
    enum class Busy { idle, setting, request };

    // The settings the adapter starts with at power-up and after ATZ.
    void resetSettings();
    void execute(const std::string& line, Clock::TimePoint at);
    void executeAt(const std::string& command, Clock::TimePoint at);
    void executeRequest(const std::string& command, Clock::TimePoint at);
    std::string frameText(const std::string& unit, const std::vector<std::uint8_t>& data) const;
    void transmit(const std::string& text, Clock::TimePoint at);
    void transmitPrompt(Clock::TimePoint at);
    void transmitAnswerLine(const std::string& text, Clock::TimePoint at);
    bool lostAt(Clock::TimePoint t) const;
    bool silentAt(Clock::TimePoint t) const;
    // The car's exact speed behind the adapter (0 before it found the protocol).
    double modelSpeed(Clock::TimePoint t) const;
    // The whole km/h the unit reports when it answers at t: truncated, or rounded, of the
    // speed at the moment its value is from (see UnitValueAge).
    int reportedSpeed(Clock::TimePoint t) const;

    Clock& m_clock;
    Elm327Profile m_profile;
    DriveCycle m_cycle;
    SpeedGlitches m_glitches;  // made afresh by every open()
    bool m_open = false;
    int m_hostRate = 38400;
    int m_rate = 38400;  // the adapter's own rate now
    bool m_firstLineDone = false;
    Clock::TimePoint m_openedAt{};

    // The adapter's settings.
    bool m_echo = true;
    bool m_linefeeds = false;
    bool m_spaces = true;
    bool m_headers = false;
    bool m_adaptive = true;
    int m_timeoutUnits = 0x32;                 // ATST, 4 ms each
    std::optional<Clock::TimePoint> m_linkUp;  // the car's start: when the bus was first found
    bool m_protocolFound = false;              // the adapter knows the car's protocol now
    bool m_sessionLost = false;                // the K-line unit waits to be woken again
    bool m_closedByAdapter = false;            // the Wi-Fi adapter closed the connection
    bool m_quietRestartDone = false;

    std::string m_line;         // the command being received
    std::string m_lastCommand;  // what an empty line repeats
    Busy m_busy = Busy::idle;
    Clock::TimePoint m_busyUntil{};                               // when the prompt is out
    std::deque<std::pair<Clock::TimePoint, std::uint8_t>> m_out;  // to the computer
    Clock::TimePoint m_outFree{};

    std::vector<std::string> m_commands;
    int m_bytesBeforePrompt = 0;
    int m_speedRequests = 0;
    int m_countedRequests = 0;
};

}  // namespace quarvel
