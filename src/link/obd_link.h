#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace quarvel {

// The data values of one request: every request stores its data bytes here, the speed
// (PID 0x0D) in element 0, the supported-PID mask (PID 0x00) in all four.
using PidValues = std::array<std::int32_t, 4>;

// What ObdLink::Connect() found, in the measurement's terms whichever link found it.
struct LinkUp {
    bool unitAnswered = false;  // a unit answered the wake-up: requests can reach it
    // When none answered: what the user is shown in an "Error" box, in the link's own words
    // (the K-line's "No ISO"); the connection goes on.
    std::string noUnitText;
};

// When the unit took the value of an answer, as closely as the link can tell, on the
// connection's clock: not before the request's last byte left the computer (the unit cannot
// answer what it has not heard), not after the answer's first byte came in.
struct AnswerTiming {
    Clock::TimePoint requestSent{};
    Clock::TimePoint answerBegan{};
};

// What the measurement loop needs from the line to the car, whichever adapter carries it: a
// plain K-line cable (KLineObdLink) or an ELM327 adapter (Elm327Link). One connection is
// Open, Connect, any number of RequestPid, Close.
//
// Errors: a fault that ends the connection throws LinkError with the text the user must see;
// finding the port closed by the user's Disconnect throws ConnectionClosed. The waits inside
// Connect and RequestPid take the user's requests (RequestPid), so a Disconnect or a Reset takes
// effect inside them.
class ObdLink {
public:
    virtual ~ObdLink() = default;

    // Opens the port the user chose. False when it is refused; reason then says why in the
    // user's words (empty when there is nothing to add to "Com-Port blocked").
    virtual bool Open(const std::string& portName, std::string& reason) = 0;

    // Wakes the car's unit through the adapter and says whether one answered. A link that
    // cannot go on without one throws LinkError instead.
    virtual LinkUp Connect() = 0;

    // One OBD-II mode 01 request for pid. A sound answer stores its n data bytes in
    // values[0..n-1] and returns n; an answer lost to the line, or one that fails its checks,
    // stores nothing and returns 0. Each request ends with the link's pause, during which the
    // user's requests are taken; a Disconnect there lets the request return normally.
    virtual int RequestPid(int pid, PidValues& values) = 0;

    // The timing of the last RequestPid that returned a reading; none when the link cannot
    // tell (the measurement then takes the whole request as the span).
    virtual std::optional<AnswerTiming> LastAnswerTiming() const { return std::nullopt; }

    // What the window's status line should say about the connection since the last call, in
    // a few words that fit it in place of "Connected." ("Set up again." after the adapter
    // restarted, "Reconnected."), once; none when nothing happened. The protocol log has the
    // details.
    virtual std::optional<std::string> TakeNotice() { return std::nullopt; }

    // Closes the port; harmless when it is closed already.
    virtual void Close() = 0;
};

}  // namespace quarvel
