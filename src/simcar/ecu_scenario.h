#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "simcar/drive_cycle.h"
#include "simcar/speed_glitch.h"
#include "simcar/unit_value_age.h"

namespace quarvel {

// How the simulated car's engine control unit, its cable and the car behave. The defaults
// are a conforming ISO 9141-2 unit (keybytes 08 08) on a clean cable that echoes, in a car
// that drives the DriveCycle. The named constructors below give the common other units.
//
// Times follow the ISO 9141-2 / ISO 14230-2 names: W1 stop bit end -> sync byte start,
// W2 sync end -> keybyte 1 start, W3 keybyte 1 end -> keybyte 2 start, W4 between the
// tester's inverted keybyte 2 and the unit's inverted address, P1 the unit's inter-byte gap,
// P2 request end -> answer start, P3 answer end -> next request (the unit gives up after
// P3max).
struct EcuScenario {
    using Bytes = std::vector<std::uint8_t>;

    // --- Wake-up -------------------------------------------------------------------------

    // The unit answers the 5-baud address 0x33 with these bytes: sync byte and keybytes.
    // Fewer than three bytes make a unit that stops short (it then expects no
    // acknowledgement); the last byte sent counts as keybyte 2.
    bool answersFiveBaud = true;
    Bytes fiveBaudAnswer{0x55, 0x08, 0x08};
    std::chrono::microseconds w1{60'000};  // ISO: 20..300 ms
    std::chrono::microseconds w2{15'000};  // ISO: 5..20 ms
    std::chrono::microseconds w3{15'000};  // ISO: 0..20 ms
    // The tester's inverted keybyte 2 is taken when it starts this long after keybyte 2
    // ended (ISO asks 25..50 ms; the unit is a little tolerant).
    std::chrono::microseconds w4AcceptMin{20'000};
    std::chrono::microseconds w4AcceptMax{60'000};
    std::chrono::microseconds w4{30'000};  // the tester's byte end -> inverted address start
    std::uint8_t invertedAddress = 0xCC;

    // The unit answers the fast initialisation (25 ms low after at least 300 ms idle, then
    // StartCommunication C1 33 F1 81 66) with these bytes; the checksum is appended.
    bool answersFastInit = false;
    Bytes fastInitAnswer{0x83, 0xF1, 0x10, 0xC1, 0xE9, 0x8F};

    // The first this many wake-up answers (the 5-baud keybytes, or the answer to
    // StartCommunication) reach the tester with the lowest bit of keybyte 1 flipped, as line
    // noise spoils one now and then: 08 08 arrives as 09 08, E9 8F as E8 8F. The unit itself
    // meant them right and waits for the acknowledgement of what it sent.
    int wakeUpsSpoilt = 0;
    // The first this many acknowledgements (the tester's inverted keybyte 2) reach the unit
    // spoilt by noise: it does not take them, sends no inverted address and sleeps again.
    int acknowledgementsSpoilt = 0;

    // --- Strictness ----------------------------------------------------------------------

    // The strictest conforming unit: it ignores a request whose bytes come less than P4 min
    // (5 ms) apart, or that starts less than P3 min (55 ms) after the unit's last byte; it
    // takes the acknowledgement only 25..50 ms after keybyte 2 (W4), the wake-up pattern only
    // with TiniL 25 +- 1 ms after at least 300 ms idle (W5), and StartCommunication only at
    // TWUP 50 +- 1 ms after the pattern began. Every tester timing it sees is recorded with
    // the window it was checked against (SimulatedCar::testerTimings()). Off, the unit is
    // as tolerant as many real ones: W4 by w4AcceptMin/Max, StartCommunication up to a
    // second after the pattern, no P3 min, no P4 min.
    bool strict = true;

    // --- Requests ------------------------------------------------------------------------

    std::chrono::microseconds p1{2'000};   // between answer bytes, on top of the byte time
    std::chrono::microseconds p2{30'000};  // ISO 9141-2: 25..50 ms
    std::chrono::milliseconds p3Max{5'000};
    // A gap between two of the tester's bytes longer than this ends the frame in hand: the
    // unit forgets it and takes the next byte as the start of a new one. P4 max (20 ms) for
    // the conforming unit; a typical car waits longer for a late byte.
    std::chrono::milliseconds frameGapLimit{20};
    Bytes supportedPids{0xBE, 0x1F, 0xA8, 0x13};  // the answer to PID 0x00

    // Replaces the unit's answer to a sound request: gets the request frame and the answer
    // the unit would send (checksum included) and returns the bytes to send instead (empty:
    // no answer at all). For tests of answers with a wrong header, mode, PID or checksum.
    using AnswerHook = std::function<Bytes(const Bytes& request, const Bytes& answer)>;
    AnswerHook answerHook;

    // Requests the unit ignores although they reached it sound: every ignoresOneIn-th mode 01
    // request (0: none), and every one that ends within [ignoresFrom, ignoresUntil). A real unit
    // stays silent to a request it did not take (a byte spoilt on its way in, a checksum that
    // failed, the unit busy with something else): ISO 9141-2 and ISO 14230-2 give it no way to
    // say so, and leave the tester to ask again once P2 max has passed. Its session runs on
    // from its last answer.
    int ignoresOneIn = 0;
    std::optional<Clock::TimePoint> ignoresFrom;
    std::optional<Clock::TimePoint> ignoresUntil;

    // A second unit on the same line (e.g. a gearbox unit at 0x18) that answers every
    // request the first unit answers, with the same data, starting this long after the
    // first answer ended.
    std::optional<std::uint8_t> secondUnitAddress;
    std::chrono::microseconds secondUnitGap{5'000};

    // --- The car -------------------------------------------------------------------------

    DriveCycle::Params drive;
    // The unit reports the speed rounded to the nearest km/h instead of truncated.
    bool roundsSpeed = false;
    // How old the reported speed is: refreshed by the unit every so often, lagging the car.
    UnitValueAge valueAge;
    // Once in each run of the drive cycle the unit reports a speed it did not measure.
    SpeedGlitch glitch = SpeedGlitch::none;
    // Replaces the drive cycle: the speed in km/h at a moment of the clock. The unit asks it
    // for the moment it starts its answer (P2 after the request) and reports it truncated
    // toward zero and held to 0..255 (NaN counts as 0).
    std::function<double(Clock::TimePoint)> speed;

    // --- The cable -----------------------------------------------------------------------

    // A cable that does not hear itself gives no echo and picks up no break noise.
    bool echo = true;
    // The USB adapter's latency: every byte (echo, the unit's bytes, break noise) reaches the
    // program rxLatency after it has fully arrived on the line (an FTDI chip's latency timer:
    // 16 ms by default, 1 ms with low latency), and every byte and line change the program
    // sends reaches the line txLatency after the call (the USB frame it waits for).
    std::chrono::microseconds rxLatency{0};
    std::chrono::microseconds txLatency{0};
    // What the cable's driver does with a break (holding the K-line low):
    // - held: the line stays low until released;
    // - refused: the driver answers with an error and the line stays as it was (PL2303 clones
    //   without break support);
    // - imitated: the chip holds the line low for a fixed 196 ms whatever was asked, and the
    //   release sleeps until 239 ms after the break was set (some CH340/CH341 chips).
    enum class Break { held, refused, imitated };
    Break breakSupport = Break::held;
    // Each data bit of every byte the tester receives from the unit, and of every echo, is
    // flipped with this probability, drawn from a std::mt19937_64 seeded with noiseSeed.
    double bitErrorRate = 0.0;
    std::uint64_t noiseSeed = 1;
    // Each data bit of every byte the unit hears from the tester is flipped with this
    // probability (noise at the unit's end of the line; the tester's echo is not touched): a
    // spoilt request fails the unit's checks and goes unanswered.
    double requestBitErrorRate = 0.0;

    // From this moment on the unit is gone: with ignition off it stays silent while the
    // cable still echoes; with the cable pulled nothing arrives at all and the port reports
    // its line lost. Bytes whose transmission would end after the moment never arrive.
    enum class Silence { ignitionOff, cablePulled };
    std::optional<Clock::TimePoint> silentFrom;
    Silence silence = Silence::ignitionOff;

    // --- Common units --------------------------------------------------------------------

    // ISO 9141-2 by 5-baud: sync 0x55 and keybytes kb kb (0x08 or 0x94).
    static EcuScenario iso9141(std::uint8_t keybyte = 0x08);
    // KWP2000 by 5-baud: sync 0x55 and keybytes keybyte1 0x8F (0xE9 or 0xEA).
    static EcuScenario kwp2000FiveBaud(std::uint8_t keybyte1 = 0xE9);
    // KWP2000 by fast initialisation only, answering StartCommunication with the given bytes
    // (checksum appended), e.g. 83 F1 10 C1 E9 8F or 80 F1 10 03 C1 EA 8F.
    static EcuScenario kwp2000FastInit(Bytes answer = {0x83, 0xF1, 0x10, 0xC1, 0xE9, 0x8F});
    // A car whose unit answers nothing at all (the cable still echoes).
    static EcuScenario silentUnit();
    // The program's Demo car: ISO 9141-2, as tolerant as a typical car of a tester that is
    // late (a busy machine): not strict, and a request byte up to 100 ms late still belongs
    // to its frame. A new request comes at least the tester's 140 ms pause after the last
    // answer, so it still starts a frame of its own.
    static EcuScenario demo();

    // Whether the unit speaks KWP2000 (ISO 14230-4 frames) once its link is up; otherwise
    // ISO 9141-2 frames. A unit announces KWP2000 with keybyte 2 0x8F, and a unit woken by
    // the fast initialisation always speaks it.
    bool fiveBaudUnitSpeaksKwp2000() const;
};

}  // namespace quarvel
