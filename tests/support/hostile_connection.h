#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "unit_script.h"

namespace quarvel::test {

// One whole connection, Connect to its end, against a unit that plays a UnitScript: the real
// RunMeasurement on a VirtualClock, with a recording window, saving into a fresh temporary
// directory, and the user's Disconnect click at kScriptedDisconnect. Every rule that must hold
// whatever the unit sends is checked while the connection runs and after it; what broke one
// is listed in violations.
//
// Checked throughout (at every call on the port, the window and the event pump):
// - SampleCount lies within 0 .. kSampleCapacity - 1, so nothing is ever written past
//   Samples; a stopped clock implies a started one;
// - every speed shown is a whole number 0..255, every curve point lies on the chart, the
//   supported-PID line and the protocol log lines have their form;
// - each time a run finishes, the time shown is the time between its start and stop ticks,
//   and the file saved for it (with AutoSave) is whole: the header, CR LF after every line,
//   one line per curve point drawn (and at its place), times that never decrease, a first
//   speed above 0, speeds below 100 up to the finish line of 100 or more, which holds the
//   time between start and stop.
// Checked after RunMeasurement has returned:
// - the connection ended within kConnectionBound of virtual time;
// - the port is closed and the window shows its Disconnected look;
// - only the link's own messages were shown, each titled "Error";
// - the directory holds nothing but the measured values file: no temporary file is left.
struct HostileConnectionResult {
    std::vector<std::string> violations;
    Clock::Duration lasted{};  // virtual time from Connect until RunMeasurement returned
    int protocol = 0;          // as the initialisation left it
    std::vector<std::pair<std::string, std::string>> messages;  // (title, text) shown
    std::vector<std::string> timesShown;                        // one per finished run
    int filesChecked = 0;  // finished runs whose saved file was checked
    std::string pidLine;
    std::size_t repliesTaken = 0;
};

// When the user clicks Disconnect, and how long a connection may take at most: the click is
// handled in the next wait, which every request reaches after at most kMaxBytesPerPass reads
// of up to one ReceiveByte limit (about a second) each: 6 echoes and the longest answer a
// length byte can announce (a KWP2000 header of four bytes, 255 bytes and the checksum).
constexpr std::chrono::seconds kScriptedDisconnect{120};
constexpr int kMaxBytesPerPass = 6 + 4 + 255 + 1;
constexpr std::chrono::seconds kConnectionBound{kScriptedDisconnect.count() + kMaxBytesPerPass + 5};

HostileConnectionResult runHostileConnection(const UnitScript& script);

}  // namespace quarvel::test
