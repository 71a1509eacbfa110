#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/answer_silence.h"
#include "link/link_waits.h"
#include "link/obd_link.h"
#include "link/protocol_log.h"
#include "platform/clock.h"
#include "platform/request_pump.h"
#include "transport/rscomdec.h"

namespace quarvel {

// The measurement's link through an ELM327-type adapter (USB, Bluetooth serial or Wi-Fi):
// the adapter wakes the car and speaks its bus (CAN, the K-line, J1850); this link speaks the
// adapter's text dialogue.
//
// Connect: the adapter's rate on a serial port (38400, 9600, 115200, 57600, 19200, 230400,
// 500000 baud); on TCP or a pseudo-terminal one harmless line instead, which a fresh Bluetooth
// or Wi-Fi link may lose in part. Then ATZ (junk such as a stray 0xFC ignored; when no prompt
// follows, the rate is searched again, as the reset may have dropped the rate just found, or
// on a port without a rate the reset is sent once more), ATE0 (an
// echo in front of "OK" accepted, and any echo of a command dropped later), ATL0, ATS0, ATH1
// (headers on, or two answering units cannot be told apart), ATAT1 and a short ATST where
// the adapter has them ("?" means it lacks them), ATSP0, then 0100 with a long deadline (the
// adapter searches the car's protocol) and ATDPN for the protocol found. From sound answers
// it learns which unit answers PID 0x0D (the engine unit when several do) and how many
// answers come, and then polls "010D<n>", so that the adapter returns as soon as the n-th
// answer is in. An adapter on old firmware refuses that count digit ("?", or NO DATA before
// any counted request brought a reading): the link then polls without it from then on and
// says so in the log. The dialogue lines go to the protocol log.
//
// Rules of the dialogue: a command goes out only after the adapter's '>' prompt; an empty line
// (which repeats the last command) never goes out; lines are at most kMaxLineLength
// characters, a longer one is junk; junk is never a reading. NUL bytes (which the datasheet
// tells clients to ignore, and which some adapters send before the banner and inside replies)
// are dropped; other control bytes are junk. An answer that starts with "SEARCHING..." or
// "BUS INIT: ..." (the adapter lost the bus and looks for it again), even before that line's
// end has come (the dots of a K-line wake-up arrive one by one), is waited for up to
// kSearchDeadline instead of the usual 2 s, at Connect and while polling. After NO DATA from a
// K-line car (ISO 9141-2, ISO 14230-4) the next answer may take kIsoWakeUpDeadline: the unit
// may have dropped its session, and the adapter wakes it again, silently or with "BUS INIT:".
//
// Answers while polling: NO DATA, STOPPED, "?", a frame that fails its checks, and the
// adapter's errors of one request (CAN ERROR, BUS ERROR, BUS BUSY, BUFFER FULL, DATA ERROR,
// <DATA ERROR, <RX ERROR, FB ERROR, ERRnn) lose one pass (no reading); only when no request
// has brought a reading for kSilenceLimit does the connection end, with "No Signal" and what
// the adapter said last. An adapter that gives no prompt within the answer's deadline is
// prodded (a bare return, which stops whatever a busy adapter does; then ATI) until it
// answers, and set up again as after a restart; one still silent at kSilenceLimit "stopped
// answering". The status line tells of the silence (AnswerSilence). During
// Connect those errors, and while polling UNABLE TO CONNECT, BUS INIT: ...ERROR, ACT ALERT and
// LP ALERT, leave no way on: a LinkError says what the adapter said and what it means. An
// adapter that never shows a prompt: "No ELM327 answered on <port>" with a second line of
// likely causes; one that answered and then fell silent in the set-up says so.
//
// An adapter that restarted while polling (a supply dip as the engine cranks) is set up
// again, exactly as at Connect, protocol search included, and polling goes on; the pass is
// lost. Its signs: LV RESET, the version it prints at power-up (ELM327, OBDII, STN), ERR94,
// the echo of the request from an adapter that did not echo after ATE0, an answer without the
// header. A Wi-Fi adapter (a transport that can reconnect) whose connection is lost is
// connected to once more and set up again; a second loss ends the connection. Both leave a
// line in the log and a notice for the window's status line (TakeNotice).
//
// Pace: no fixed pause. The next request goes out as soon as the answer is in, but at most
// every kMinRequestInterval: 25 readings a second time a run to about 40 ms, as finely as a fast
// GPS meter, while a bus that answers in a few milliseconds is not flooded and the window has
// time to draw. SAE J1850 cars (protocols 1 and 2) are asked at most every
// kJ1850RequestInterval, as the datasheet asks for those buses. The user's requests are taken
// while the link waits for an answer and at the end of every request (at least once), as on the
// K-line.
//
// All references must outlive the link. Everything runs on the connection's thread.
class Elm327Link final : public ObdLink {
public:
    static constexpr std::chrono::milliseconds kMinRequestInterval{40};
    static constexpr std::chrono::milliseconds kJ1850RequestInterval{100};
    // How long the first request (0100 after ATSP0, while the adapter tries each bus in turn;
    // a K-line wake-up alone takes 2.6 s) and any answer that starts with "SEARCHING..." may
    // take.
    static constexpr std::chrono::seconds kSearchDeadline{30};
    // The answer after NO DATA from a K-line car: the adapter may wake the unit again (the
    // 5-baud wake-up takes 2.6 s, a slow unit more).
    static constexpr std::chrono::seconds kIsoWakeUpDeadline{5};
    // How long the link bears requests without a reading (NO DATA, errors of one request,
    // silence) before it ends the connection. P3 max of the K-line, after which a unit ends
    // its session, is the natural mark: a real stall (ignition off, an adapter that hangs)
    // outlasts it, while a burst of NO DATA, a Bluetooth link re-pairing or a clone busy for
    // a few seconds does not.
    static constexpr std::chrono::seconds kSilenceLimit{5};
    // How long a prodded adapter has to show its prompt before it is prodded again.
    static constexpr std::chrono::seconds kProdDeadline{1};
    static constexpr std::size_t kMaxLineLength = 64;
    // The rates ELM327 adapters are set to, the most common first.
    static constexpr int kRates[] = {38400, 9600, 115200, 57600, 19200, 230400, 500000};

