#pragma once

#include <cstdint>

#include "simcar/ecu_scenario.h"

namespace quarvel {

// The frames a simulated unit sends, built in one place for the car and for the scripts that
// replay its scenarios.

// The bytes followed by their checksum: their sum, mod 256.
EcuScenario::Bytes withChecksum(EcuScenario::Bytes bytes);

// A positive mode 01 answer from the unit at unitAddress: ISO 9141-2 48 6B <unit> 41 <pid>
// <data> <checksum>, or ISO 14230-4 with the length in the format byte,
// 80+L F1 <unit> 41 <pid> <data> <checksum>.
EcuScenario::Bytes mode01Answer(bool kwp2000, std::uint8_t unitAddress, std::uint8_t pid,
                                const EcuScenario::Bytes& data);

}  // namespace quarvel
