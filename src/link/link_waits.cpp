#include "link/link_waits.h"

#include <algorithm>

#include "link/link_errors.h"

namespace quarvel {

namespace {

constexpr char kNoCounter[] = "No high-resolution performance counter";
constexpr char kNoSignal[] = "No Signal";

}  // namespace

LinkWaits::LinkWaits(RSCOMdec& port, Clock& clock, RequestPump& events, NoSignalHint hint)
    : m_port(port), m_clock(clock), m_events(events), m_hint(std::move(hint)) {}

void LinkWaits::Until(Clock::TimePoint deadline, OnClose onClose) {
    if (!m_clock.isHighResolution()) throw LinkError(kNoCounter);
    for (;;) {
        TakeRequests();
        if (!m_port.IsOpen()) {
            if (onClose == OnClose::abandon) throw ConnectionClosed();
            if (onClose == OnClose::stop) return;
        }
        const Clock::TimePoint now = m_clock.now();
        if (now >= deadline) return;
        m_clock.sleepUntil(std::min(deadline, now + kRequestSlice));
    }
}

bool LinkWaits::ForByteUntil(Clock::TimePoint deadline) {
    for (;;) {
        TakeRequests();
        ThrowIfClosed();
        if (m_port.INBUFFER() > 0) return true;
        if (m_port.LineLost()) throw LinkError(NoSignal());
        const Clock::TimePoint now = m_clock.now();
        if (now >= deadline) return false;
        m_port.WaitForInput(std::min(deadline, now + kRequestSlice));
    }
}

bool LinkWaits::QuietlyForByteUntil(Clock::TimePoint deadline) {
    for (;;) {
        if (m_port.INBUFFER() > 0) return true;
        ThrowIfClosedOrLost();
        if (m_clock.now() >= deadline) return false;
        m_port.WaitForInput(deadline);
    }
}

void LinkWaits::TakeRequests() {
    m_events.takePendingRequests();
    m_lastPump = m_clock.now();
}

void LinkWaits::TakeRequestsWhenDue() {
    if (m_clock.now() - m_lastPump < kRequestSlice) return;
    TakeRequests();
    ThrowIfClosed();
}

void LinkWaits::StartRequestSlice() {
    m_lastPump = m_clock.now();
}

void LinkWaits::SleepForInput(Clock::TimePoint deadline) {
    m_port.WaitForInput(std::min(deadline, m_clock.now() + kRequestSlice));
}

void LinkWaits::ThrowIfClosed() const {
    if (!m_port.IsOpen()) throw ConnectionClosed();
}

void LinkWaits::ThrowIfClosedOrLost() const {
    ThrowIfClosed();
    if (m_port.LineLost()) throw LinkError(NoSignal());
}

std::string LinkWaits::NoSignal() const {
    std::string text = kNoSignal;
    if (m_hint) {
        const std::string hint = m_hint();
        if (!hint.empty()) text += "\n" + hint;
    }
    const std::string reason = m_port.LostReason();
    if (!reason.empty()) text += "\n" + reason;
    return text;
}

}  // namespace quarvel
