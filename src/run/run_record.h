#pragma once

#include <optional>
#include <string>

#include "run/run_facts.h"
#include "run/slip.h"

namespace quarvel {

// One kept run as the runs index lists it. What is not known (a run listed from its file
// alone) is empty or unset, and the index writes it as "unknown".
struct RunRecord {
    std::string finished;  // the finish's local date and time, "2026-12-17 14:05:09"
    std::string link;      // the adapter chosen: "K-line cable", "ELM327"
    std::string port;      // the port named in the selector: "ttyUSB0", "Demo"
    RunKind kind = RunKind::unknown;
    // How it ended; a run listed before runs were kept short, or from a run file without an
    // end line, finished.
    RunEnd end = RunEnd::finished;
    std::optional<double> shownSeconds;  // the readout's time, to a tenth; none for a short run
    std::optional<PreciseTime> to100;    // 1 km/h -> passed 100 km/h
    std::optional<PreciseTime> to60mph;  // 1 km/h -> passed 60 mph (96.56 km/h)
    std::optional<int> topKmh;           // the highest speed read
    std::string file;                    // the run file's name in the runs folder
    std::optional<Slip> slip;            // once the run is over
    // The slip settings the run was measured with (those in force at its start): every figure
    // of its line is at them. None for a run kept before they were (taken as no correction and
    // no rollout, and said to be unknown where shown).
    std::optional<SlipSettings> settings;
    // Not in the index: the run file could not be read as a run (damaged, or unreadable).
    bool readable = true;
};

}  // namespace quarvel
