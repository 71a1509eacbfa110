#pragma once

#include <chrono>
#include <cstdint>

namespace quarvel::timing {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// ISO 9141-2 5-baud initialisation, as the tester drives it.
constexpr milliseconds kW0Idle{650};       // line held idle high before the address byte
constexpr milliseconds kFiveBaudBit{200};  // one bit of the address byte at 5 baud
constexpr milliseconds kW1Max{300};        // the unit may send its sync byte this late
constexpr milliseconds kW4{30};            // pause before the inverted keybyte 2 (25..50 ms)

// ISO 14230-2 fast initialisation.
constexpr milliseconds kW5Idle{400};         // idle before the wake-up pattern (at least 300 ms)
constexpr milliseconds kTiniL{25};           // wake-up pattern: low
constexpr milliseconds kTiniH{25};           // wake-up pattern: high (TWUP = 50 ms)
constexpr milliseconds kFastAnswerWait{50};  // before looking for the StartCommunication answer
constexpr milliseconds kInitEnd{50};         // every path of the initialisation ends with this

// Requests.
constexpr milliseconds kRequestPause{140};  // after every answer (P3): sets the polling pace

// Receiving: a byte that has not come after more than kReceivePollLimit empty polls in a row
// is not coming. Polls are counted in slots of kReceivePollInterval, so the limit amounts to
// about one second on any machine. Between two polls the link sleeps until a byte arrives, or
// at most kReceiveWaitSlice: the slots slept through count as empty polls.
constexpr int kReceivePollLimit = 100'000;
constexpr microseconds kReceivePollInterval{10};
constexpr microseconds kReceiveWaitSlice{1000};

// While waiting, the window's events are handled at least this often.
constexpr milliseconds kEventSlice{5};

}  // namespace quarvel::timing