    Elm327Link(RSCOMdec& port, Clock& clock, RequestPump& events, ProtocolLog& log);

    bool Open(const std::string& portName, std::string& reason) override;
    LinkUp Connect() override;
    int RequestPid(int pid, PidValues& values) override;
    std::optional<AnswerTiming> LastAnswerTiming() const override { return m_timing; }
    std::optional<std::string> TakeNotice() override;
    void Close() override;

    // What Connect learnt, for the tests and the log: the rate found (0 when none was
    // searched), the ELM327 protocol number, the unit polled for the speed, the answers that
    // come to a speed request.
    int rate() const { return m_rate; }
    int elmProtocol() const { return m_elmProtocol; }
    const std::string& speedUnit() const { return m_speedUnit; }
    int speedAnswers() const { return m_speedAnswers; }
    // False once the adapter refused the answer count digit: the requests then go without it.
    bool countsAnswers() const { return m_countDigit; }

private:
    struct Reply {
        std::vector<std::string> lines;           // without the echo of the command
        std::vector<Clock::TimePoint> lineBegan;  // when each line's first byte was read
        bool prompt = false;                      // the '>' came
        bool junk = false;                        // bytes that are no text, or an overlong line
        bool echoed = false;                      // the command came back as a line of its own
    };

    void setUp();
    int request(int pid, PidValues& values);
    int lostPass(const std::string& said);  // 0, or throws after kSilenceLimit without a reading
    void prod();  // one prod of a silent adapter; once it answers, sets it up again
    void learnCount(bool counted, bool answered, const Reply& reply);
    std::optional<std::string> restartSign(const Reply& reply, int pid, int dataLength) const;
    void reconnect();
    void searchRate();
    bool probeRate();
    void reset();
    Reply command(const std::string& text, Clock::Duration deadline);
    void send(const std::string& text);
    Reply readReply(const std::string& sent, Clock::Duration deadline);
    bool setting(const std::string& text);  // true when the adapter said OK
    void requireSetting(const std::string& text);
    void learnSpeedUnit(const std::vector<std::string>& pid00Lines);
    void throwIfFatal(const Reply& reply) const;
    void pace(Clock::TimePoint sentAt);
    [[noreturn]] void noAdapter() const;
    std::string lastSaid(const Reply& reply) const;
    Clock::Duration requestInterval() const;

    RSCOMdec& m_port;
    Clock& m_clock;
    ProtocolLog& m_log;
    LinkWaits m_waits;
    std::string m_portName;
    bool m_promptSeen = false;
    int m_rate = 0;
    int m_elmProtocol = 0;
    std::string m_speedUnit;
    int m_speedAnswers = 1;
    int m_pid00Answers = 1;
    AnswerSilence m_silence;               // since the last reading
    std::optional<AnswerTiming> m_timing;  // of the last request, when it brought a reading
    bool m_answered = false;               // a prompt has come on this connection
    std::string m_lastCommand;   // the last command sent, for the message of a silent adapter
    bool m_countDigit = true;    // requests carry the answer count digit
    bool m_countWorked = false;  // a counted request has brought a reading
    std::vector<std::uint8_t> m_speedUnitMask;  // the speed unit's answer to 0100 at Connect
    bool m_countCheck = false;    // the last counted request was refused: this one goes without
    int m_countRefusals = 0;      // refusals of the count digit so far
    std::string m_countRefusal;   // what the adapter said to the last refused one
    bool m_slowWakeNext = false;  // NO DATA from a K-line car: the next answer may take long
    bool m_echoesAnyway = false;  // the adapter echoes despite ATE0
    bool m_reconnected = false;   // the connection to a Wi-Fi adapter was made anew once
    bool m_prodding = false;      // the adapter fell silent: each request prods it instead
    std::string m_lastRequest;
    std::optional<std::string> m_notice;  // for the window's status line
};

}  // namespace quarvel
