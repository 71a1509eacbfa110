#include "kline/kline_obd_link.h"

#include <chrono>

#include "kline/obd_request.h"

namespace quarvel {

namespace {

// 10400 baud, no parity, 8 data bits, 1 stop bit: the K-line's framing.
constexpr char kPortSettings[] = ":10400,N,8,1";

constexpr std::chrono::milliseconds kOpeningPause{4000};  // port open, line idle, before init

}  // namespace

KLineObdLink::KLineObdLink(RSCOMdec& port, Clock& clock, RequestPump& events, MessageBoxes& boxes,
                           ProtocolLog& log)
    : m_own(std::make_unique<KLineLink>(port, clock, events, boxes, log)), m_link(*m_own) {}

bool KLineObdLink::Open(const std::string& portName, std::string& reason) {
    RSCOMdec& port = m_link.port();
    if (port.OPENCOM(portName + kPortSettings) != 0) return true;
    reason = port.LastOpenError();
    return false;
}

LinkUp KLineObdLink::Connect() {
    m_link.WaitMs(static_cast<int>(kOpeningPause.count()));
    m_link.setProtocol(protocol::kNone);
    m_link.InitKLine();
    m_silence.start(m_link.now());
    if (m_link.protocol() == protocol::kNone) return LinkUp{.noUnitText = "No ISO"};
    return LinkUp{.unitAnswered = true, .noUnitText = {}};
}

int KLineObdLink::RequestPid(int pid, PidValues& values) {
    AnswerTiming timing;
    const int n = quarvel::RequestPid(m_link, pid, values, &timing);
    m_timing = n > 0 ? std::optional<AnswerTiming>(timing) : std::nullopt;
    if (n > 0) {
        m_silence.answered(m_link.now());
    } else {
        m_silence.missed(m_link.now());
    }
    return n;
}

void KLineObdLink::Close() {
    m_link.port().CLOSECOM();
}

}  // namespace quarvel
