#pragma once

#include <signal.h>

#include <cstdio>

#include "pseudo_terminal.h"

namespace quarvel::test {

// What the helpers that play a unit on a pseudo-terminal share: they print the slave's path on
// the first line of their output (the script that runs Wine maps a COM port to it) and serve
// until they are terminated (SIGTERM, or Ctrl+C by hand).

inline volatile sig_atomic_t g_servingStopped = 0;

// Announces the pair and has SIGTERM and SIGINT end the serving; false (having said why on
// stderr) when the pair could not be set up.
inline bool startServing(const PseudoTerminal& pty) {
    if (!pty.error().empty()) {
        std::fprintf(stderr, "pseudo-terminal: %s\n", pty.error().c_str());
        return false;
    }
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    struct sigaction action {};
    action.sa_handler = [](int) { g_servingStopped = 1; };
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

inline bool servingStopped() {
    return g_servingStopped != 0;
}

}  // namespace quarvel::test
