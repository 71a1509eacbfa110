#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace quarvel {

// How long a link has gone without a sound reading, and what the window's status line says of
// it. A link is judged by this time, never by a count of failed requests: at 25 requests a
// second a count of a dozen is half a second of NO DATA, on the K-line the same count is
// three seconds. Each failed or unanswered request costs one reading; only a silence longer
// than the link's own limit (see the links' timing) ends the connection.
//
// The status line is told once the silence reaches kNoticeAfter ("No answer for 2 s…"), each
// time the whole seconds change, and "Connected." when readings come again.
class AnswerSilence {
public:
    static constexpr std::chrono::seconds kNoticeAfter{1};

    // The link is up (connected, or set up again): the silence is counted from now.
    void start(Clock::TimePoint now);
    // A request brought a sound reading.
    void answered(Clock::TimePoint now);
    // A request brought none; the silence goes on.
    void missed(Clock::TimePoint now);

    // The time since the last sound reading, or since start().
    Clock::Duration since(Clock::TimePoint now) const { return now - m_lastAnswer; }

    // What the status line should say now, once; none when nothing changed.
    std::optional<std::string> takeNotice();

private:
    Clock::TimePoint m_lastAnswer{};
    long long m_secondsShown = 0;  // 0: the status line shows no silence
    std::optional<std::string> m_notice;
};

}  // namespace quarvel
