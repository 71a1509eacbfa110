#pragma once

#include <memory>
#include <string>

#include "kline/kline_link.h"
#include "link/answer_silence.h"
#include "link/obd_link.h"

namespace quarvel {

// The measurement's link over a plain K-line cable: the port opened at 10400 baud, 8N1; a
// 4 s pause with the port open and the line idle; the 5-baud and fast initialisations with
// their protocol log lines (KLineLink::InitKLine); then ISO 9141-2 / ISO 14230-4 requests,
// each ending with the 140 ms pause (RequestPid of obd_request.h). A request the unit ignores
// costs one reading; a unit silent for longer than it keeps its session is woken again, and
// only a failed wake-up ends the connection (see timing::kSessionExpiry).
//
// Over a K-line link that must outlive this object, or over one of its own on the port.
class KLineObdLink final : public ObdLink {
public:
    explicit KLineObdLink(KLineLink& link) : m_link(link) {}
    // The references must outlive the object.
    KLineObdLink(RSCOMdec& port, Clock& clock, RequestPump& events, MessageBoxes& boxes,
                 ProtocolLog& log);

    bool Open(const std::string& portName, std::string& reason) override;
    // The protocol found is the K-line link's protocol(); none: "No ISO".
    LinkUp Connect() override;
    int RequestPid(int pid, PidValues& values) override;
    std::optional<AnswerTiming> LastAnswerTiming() const override { return m_timing; }
    // "No answer for 2 s…" while the unit ignores requests, "Connected." when it answers again.
    std::optional<std::string> TakeNotice() override { return m_silence.takeNotice(); }
    void Close() override;

private:
    std::unique_ptr<KLineLink> m_own;
    KLineLink& m_link;
    std::optional<AnswerTiming> m_timing;
    AnswerSilence m_silence;
};

}  // namespace quarvel
