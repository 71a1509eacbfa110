#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "link/link_waits.h"
#include "link/protocol_log.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"
#include "platform/request_pump.h"
#include "transport/rscomdec.h"

namespace quarvel {

// The K-line protocol layer found by the initialisation.
namespace protocol {
constexpr int kNone = 0;
constexpr int kIso9141 = 1;
constexpr int kKwp2000FiveBaud = 128;
// Any other value: KWP2000 found by the fast initialisation; the value is the format byte of
// the unit's StartCommunication answer.
}  // namespace protocol

// The lower layer of the K-line link: waits that keep the window alive, byte reception, the
// wake-up of the engine control unit (ISO 9141-2 5-baud, then ISO 14230 fast init) and the
// timing of the tester's transmissions.
//
// Timing. Every look for an answer of the unit lasts until the ISO maximum plus
// timing::kAnswerAllowance (the adapter's latency and the byte time) and takes the answer as
// soon as it arrives. The tester's bytes go out timing::kP4 apart by the clock, and their
// echoes are checked as they come. Every request goes out at least P3 min (with a margin)
// after the last byte heard from the unit, and a request after P3 max wakes the unit again.
//
// Errors: a fault that ends the connection throws LinkError with the text the user must see;
// finding the port closed by the user throws ConnectionClosed. Nothing is caught here. A
// cable that cannot drive the K-line (its driver refuses the break, or only imitates it) ends
// the initialisation with "No ISO" and a second line that names the cause and the cure; a
// "No Signal" while the cable has not yet given back a byte it sent says so on a second line.
//
// All references must outlive the link. Everything runs on the connection's thread.
class KLineLink {
public:
    KLineLink(RSCOMdec& port, Clock& clock, RequestPump& events, MessageBoxes& boxes,
              ProtocolLog& log);

    // What a wait does when it finds that the user closed the port while it handled events.
    using OnClose = LinkWaits::OnClose;

    // Waits at least ms milliseconds, taking the user's requests throughout (at
    // least every LinkWaits::kRequestSlice, and once more right before returning; WaitMs(0)
    // handles them once).
    // Sleeps between passes: it keeps no processor busy. Throws LinkError("No
    // high-resolution performance counter") when the clock cannot time milliseconds.
    void WaitMs(int ms, OnClose onClose = OnClose::abandon);

    // The next received byte, 0..255 (-1 when the byte vanished between two looks). Gives up
    // after 100,001 empty polls in a row, about one second, and at once when the device has
    // gone away: LinkError("No Signal"). On a port the user closed: ConnectionClosed.
    // Handles no window events.
    int receiveByte();

    // Wakes the unit: the address 0x33 at 5 baud; without a usable answer (nothing, noise, or
    // a sync byte without its keybytes), the fast initialisation with StartCommunication.
    // When neither woke it (no answer, keybytes no OBD unit sends, or no inverted address after
    // the acknowledgement), the whole wake-up is tried again after timing::kRetryIdle, up to
    // timing::kInitAttempts tries; the protocol log shows the tries, parted by "-again-". Only then
    // does a failure count: unknown 5-baud keybytes throw LinkError("Unknown Keybyte"), unknown
    // keybytes to StartCommunication show that box and leave protocol() at 0, as nothing at all
    // does. Sets protocol() and writes the unit's bytes to the protocol log. Needs the port open.
    void InitKLine();

    // The next received byte if it arrives within `limit`; none when it does not (an answer
    // that never began or broke off). Throws ConnectionClosed on a port the user closed and
    // LinkError(NoSignal) when the device has gone away. Handles no window events.
    std::optional<int> receiveWithin(Clock::Duration limit);

    // Sends one request frame to the woken unit. When more than timing::kSessionExpiry has
    // passed since the unit's last sound answer (see noteSoundAnswer), the unit has ended its
    // session or does not hear us: it is woken again first, quietly (the protocol log gets its
    // lines; protocol() may change); when no unit answers that wake-up the connection is over:
    // LinkError("No Signal"), as when the unit has given no sound answer since the last such
    // wake-up either. Then the frame goes out at least P3 min after the unit's last
    // byte, its bytes P4 apart, each echo checked. Returns once every echo is in; the answer is
    // the caller's to read. Handles no window events, except while waking the unit again.
    void sendRequest(std::span<const std::uint8_t> frame);

    // The answer just read was sound: the unit's session is alive.
    void noteSoundAnswer() {
        m_lastAnswer = m_clock.now();
        m_wokenAgain = false;
    }
    // When the unit last gave a sound answer, or was woken; none before the first wake-up.
    std::optional<Clock::TimePoint> lastSoundAnswer() const { return m_lastAnswer; }

    // Drops every received byte not yet read (CLEARBUFFER), noting that the unit may have
    // been talking until now.
    void dropUnreadBytes();

    // The moment the last request frame's last byte was handed to the port.
    Clock::TimePoint lastRequestSent() const { return m_requestSent; }
    Clock::TimePoint now() const { return m_clock.now(); }

    int protocol() const { return m_protocol; }
    void setProtocol(int value) { m_protocol = value; }

    RSCOMdec& port() { return m_port; }

private:
    // Why one wake-up left protocol() at 0: nothing usable came (none), keybytes that no OBD
    // unit sends, or a 5-baud unit that did not take the acknowledgement.
    enum class InitFailure { none, fiveBaudKeybytes, fastKeybytes, noInvertedAddress };
    InitFailure fiveBaudInit();  // address 0x33 at 5 baud, keybytes judged, acknowledgement
    InitFailure fastInit();      // wake-up pattern and StartCommunication
    void logByte(int value);

    // The next byte if it comes before the deadline. Handles no events.
    std::optional<int> receiveBefore(Clock::TimePoint deadline);
    // Sets the K-line level (TXD) and ends the attempt when the cable cannot drive it.
    void driveLine(bool low);
    // Sends the bytes timing::kP4 apart by the clock, checking the echoes as they come.
    void sendPaced(std::span<const std::uint8_t> bytes);
    void takeEcho(std::uint8_t sent, int received, bool& allMatched);
    // The second line of "No Signal" while the cable has not given back what it sent.
    std::string echoHint() const;
    void noteHeard() { m_lastHeard = m_clock.now(); }

    RSCOMdec& m_port;
    Clock& m_clock;
    MessageBoxes& m_boxes;
    ProtocolLog& m_log;
    LinkWaits m_waits;
    int m_protocol = protocol::kNone;

    bool m_lineLow = false;
    // The last moment a byte from the line was read or dropped: the unit may have been
    // talking until then.
    std::optional<Clock::TimePoint> m_lastHeard;
    // The last sound answer of the unit, or the end of its last wake-up.
    std::optional<Clock::TimePoint> m_lastAnswer;
    bool m_wokenAgain = false;  // woken again for silence, and no sound answer since
    // Echoes: confirmed once a whole transmission came back as sent. Until then a missing or
    // differing echo casts doubt on the cable, and "No Signal" says so.
    bool m_echoConfirmed = false;
    bool m_echoDoubt = false;
    bool m_readingEcho = false;
    Clock::TimePoint m_requestSent{};
};

}  // namespace quarvel
