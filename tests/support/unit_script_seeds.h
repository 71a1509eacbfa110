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
// unit's bytes (seeded as the scenario says), and a cable without echo. The replies follow
// the tester's path through the initialisation: a 5-baud answer it refuses leads to the fast
// initialisation, a keybyte pair it does not know ends there.
UnitScript scriptFromScenario(const EcuScenario& scenario, const SeedShape& shape = {});

// What an ELM327 adapter says at each turn of a connection through the ELM327 link, and the
// car behind it.
struct Elm327SeedShape {
    enum class Car { can, canTwo, kline };
    Car car = Car::can;
    bool rateSearch = false;  // on a serial port: the link first probes the rate
    bool clone = false;       // echoes every command, "?" to ATAT1 and ATST
    std::string searchFault;  // the answer to the protocol search instead, e.g.
                              // "UNABLE TO CONNECT"
};

// An ELM327 transcript as a UnitScript: the adapter's answers to the link's dialogue (rate
// probe, ATZ with its version, the settings, the protocol search, ATDPN, the first speed
// request), the supported-PID answer, then speed answers of the drive cycle (standing 1 s,
// then its first run, sampled every 100 ms) until 100 km/h and ten more, with the user's
// Disconnect on the last. Short enough for the fuzzer's input limit.
UnitScript elm327Script(const Elm327SeedShape& shape);

struct NamedScript {
    std::string name;
    UnitScript script;
};

// The seed corpus of the link fuzzer: one script per scenario of the simulated car.
std::vector<NamedScript> seedScripts();

}  // namespace quarvel::test
