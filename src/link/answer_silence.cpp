#include "link/answer_silence.h"

#include <utility>

namespace quarvel {

void AnswerSilence::start(Clock::TimePoint now) {
    m_lastAnswer = now;
    m_secondsShown = 0;
    m_notice.reset();
}

void AnswerSilence::answered(Clock::TimePoint now) {
    m_lastAnswer = now;
    if (m_secondsShown != 0) m_notice = "Connected.";
    m_secondsShown = 0;
}

void AnswerSilence::missed(Clock::TimePoint now) {
    const auto silent = std::chrono::duration_cast<std::chrono::seconds>(since(now));
    if (silent < kNoticeAfter || silent.count() == m_secondsShown) return;
    m_secondsShown = silent.count();
    m_notice = "No answer for " + std::to_string(m_secondsShown) + " s…";
}

std::optional<std::string> AnswerSilence::takeNotice() {
    return std::exchange(m_notice, std::nullopt);
}

}  // namespace quarvel
