#pragma once

#include <string>

#include "kline/kline_link.h"
#include "link/obd_link.h"

namespace quarvel {

// The measurement's link over a plain K-line cable: the port opened at 10400 baud, 8N1; a
// 4 s pause with the port open and the line idle; the 5-baud and fast initialisations with
// their protocol log lines (KLineLink::InitKLine); then ISO 9141-2 / ISO 14230-4 requests,
// each ending with the 140 ms pause (RequestPid of obd_request.h).
//
// The K-line link must outlive this object.
class KLineObdLink final : public ObdLink {
public:
    explicit KLineObdLink(KLineLink& link) : m_link(link) {}

    bool Open(const std::string& portName, std::string& reason) override;
    int Connect() override;
    int RequestPid(int pid, PidValues& values) override;
    std::optional<AnswerTiming> LastAnswerTiming() const override { return m_timing; }
    void Close() override;

private:
    KLineLink& m_link;
    std::optional<AnswerTiming> m_timing;
};

}  // namespace quarvel
