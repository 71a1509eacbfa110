#pragma once

#include <chrono>
#include <cstdint>

namespace quarvel::timing {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// One byte on the K-line at 10400 baud: start bit, 8 data bits, stop bit (961.5 us).
constexpr microseconds kByteTime{962};

// How much later than the unit's own timing an answer may reach the program. A USB adapter
// hands received bytes on when its latency timer runs out (16 ms on an FTDI chip unless low
// latency is granted), in a 1 ms USB frame, and our line change or byte left in a 1 ms frame
// of its own; 2 ms more cover the scheduler waking the program: 20 ms. Two byte times on top:
// the ISO windows limit when the unit's byte starts, the program sees it when it has ended,
// and a UART may hold a lone byte for about one more character time before handing it on.
constexpr milliseconds kAdapterLatency{20};
constexpr microseconds kAnswerAllowance = 2 * kByteTime + kAdapterLatency;

// ISO 9141-2 5-baud initialisation, as the tester drives it.
constexpr milliseconds kW0Idle{650};       // line held idle high before the address byte
constexpr milliseconds kFiveBaudBit{200};  // one bit of the address byte at 5 baud
constexpr milliseconds kW1Max{300};        // stop bit end -> sync byte start, at the latest
constexpr milliseconds kW2Max{20};         // sync byte end -> keybyte 1 start, at the latest
constexpr milliseconds kW3Max{20};         // keybyte 1 end -> keybyte 2 start, at the latest
// Keybyte 2 -> the tester's inverted keybyte 2: 25..50 ms. The pause is counted from the
// moment the program has keybyte 2, which an adapter delivers up to its latency late, so it
// stays near the short end: 2 ms above W4 min, and 23 ms for latency and a late wake-up.
constexpr milliseconds kW4Min{25};
constexpr milliseconds kW4Max{50};
constexpr milliseconds kW4{27};
static_assert(kW4 > kW4Min && kW4 + kAdapterLatency < kW4Max);
// The unit's inverted address follows the tester's acknowledgement within W4 (25..50 ms); one
// that has not come after W4 max twice over and the allowance is not coming: the unit did not
// take the acknowledgement.
constexpr milliseconds kInvertedAddressLimit = 2 * kW4Max + kAdapterLatency;

// ISO 14230-2 fast initialisation. The wake-up pattern is timed from its falling edge, by the
// clock: TiniL = 25 +- 1 ms low, then high until TWUP = 50 +- 1 ms, when StartCommunication
// begins. A wait may end late but never early, so both aim half a millisecond above the
// shortest time allowed and leave 1.5 ms for a late wake-up.
constexpr milliseconds kW5Idle{400};  // idle before the wake-up pattern (at least 300 ms)
constexpr microseconds kTiniL{24'500};
constexpr microseconds kTwup{49'500};
// After the StartCommunication answer's keybytes: the pause before its checksum (and anything
// after it) is dropped.
constexpr milliseconds kStartCommTail{50};
constexpr milliseconds kInitEnd{50};  // every path of the initialisation ends with this
// A wake-up that failed (keybytes spoilt by noise, no answer) is tried once more, after the
// line has been idle for W5 (ISO 9141-2 and ISO 14230-2: at least 300 ms before a new address
// or wake-up pattern; a unit that sent its keybytes has given up on our acknowledgement by
// then, after W4 max). The idle only needs to be long enough: 100 ms above the minimum.
constexpr milliseconds kW5Min{300};
constexpr milliseconds kRetryIdle{400};
static_assert(kRetryIdle > kW5Min);
// Three tries: line noise that spoils a keybyte or the acknowledgement in two wake-ups in a
// row is rare but not unheard of (about one connection in a thousand at a bit-error rate of
// 1e-3), and a try costs only some 3.5 s.
constexpr int kInitAttempts = 3;

// Requests. P4 is the tester's inter-byte time, from the end of one byte on the line to the
// start of the next: 5..20 ms. Each byte is written kP4 after the previous one has gone out,
// by the clock and whatever the adapter's latency (the echoes are checked as they come). The
// 2 ms above P4 min absorb the USB frame a byte waits for; a late wake-up only lengthens the
// gap, towards a P4 max that is 13 ms away.
constexpr milliseconds kP4Min{5};
constexpr milliseconds kP4Max{20};
constexpr milliseconds kP4{7};
static_assert(kP4 > kP4Min && kP4 < kP4Max);
// P2: the unit answers 25..50 ms after the request (ISO 9141-2 and ISO 14230-4 normal timing).
constexpr milliseconds kP2Max{50};
// P1: the unit's bytes of one answer follow each other within 0..20 ms.
constexpr milliseconds kP1Max{20};
// A unit that ignores a request (a byte spoilt by noise fails the checksum, and ISO 9141-2 and
// ISO 14230-2 units then stay silent) is given up on when its answer has not begun P2 max after
// the request, with as much again for a unit that answers late and the allowance for the
// adapter: the request then costs one reading, and the next one goes out P3 min after the
// unit's last byte, as ISO 14230-2 lets a tester repeat a request that got no answer within
// P2 max. An answer that breaks off (a byte lost to noise) is given up on P1 max after its last
// byte, with the same allowance and margin. An answer later than these arrives during the
// pause after the request and is dropped.
constexpr milliseconds kAnswerStartLimit = 2 * kP2Max + kAdapterLatency;
constexpr milliseconds kAnswerByteLimit = 2 * kP1Max + kAdapterLatency;
// P3: the unit's last byte -> the tester's next request: 55 ms .. 5 s. Every request goes out
// at least kP3Min + kP3Margin after the last byte the program heard from the unit; after
// P3 max without a request the unit ends its session.
constexpr milliseconds kP3Min{55};
constexpr milliseconds kP3Margin{5};
constexpr milliseconds kP3Max{5000};
// A request this long after the unit's last sound answer could reach a unit that has already
// ended its session (P3 max, less half a second for a unit whose timer runs fast and for the
// adapter): the unit is woken again first. This is also how long the link bears a unit that
// ignores requests or answers only garbage before it wakes it again; only a failed wake-up
// ends the connection ("No Signal"). A real stall (ignition off, a unit that restarts)
// outlasts it; noise, a busy unit or one ignored request never does.
constexpr milliseconds kSessionExpiry = kP3Max - milliseconds{500};
constexpr milliseconds kRequestPause{140};  // after every answer: sets the polling pace

// A cable whose driver only imitates a break (some CH340/CH341 chips: a fixed break of about
// 196 ms whatever was asked) makes the program sleep in the release until about 239 ms after
// the break was set. A driver that really holds the line releases it in a millisecond or two;
// a release that takes longer than this gives the imitation away.
constexpr milliseconds kBreakReleaseLimit{25};

// Receiving: a byte that has not come after more than kReceivePollLimit empty polls in a row
// is not coming. Polls are counted in slots of kReceivePollInterval, so the limit amounts to
// about one second on any machine. Between two polls the link sleeps until a byte arrives:
// the slots slept through count as empty polls.
constexpr int kReceivePollLimit = 100'000;
constexpr microseconds kReceivePollInterval{10};

}  // namespace quarvel::timing
