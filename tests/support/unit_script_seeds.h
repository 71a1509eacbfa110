#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simcar/ecu_scenario.h"
#include "unit_script.h"

namespace quarvel::test {

// How long a seed drives and what the user does meanwhile.
struct SeedShape {
    int passes = 110;               // speed answers after the supported-PID answer
    bool resetAfterFinish = false;  // Reset click while the car stands after each run
    bool disconnectAtEnd = true;    // Disconnect click with the last answer; else the unit
                                    // falls silent there (or the cable is pulled)
    bool cablePulledAtEnd = false;
    std::uint32_t tickOffset = 0;
    std::string decimalSeparator = ".";
};

// The simulated car's scenario as a UnitScript: the bytes its unit would send at each turn of
// a connection, with the unit's W1/W2/W4/P1/P2 timing, the drive cycle's speeds at the
// polling pace (one pass about every 197 ms), a second unit's answers, line noise on the
// unit's bytes (seeded as the scenario says), a unit's false speeds (EcuScenario::glitch)
// and spoilt keybytes, and a cable without echo. The replies follow the tester's path through
// the initialisation: a 5-baud answer it refuses leads to the fast initialisation, a keybyte
// pair it does not know ends that try, and a failed try is followed by a second one.
UnitScript scriptFromScenario(const EcuScenario& scenario, const SeedShape& shape = {});

// What an ELM327 adapter says at each turn of a connection through the ELM327 link, and the
// car behind it.
struct Elm327SeedShape {
    enum class Car {
        can,        // CAN 11-bit, the engine unit 7E8
        canTwo,     // CAN 11-bit, 7E8 and 7E9
        can29,      // CAN 29-bit, 18DAF110, padded with 55
        kline,      // ISO 9141-2, a checksum per answer
        kwp,        // ISO 14230-4 fast, shown without its check byte
        j1850,      // SAE J1850 VPW, a CRC per answer
        can29Slow,  // CAN 29-bit at 250 kbit/s (protocol 9), 18DAF110
        userCan29,  // user CAN 29-bit (protocol C), 18DAF110
    };
    Car car = Car::can;
    bool rateSearch = false;    // on a serial port: the link first probes the rate
    bool clone = false;         // echoes every command, "?" to ATAT1 and ATST
    bool padded = false;        // CAN frames shown whole with their padding, as genuine chips do
    bool countRefused = false;  // old firmware: "?" to the first counted request
    bool nuls = false;          // NUL bytes before the banner and in front of answers
    bool searchAgain = false;   // the bus lost and searched again once mid-run
    std::string searchFault;    // the answer to the protocol search instead, e.g.
                                // "UNABLE TO CONNECT"
    SpeedGlitch glitch = SpeedGlitch::none;  // the car's unit reports a false speed once a run
    bool countRefusedNoData = false;         // a clone: NO DATA to the counted requests
    std::string adapterError;                // this line in place of every 25th speed answer
    // The adapter restarts once mid-run, printing this ("ELM327 v1.5", "LV RESET"), and
    // answers the whole set-up again.
    std::string restartLine;
    // A K-line unit drops its session once mid-run: NO DATA, then the adapter wakes it again
    // (showing "BUS INIT: " and its dots when wakeDots).
    bool sessionLost = false;
    bool wakeDots = false;
};

// An ELM327 transcript as a UnitScript: the adapter's answers to the link's dialogue (the
// first line, which probes the rate on a serial port, ATZ with its version, the settings, the
// protocol search, ATDPN, the first speed request), the supported-PID answer, then speed answers of
// the drive cycle (standing 1 s, then its first run, sampled every 100 ms) until 100 km/h and ten
// more, with the user's Disconnect on the last. Short enough for the fuzzer's input limit.
UnitScript elm327Script(const Elm327SeedShape& shape);

struct NamedScript {
    std::string name;
    UnitScript script;
};

// The seed corpus of the link fuzzer: one script per scenario of the simulated car.
std::vector<NamedScript> seedScripts();

}  // namespace quarvel::test
