#pragma once

#include <string>

#include "kline/protocol_log.h"
#include "kline/rscomdec.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/message_boxes.h"

namespace quarvel {

// The K-line protocol layer found by the initialisation.
namespace protocol {
constexpr int kNone = 0;
constexpr int kIso9141 = 1;
constexpr int kKwp2000FiveBaud = 128;
// Any other value: KWP2000 found by the fast initialisation; the value is the format byte of
// the unit's StartCommunication answer.
}  // namespace protocol

// The lower layer of the K-line link: waits that keep the window alive, byte reception, and
// the wake-up of the engine control unit (ISO 9141-2 5-baud, then ISO 14230 fast init).
//
// Errors: a fault that ends the connection throws LinkError with the text the user must see;
// finding the port closed by the user throws ConnectionClosed. Nothing is caught here.
//
// All references must outlive the link. Everything runs on the window's thread.
class KLineLink {
public:
    KLineLink(RSCOMdec& port, Clock& clock, EventPump& events, MessageBoxes& boxes,
              ProtocolLog& log);

    // What a wait does when it finds that the user closed the port while it handled events.
    enum class OnClose {
        abandon,  // throw ConnectionClosed at once: the attempt in hand is over
        finish,   // wait out the time and return: the caller finishes what it is doing
    };

    // Waits at least ms milliseconds, handling the window's pending events throughout (at
    // least every 5 ms, and once more right before returning; WaitMs(0) handles them once).
    // Sleeps between passes: it keeps no processor busy. Throws LinkError("No
    // high-resolution performance counter") when the clock cannot time milliseconds.
    void WaitMs(int ms, OnClose onClose = OnClose::abandon);

    // The next received byte, 0..255 (-1 when the byte vanished between two looks). Gives up
    // after 100,001 empty polls in a row, about one second, and at once when the device has
    // gone away: LinkError("No Signal"). On a port the user closed: ConnectionClosed.
    // Handles no window events.
    int ReceiveByte();

    // Wakes the unit: the address 0x33 at 5 baud; without a usable answer, the fast
    // initialisation with StartCommunication. Sets Protocol() (0 when nothing answered) and
    // writes the unit's bytes to the protocol log. Needs the port open.
    void InitKLine();

    int Protocol() const { return m_protocol; }
    void SetProtocol(int value) { m_protocol = value; }

    RSCOMdec& Port() { return m_port; }

private:
    void fiveBaudInit();  // address 0x33 at 5 baud, keybytes judged, acknowledgement
    void fastInit();      // wake-up pattern and StartCommunication
    void logByte(int value);

    RSCOMdec& m_port;
    Clock& m_clock;
    EventPump& m_events;
    MessageBoxes& m_boxes;
    ProtocolLog& m_log;
    int m_protocol = protocol::kNone;
};

}  // namespace quarvel
