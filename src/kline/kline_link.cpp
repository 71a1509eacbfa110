#include "kline/kline_link.h"

#include <algorithm>
#include <array>

#include "kline/kline_timing.h"
#include "link/link_errors.h"
#include "obd/hex_text.h"
#include "obd/obd_facts.h"

namespace quarvel {

namespace {

constexpr char kNoIso[] = "No ISO";
constexpr char kUnknownKeybyte[] = "Unknown Keybyte";

// The second lines that say what is wrong with the cable, and what to do.
constexpr char kEchoMissing[] =
    "The bytes sent did not come back from the cable. A K-line cable hears every byte it sends; "
    "without that echo there is usually no K-line interface on this port (a plain serial or "
    "USB-serial cable, or another device), or the cable gets no power from the car's "
    "diagnostic socket. An ELM327 adapter on this port needs \"ELM327\" chosen in the "
    "Adapter box under the chart.";
constexpr char kBreakRefused[] =
    "This cable's serial chip cannot hold the K-line low (its driver refuses the break), so it "
    "cannot wake the engine control unit. A K-line cable with an FTDI chip is needed.";
constexpr char kBreakImitated[] =
    "This cable's serial chip only imitates holding the K-line low (a fixed break of about "
    "0.2 s, as some CH340/CH341 chips do), so it cannot time the wake-up of the engine control "
    "unit. A K-line cable with an FTDI chip is needed.";

constexpr int kSyncByte = 0x55;

// The keybyte pairs an OBD unit may answer with.
bool isIso9141Keybytes(int kb1, int kb2) {
    return (kb1 == 0x08 && kb2 == 0x08) || (kb1 == 0x94 && kb2 == 0x94);
}
bool isKwp2000Keybytes(int kb1, int kb2) {
    return kb2 == 0x8F && (kb1 == 0xE9 || kb1 == 0xEA);
}

// StartCommunication, functionally addressed: format C1, target 33, source F1, service 81,
// and its checksum (66).
constexpr std::array<std::uint8_t, 5> kStartCommunication = {
    obd::kStartCommunication[0], obd::kStartCommunication[1], obd::kStartCommunication[2],
    obd::kStartCommunication[3], obd::checksum(obd::kStartCommunication)};

std::string twoLines(const char* first, const char* second) {
    return std::string(first) + "\n" + second;
}

}  // namespace

KLineLink::KLineLink(RSCOMdec& port, Clock& clock, RequestPump& events, MessageBoxes& boxes,
                     ProtocolLog& log)
    : m_port(port),
      m_clock(clock),
      m_boxes(boxes),
      m_log(log),
      m_waits(port, clock, events, [this] { return echoHint(); }) {}

void KLineLink::WaitMs(int ms, OnClose onClose) {
    m_waits.Until(m_clock.now() + std::chrono::milliseconds(ms), onClose);
}

std::optional<int> KLineLink::receiveBefore(Clock::TimePoint deadline) {
    if (!m_waits.QuietlyForByteUntil(deadline)) return std::nullopt;
    noteHeard();
    return m_port.READBYTE();
}

std::string KLineLink::echoHint() const {
    if (m_echoDoubt || (m_readingEcho && !m_echoConfirmed)) return kEchoMissing;
    return {};
}

int KLineLink::receiveByte() {
    // Polling in a tight loop would keep a core busy, and a 10 us sleep per poll costs more
    // than it sleeps on many machines. So between polls the link sleeps until a byte arrives
    // (the port wakes it at once) or the last poll slot has begun, and counts the 10 us poll
    // slots that have begun since the first poll: the limit stays 100,001 empty polls, about
    // one second, however fast or slow the machine wakes, and the link wakes once per byte.
    const Clock::TimePoint firstPoll = m_clock.now();
    const Clock::TimePoint lastSlot =
        firstPoll + (timing::kReceivePollLimit + 1) * timing::kReceivePollInterval;
    while (m_port.INBUFFER() == 0) {
        m_waits.ThrowIfClosedOrLost();
        const Clock::TimePoint now = m_clock.now();
        const auto emptyPolls = (now - firstPoll) / timing::kReceivePollInterval + 1;
        if (emptyPolls > timing::kReceivePollLimit) throw LinkError(m_waits.NoSignal());
        m_port.WaitForInput(lastSlot);
    }
    noteHeard();
    if (m_port.INBUFFER() == 0) return -1;
    return m_port.READBYTE();
}

void KLineLink::dropUnreadBytes() {
    if (m_port.INBUFFER() > 0) noteHeard();
    m_port.CLEARBUFFER();
}

void KLineLink::logByte(int value) {
    m_log.appendLine(hexText(value));
}

void KLineLink::driveLine(bool low) {
    const bool releasing = m_lineLow && !low;
    const Clock::TimePoint before = m_clock.now();
    m_port.TXD(low ? 1 : 0);
    m_lineLow = low;
    if (m_port.LineChangeRefused()) throw LinkError(twoLines(kNoIso, kBreakRefused));
    if (releasing && m_clock.now() - before > timing::kBreakReleaseLimit)
        throw LinkError(twoLines(kNoIso, kBreakImitated));
}

void KLineLink::takeEcho(std::uint8_t sent, int received, bool& allMatched) {
    if (received == sent) return;
    allMatched = false;
    // Before the cable has shown that it echoes, a differing byte is most likely the unit's
    // own, taken for an echo: a cable without echo, or no K-line interface at all.
    if (!m_echoConfirmed) m_echoDoubt = true;
}

void KLineLink::sendPaced(std::span<const std::uint8_t> bytes) {
    // The adapter may deliver an echo well after the next byte is due (16 ms late with an
    // FTDI latency timer): the pace is kept by the clock, and the echoes are taken as they
    // come in between and after the last byte.
    m_readingEcho = false;
    bool allMatched = true;
    std::size_t echoes = 0;
    Clock::TimePoint nextByte{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The link sleeps until the next byte is due, not until each echo: the echoes that
        // came meanwhile are checked then, the rest after the last byte.
        while (i > 0 && m_clock.now() < nextByte) {
            m_waits.ThrowIfClosedOrLost();
            m_clock.sleepUntil(nextByte);
        }
        for (; echoes < i && m_port.INBUFFER() > 0; ++echoes)
            takeEcho(bytes[echoes], m_port.READBYTE(), allMatched);
        m_requestSent = m_clock.now();
        m_port.SENDBYTE(bytes[i]);
        nextByte = m_clock.now() + timing::kByteTime + timing::kP4;
    }
    m_readingEcho = true;
    for (; echoes < bytes.size(); ++echoes) takeEcho(bytes[echoes], receiveByte(), allMatched);
    m_readingEcho = false;
    if (allMatched) {
        m_echoConfirmed = true;
        m_echoDoubt = false;
    }
}

std::optional<int> KLineLink::receiveWithin(Clock::Duration limit) {
    return receiveBefore(m_clock.now() + limit);
}

void KLineLink::sendRequest(std::span<const std::uint8_t> frame) {
    if (m_protocol != protocol::kNone && m_lastAnswer &&
        m_clock.now() - *m_lastAnswer > timing::kSessionExpiry) {
        // No sound answer for longer than the unit keeps its session (polling stood still,
        // or the unit ignored every request since): a request now would go unanswered. Wake
        // it again; the log shows the wake-up. A unit that answers no wake-up is gone, and so
        // is one that answered the last one and no request since.
        if (m_wokenAgain) throw LinkError(m_waits.NoSignal());
        m_log.appendLine("-woken again-");
        InitKLine();
        if (m_protocol == protocol::kNone) throw LinkError(m_waits.NoSignal());
        m_wokenAgain = true;
    }
    if (m_lastHeard) m_clock.sleepUntil(*m_lastHeard + timing::kP3Min + timing::kP3Margin);
    sendPaced(frame);
}

void KLineLink::InitKLine() {
    m_lastHeard.reset();
    m_lastAnswer.reset();
    m_wokenAgain = false;
    m_echoConfirmed = false;  // perhaps another cable than last time
    m_echoDoubt = false;
    m_readingEcho = false;
    // A keybyte spoilt by line noise, or an answer lost to it, fails one wake-up; the unit
    // itself is fine. So a failed wake-up is tried again, after the idle time W5 that a unit
    // needs before it listens for a new address, and only the last failure is told.
    for (int attempt = 1;; ++attempt) {
        InitFailure failure = fiveBaudInit();
        if (m_protocol == protocol::kNone && failure == InitFailure::none) failure = fastInit();
        if (m_protocol != protocol::kNone) break;
        if (attempt == timing::kInitAttempts) {
            if (failure == InitFailure::fiveBaudKeybytes) throw LinkError(kUnknownKeybyte);
            if (failure == InitFailure::fastKeybytes) m_boxes.showMessage("Error", kUnknownKeybyte);
            break;
        }
        m_log.appendLine("-again-");
        driveLine(false);
        WaitMs(static_cast<int>(timing::kRetryIdle.count()));
    }
    WaitMs(static_cast<int>(timing::kInitEnd.count()));
    if (m_protocol != protocol::kNone) m_lastAnswer = m_clock.now();
}

KLineLink::InitFailure KLineLink::fiveBaudInit() {
    // Step A: the address 0x33 at 5 baud, least significant bit first, framed by a start bit
    // (line low) and a stop bit (line high), after the idle time the unit needs to listen.
    driveLine(false);
    WaitMs(static_cast<int>(timing::kW0Idle.count()));
    const int bitMs = static_cast<int>(timing::kFiveBaudBit.count());
    driveLine(true);  // start bit
    WaitMs(bitMs);
    for (int bit = 0; bit < 8; ++bit) {
        const bool one = (obd::kObdAddress >> bit) & 1;
        driveLine(!one);
        WaitMs(bitMs);
    }
    driveLine(false);  // stop bit; the line stays idle high afterwards
    WaitMs(bitMs);
    const Clock::TimePoint stopBitEnd = m_clock.now();
    m_port.CLEARBUFFER();  // the receiver's noise from while the line was held low
    m_protocol = protocol::kNone;

    // ISO 9141-2 lets the unit start its sync byte up to W1 after the stop bit; it reaches us
    // up to the allowance later. Take it as soon as it is there: the acknowledgement must
    // follow keybyte 2 within W4.
    if (!m_waits.ForByteUntil(stopBitEnd + timing::kW1Max + timing::kAnswerAllowance))
        return InitFailure::none;

    // Step B: sync byte and the two keybytes. A unit (or noise) that stops after the sync byte
    // or keybyte 1 gets the fast initialisation, as when nothing answered.
    m_log.appendLine("-slow-");
    const int sync = receiveByte();
    logByte(sync);
    const auto kb1 = receiveBefore(m_clock.now() + timing::kW2Max + timing::kAnswerAllowance);
    if (kb1) logByte(*kb1);
    const auto kb2 = kb1 ? receiveBefore(m_clock.now() + timing::kW3Max + timing::kAnswerAllowance)
                         : std::nullopt;
    if (kb2) logByte(*kb2);
    m_log.appendLine("-end slow-");
    if (!kb2) return InitFailure::none;
    const Clock::TimePoint keybyte2At = m_clock.now();

    if (sync != kSyncByte) return InitFailure::none;  // line noise, not a unit: try the fast init
    if (isIso9141Keybytes(*kb1, *kb2)) {
        m_protocol = protocol::kIso9141;
    } else if (isKwp2000Keybytes(*kb1, *kb2)) {
        m_protocol = protocol::kKwp2000FiveBaud;
    } else {
        return InitFailure::fiveBaudKeybytes;  // no acknowledgement: the unit gives up on W4
    }

    // Step C: acknowledge with the inverted keybyte 2, W4 after keybyte 2; the unit answers
    // with its inverted address (0xCC in ISO 9141-2).
    m_waits.Until(keybyte2At + timing::kW4);
    const std::uint8_t acknowledgement = static_cast<std::uint8_t>(0xFF - *kb2);
    sendPaced(std::span(&acknowledgement, 1));
    // A unit that did not take the acknowledgement (noise spoilt it on the way) sends no
    // inverted address and is asleep again: this wake-up failed, and is tried again.
    // A cable that did not give the acknowledgement back (no echo: what came was the unit's
    // inverted address) is told of at once, with what it means.
    const auto inverted = receiveBefore(m_clock.now() + timing::kInvertedAddressLimit);
    if (!inverted) {
        if (m_echoDoubt) throw LinkError(m_waits.NoSignal());
        m_protocol = protocol::kNone;
        return InitFailure::noInvertedAddress;  // the unit is there: no fast init for it
    }
    logByte(*inverted);
    return InitFailure::none;
}

KLineLink::InitFailure KLineLink::fastInit() {
    // Step D: the wake-up pattern after an idle time, timed from its falling edge, then
    // StartCommunication at the end of TWUP.
    driveLine(false);
    WaitMs(static_cast<int>(timing::kW5Idle.count()));
    const Clock::TimePoint fall = m_clock.now();
    driveLine(true);
    m_waits.Until(fall + timing::kTiniL);
    driveLine(false);
    m_waits.Until(fall + timing::kTwup);
    m_port.CLEARBUFFER();
    sendPaced(kStartCommunication);

    // The unit answers within P2 of the request's last byte, whose echo has just come.
    if (!m_waits.ForByteUntil(m_clock.now() + timing::kP2Max + timing::kAnswerAllowance))
        return InitFailure::none;

    m_log.appendLine("-fast-");
    const int format = receiveByte();
    logByte(format);
    for (int i = 0; i < 3; ++i) logByte(receiveByte());     // target, source, service 0xC1
    if (format == obd::kKwpFormat) logByte(receiveByte());  // the separate length byte
    const int kb1 = receiveByte();
    logByte(kb1);
    const int kb2 = receiveByte();
    logByte(kb2);
    m_log.appendLine("-end fast-");

    WaitMs(static_cast<int>(timing::kStartCommTail.count()));
    dropUnreadBytes();  // the checksum and whatever followed it

    if (isKwp2000Keybytes(kb1, kb2)) {
        m_protocol = format;
    } else if (kb2 == 0x8F) {
        return InitFailure::fastKeybytes;
    }
    return InitFailure::none;
}

}  // namespace quarvel
