#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/request_pump.h"
#include "transport/rscomdec.h"

namespace quarvel {

// The waits every link is written with: until a moment while the user's requests are taken,
// until a byte is waiting, and the two ways a wait ends a connection. A port the user closed
// (Disconnect, or closing the window, taken inside a wait) throws ConnectionClosed; a line
// that went dead under the open port (a pulled USB cable, a dropped Wi-Fi connection) throws
// LinkError with NoSignal(): "No Signal", the link's hint about the cause when it has one, and
// the port's own reason when it gives one.
//
// The user's requests (see RequestPump) are taken at least every kRequestSlice while a wait
// takes them, so that a Disconnect or a Reset takes effect between two bytes. Between two looks
// the waits sleep on the clock or on the port (which wakes them at once when a byte arrives):
// they keep no processor busy.
//
// The port, clock and request pump must outlive the object. Everything runs on the
// connection's thread.
class LinkWaits {
public:
    // About one frame of the screen: a click never waits longer than that to take effect, and
    // a shorter slice would only wake the processor more often (the K-line's pause of 140 ms
    // between two requests is most of every polling pass).
    static constexpr std::chrono::milliseconds kRequestSlice{20};

    // A second line for "No Signal" that says what the link makes of the silence (empty:
    // nothing to add). Asked only when the line is given up.
    using NoSignalHint = std::function<std::string()>;

    // What a wait does when it finds that the user closed the port while it handled events.
    enum class OnClose {
        abandon,  // throw ConnectionClosed at once: the attempt in hand is over
        finish,   // wait out the time and return: the caller finishes what it is doing
        stop,     // return at once: the caller finishes what it is doing without waiting
    };

    LinkWaits(RSCOMdec& port, Clock& clock, RequestPump& events, NoSignalHint hint = {});

    // Waits until the deadline, taking the user's requests at every pass and once more
    // right before returning (a deadline already past handles them once). Throws
    // LinkError("No high-resolution performance counter") when the clock cannot time
    // milliseconds.
    void Until(Clock::TimePoint deadline, OnClose onClose = OnClose::abandon);

    // Like Until, but returns true as soon as a received byte is waiting; false at the
    // deadline. Throws ConnectionClosed or LinkError(NoSignal()) as described above.
    bool ForByteUntil(Clock::TimePoint deadline);

    // Without handling events: true as soon as a byte is waiting, false at the deadline.
    bool QuietlyForByteUntil(Clock::TimePoint deadline);

    // Handles the window's pending events now.
    void TakeRequests();
    // Handles them when kRequestSlice has passed since they were last handled, or since
    // StartRequestSlice; then throws ConnectionClosed when the user closed the port meanwhile.
    void TakeRequestsWhenDue();
    void StartRequestSlice();
    // Sleeps until a byte arrives, the deadline passes, or a look for requests is due.
    void SleepForInput(Clock::TimePoint deadline);

    // Throws ConnectionClosed when the user has closed the port.
    void ThrowIfClosed() const;
    // Also throws LinkError(NoSignal()) when the line is lost under the open port.
    void ThrowIfClosedOrLost() const;

    // "No Signal", the hint's line and the port's reason, each on a line of its own.
    std::string NoSignal() const;

private:
    RSCOMdec& m_port;
    Clock& m_clock;
    RequestPump& m_events;
    NoSignalHint m_hint;
    Clock::TimePoint m_lastPump{};
};

}  // namespace quarvel
