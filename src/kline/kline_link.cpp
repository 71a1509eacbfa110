#include "kline/kline_link.h"

#include <array>

#include "kline/hex_text.h"
#include "kline/kline_timing.h"
#include "kline/link_errors.h"
#include "obd/obd_facts.h"

namespace quarvel {

namespace {

constexpr char kNoCounter[] = "No high-resolution performance counter";
constexpr char kNoSignal[] = "No Signal";
constexpr char kUnknownKeybyte[] = "Unknown Keybyte";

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

}  // namespace

KLineLink::KLineLink(RSCOMdec& port, Clock& clock, EventPump& events, MessageBoxes& boxes,
                     ProtocolLog& log)
    : m_port(port), m_clock(clock), m_events(events), m_boxes(boxes), m_log(log) {}

void KLineLink::WaitMs(int ms, OnClose onClose) {
    if (!m_clock.isHighResolution()) throw LinkError(kNoCounter);

    const Clock::TimePoint deadline = m_clock.now() + std::chrono::milliseconds(ms);
    for (;;) {
        m_events.processPendingEvents();
        if (onClose == OnClose::abandon && !m_port.IsOpen()) throw ConnectionClosed();
        const Clock::TimePoint now = m_clock.now();
        if (now >= deadline) return;
        m_clock.sleepUntil(std::min(deadline, now + timing::kEventSlice));
    }
}

int KLineLink::ReceiveByte() {
    // Polling in a tight loop would keep a core busy, and a 10 us sleep per poll costs more
    // than it sleeps on many machines. So between polls the link sleeps until a byte arrives
    // (the port wakes it at once) or a slice has passed, and counts the 10 us poll slots that
    // have begun since the first poll: the limit stays 100,001 empty polls, about one second,
    // however fast or slow the machine wakes.
    const Clock::TimePoint firstPoll = m_clock.now();
    const Clock::TimePoint lastSlot =
        firstPoll + (timing::kReceivePollLimit + 1) * timing::kReceivePollInterval;
    while (m_port.INBUFFER() == 0) {
        if (!m_port.IsOpen()) throw ConnectionClosed();
        if (m_port.LineLost()) throw LinkError(kNoSignal);
        const Clock::TimePoint now = m_clock.now();
        const auto emptyPolls = (now - firstPoll) / timing::kReceivePollInterval + 1;
        if (emptyPolls > timing::kReceivePollLimit) throw LinkError(kNoSignal);
        m_port.WaitForInput(std::min(now + timing::kReceiveWaitSlice, lastSlot));
    }
    if (m_port.INBUFFER() == 0) return -1;
    return m_port.READBYTE();
}

void KLineLink::logByte(int value) {
    m_log.appendLine(hexText(value));
}

void KLineLink::InitKLine() {
    fiveBaudInit();
    if (m_protocol == protocol::kNone) fastInit();
    WaitMs(static_cast<int>(timing::kInitEnd.count()));
}

void KLineLink::fiveBaudInit() {
    // Step A: the address 0x33 at 5 baud, least significant bit first, framed by a start bit
    // (line low) and a stop bit (line high), after the idle time the unit needs to listen.
    m_port.TXD(0);
    WaitMs(static_cast<int>(timing::kW0Idle.count()));
    const int bitMs = static_cast<int>(timing::kFiveBaudBit.count());
    m_port.TXD(1);  // start bit
    WaitMs(bitMs);
    for (int bit = 0; bit < 8; ++bit) {
        const bool one = (obd::kObdAddress >> bit) & 1;
        m_port.TXD(one ? 0 : 1);
        WaitMs(bitMs);
    }
    m_port.TXD(0);  // stop bit; the line stays idle high afterwards
    WaitMs(bitMs);
    const Clock::TimePoint stopBitEnd = m_clock.now();
    m_port.CLEARBUFFER();  // the receiver's noise from while the line was held low
    m_protocol = protocol::kNone;

    // ISO 9141-2 lets the unit send its sync byte up to W1 after the stop bit. Take it as soon
    // as it is there: the acknowledgement must follow keybyte 2 within W4 (25..50 ms), which a
    // fixed look-in after 100 ms would miss with a quick unit.
    while (m_port.INBUFFER() == 0) {
        if (m_clock.now() - stopBitEnd >= timing::kW1Max) return;
        WaitMs(static_cast<int>(timing::kEventSlice.count()));
    }

    // Step B: sync byte and the two keybytes.
    m_log.appendLine("-slow-");
    const int sync = ReceiveByte();
    logByte(sync);
    const int kb1 = ReceiveByte();
    logByte(kb1);
    const int kb2 = ReceiveByte();
    logByte(kb2);
    m_log.appendLine("-end slow-");

    if (sync != kSyncByte) return;  // line noise, not a unit: try the fast init
    if (isIso9141Keybytes(kb1, kb2)) {
        m_protocol = protocol::kIso9141;
    } else if (isKwp2000Keybytes(kb1, kb2)) {
        m_protocol = protocol::kKwp2000FiveBaud;
    } else {
        throw LinkError(kUnknownKeybyte);
    }

    // Step C: acknowledge with the inverted keybyte 2; the unit answers with its inverted
    // address (0xCC in ISO 9141-2).
    WaitMs(static_cast<int>(timing::kW4.count()));
    m_port.SENDBYTE(0xFF - kb2);
    ReceiveByte();  // our own echo
    logByte(ReceiveByte());
}

void KLineLink::fastInit() {
    // Step D: the wake-up pattern after an idle time, then StartCommunication.
    m_port.TXD(0);
    WaitMs(static_cast<int>(timing::kW5Idle.count()));
    m_port.TXD(1);
    WaitMs(static_cast<int>(timing::kTiniL.count()));
    m_port.TXD(0);
    WaitMs(static_cast<int>(timing::kTiniH.count()));
    m_port.CLEARBUFFER();
    for (const int byte : kStartCommunication) {
        m_port.SENDBYTE(byte);
        ReceiveByte();  // echo
    }
    WaitMs(static_cast<int>(timing::kFastAnswerWait.count()));
    if (m_port.INBUFFER() == 0) return;

    m_log.appendLine("-fast-");
    const int format = ReceiveByte();
    logByte(format);
    for (int i = 0; i < 3; ++i) logByte(ReceiveByte());     // target, source, service 0xC1
    if (format == obd::kKwpFormat) logByte(ReceiveByte());  // the separate length byte
    const int kb1 = ReceiveByte();
    logByte(kb1);
    const int kb2 = ReceiveByte();
    logByte(kb2);
    m_log.appendLine("-end fast-");

    WaitMs(static_cast<int>(timing::kFastAnswerWait.count()));
    m_port.CLEARBUFFER();  // the checksum and whatever followed it

    if (isKwp2000Keybytes(kb1, kb2)) {
        m_protocol = format;
    } else if (kb2 == 0x8F) {
        m_boxes.showMessage("Error", kUnknownKeybyte);
    }
}

}  // namespace quarvel
