#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace quarvel::test {

// What an engine control unit says, and when, in answer to the tester: the script a
// ScriptedUnitPort plays, and the input of the link fuzzer, which plays the car with it.
//
// The tester's side of the line is taken in turns. A turn ends when the tester, having done
// something to the line (written a byte, set a level, dropped its input), next looks for input
// with none of its own echoes still to come: it is then waiting for the unit. Each turn end
// takes the next reply of the script. The reply's bytes start `delay` after the end of the
// tester's last action (the end of its last byte on the wire, or the moment of its last level
// change or input drop) and follow each other `gap` apart on top of the byte time. They go on
// arriving whatever the tester does meanwhile, so a reply may run into the next request.
// When the replies have run out the unit is silent, or the cable is pulled.
struct UnitReply {
    Clock::Duration delay{};
    Clock::Duration gap{};
    std::vector<std::uint8_t> bytes;
    bool clickReset = false;       // the user clicks Reset when this reply is taken
    bool clickDisconnect = false;  // the user clicks Disconnect when this reply is taken
};

struct UnitScript {
    bool echo = true;               // false: a cable that does not hear itself
    bool cablePulledAtEnd = false;  // false: the unit falls silent when the replies run out
    std::uint32_t tickOffset = 0;   // where the machine's tick count stands at Connect
    bool autoSave = true;
    std::string decimalSeparator = ".";
    // The tester is the ELM327 link and the script plays the adapter (every byte it sends,
    // the car's answers in its text form); elm327RateSearch: on a serial port, so that the link
    // searches the rate (the script's port takes every rate).
    bool elm327 = false;
    bool elm327RateSearch = false;
    std::vector<UnitReply> replies;
};

// The byte form of a script, as the fuzzer mutates it. Every sequence of bytes is a script:
//
//   options   1 byte: bit 0 no echo, bit 1 cable pulled at the end, bits 2-3 tick offset
//             (0: 0, 1: 12 s before 2^31, 2: 12 s before the wrap to 0, 3: the next four
//             bytes, big-endian), bit 4 AutoSave off, bit 5 comma as decimal separator,
//             bit 6 (ELM327) a port with a rate to search, bit 7 the ELM327 link
//   replies   until the input ends, each:
//             delay  1 byte: 0..127 -> that many ms; 128..191 -> 128 + 16 (v - 128) ms;
//                    192..255 -> 1200 + 100 (v - 192) ms
//             gap    1 byte: ms
//             count  1 byte: bits 0-5 the number of bytes (63: 63 plus the next byte),
//                    bit 6 Reset click, bit 7 Disconnect click
//             bytes  that many (fewer when the input ends first)
UnitScript parseUnitScript(const std::uint8_t* data, std::size_t size);

// The byte form of a script that the form can express (delays on its grid, gaps in whole
// milliseconds up to 255, at most 318 bytes a reply); throws std::invalid_argument otherwise.
std::vector<std::uint8_t> encodeUnitScript(const UnitScript& script);

// The reply delay the byte form can express that lies nearest to the given one.
Clock::Duration nearestScriptDelay(Clock::Duration delay);

// The tick offsets the options byte names.
constexpr std::uint32_t kTicksBefore2To31 = 0x80000000u - 12'000u;
constexpr std::uint32_t kTicksBeforeWrap = 0u - 12'000u;

}  // namespace quarvel::test
