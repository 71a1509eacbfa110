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

struct NamedScript {
    std::string name;
    UnitScript script;
};

// The seed corpus of the link fuzzer: one script per scenario of the simulated car.
std::vector<NamedScript> seedScripts();

}  // namespace quarvel::test
