#pragma once

#include <chrono>
#include <random>

#include "simcar/simulated_elm327.h"

namespace quarvel::test {

// A simulated ELM327 whose car drives at a random phase and whose unit refreshes the value it
// reports every `refresh` (0: it takes the speed when asked) at a random phase of its own; with
// `heldUp`, 15 % of the answers reach the computer 150..400 ms late (a Bluetooth link). The
// phases are drawn from `random` in that order, so a test's runs repeat.
Elm327Profile ageingUnitProfile(std::mt19937_64& random, std::chrono::milliseconds refresh,
                                bool heldUp);

}  // namespace quarvel::test
