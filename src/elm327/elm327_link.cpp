#include "elm327/elm327_link.h"

#include <algorithm>

#include "elm327/elm327_answer.h"
#include "link/link_errors.h"
#include "obd/hex_text.h"
#include "obd/obd_facts.h"

namespace quarvel {

namespace {

using namespace std::chrono_literals;
using obd::kPidSpeed;
using obd::kPidSupported;

// How long the adapter may take, each with a wide margin for slow clones, a Bluetooth link
// and a K-line car behind the adapter.
constexpr Clock::Duration kRateProbeDeadline = 500ms;  // a '>' after a line at the right rate
constexpr Clock::Duration kResetDeadline = 5s;         // ATZ: the adapter restarts
constexpr Clock::Duration kSettingDeadline = 2s;       // AT commands
constexpr Clock::Duration kAnswerDeadline = 2s;        // an OBD request on a bus already found

// The unit's answer time the adapter waits for: ATST in units of 4 ms. 100 ms still covers
// the K-line's P2 (up to 50 ms) behind the adapter; with adaptive timing (ATAT1) the adapter
// shortens it further to what the car needs.
constexpr char kShortTimeout[] = "ATST19";

// A line the adapter cannot read, sent only to see a prompt come back at the right rate.
constexpr char kRateProbe[] = "\x7F\x7F";

constexpr int kMaxAnswerCount = 15;  // the answer count is one hex digit
// The first speed requests that may go unanswered while the car's units wake behind the
// adapter, before the car is taken not to report its speed.
constexpr int kSpeedProbeAttempts = 3;
constexpr std::size_t kMaxLinesPerReply = 32;
constexpr std::size_t kQuoteLength = 40;  // what the adapter said, in a log line
// Refusals of the answer count digit before the link polls without it.
constexpr int kCountRefusalLimit = 2;

// The second line of "No ELM327 answered on ...": what usually keeps an adapter quiet.
constexpr char kNoAdapterCauses[] =
    "Is the adapter plugged into the car and powered (on some cars only with the ignition "
    "on)? Is this the adapter's port? A K-line cable on this port does not answer: choose "
    "\"K-line cable\" for it.";

bool isText(int byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

std::string hexPid(int pid) {
    return "01" + hexByte(static_cast<std::uint8_t>(pid));
}

// The answer to a counted request from an adapter that does not know the count digit.
bool refusesCount(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::string text;
        for (const char c : line)
            if (c != ' ') text += c;
        if (text == "?" || text == "NODATA") return true;
    }
    return false;
}

bool isKLineProtocol(int elmProtocol) {
    return elmProtocol == elm327::protocol::kIso9141 ||
           elmProtocol == elm327::protocol::kKwp2000FiveBaud ||
           elmProtocol == elm327::protocol::kKwp2000Fast;
}

bool supportsSpeed(const std::vector<std::uint8_t>& mask) {
    // PID 0x0D is bit 3 of the mask's second byte (PID 0x01 is bit 7 of the first).
    return mask.size() == 4 && (mask[1] & 0x08) != 0;
}

}  // namespace

Elm327Link::Elm327Link(RSCOMdec& port, Clock& clock, RequestPump& events, ProtocolLog& log)
    : m_port(port), m_clock(clock), m_log(log), m_waits(port, clock, events) {}

bool Elm327Link::Open(const std::string& portName, std::string& reason) {
    m_portName = portName;
    // 38400 baud 8N1 first: most adapters are set to it; searchRate() tries the others.
    if (m_port.OPENCOM(portName + ":38400,N,8,1") != 0) return true;
    reason = m_port.LastOpenError();
    return false;
}

void Elm327Link::Close() {
    m_port.CLOSECOM();
}

void Elm327Link::noAdapter() const {
    if (m_answered)
        throw LinkError("The ELM327 on " + m_portName + " answered and then fell silent (after " +
                        m_lastCommand + ").\nUnplug the adapter, plug it in again and reconnect.");
    throw LinkError("No ELM327 answered on " + m_portName + "\n" + kNoAdapterCauses);
}

// What the adapter said in a reply, for a message: its last line that is neither progress
// nor an echo, else its last line, else "nothing".
std::string Elm327Link::lastSaid(const Reply& reply) const {
    for (auto it = reply.lines.rbegin(); it != reply.lines.rend(); ++it)
        if (elm327::classifyLine(*it).kind != elm327::LineKind::progress) return *it;
    return reply.lines.empty() ? "nothing" : reply.lines.back();
}

Clock::Duration Elm327Link::requestInterval() const {
    const bool j1850 = m_elmProtocol == elm327::protocol::kSaeJ1850Pwm ||
                       m_elmProtocol == elm327::protocol::kSaeJ1850Vpw;
    return j1850 ? Clock::Duration(kJ1850RequestInterval) : Clock::Duration(kMinRequestInterval);
}

void Elm327Link::send(const std::string& text) {
    // Never before the prompt: a byte that reaches a busy adapter stops what it is doing.
    if (!m_promptSeen || text.empty()) return;
    m_promptSeen = false;
    m_port.CLEARBUFFER();  // anything after the last prompt is no answer to this command
    for (const char c : text) m_port.SENDBYTE(static_cast<unsigned char>(c));
    m_port.SENDBYTE('\r');
}

Elm327Link::Reply Elm327Link::readReply(const std::string& sent, Clock::Duration deadline) {
    Reply reply;
    Clock::TimePoint end = m_clock.now() + deadline;
    std::string line;
    Clock::TimePoint lineBegan{};
    bool overlong = false;
    auto finishLine = [&] {
        if (overlong) {
            reply.junk = true;
        } else if (!line.empty() && line == sent) {
            reply.echoed = true;  // an echo of the command is dropped
        } else if (!line.empty() && reply.lines.size() < kMaxLinesPerReply) {
            reply.lines.push_back(line);
            reply.lineBegan.push_back(lineBegan);
            // The adapter lost the car's bus and looks for it again: the answer follows
            // once it has found it, which may take seconds.
            if (elm327::announcesSearch(line)) end = std::max(end, m_clock.now() + kSearchDeadline);
        }
        line.clear();
        overlong = false;
    };
    for (;;) {
        while (m_port.INBUFFER() > 0) {
            const int byte = m_port.READBYTE();
            if (byte == 0x00) continue;  // NUL: to be ignored, as the datasheet says
            if (byte == '>') {
                finishLine();
                reply.prompt = true;
                m_promptSeen = true;
                m_answered = true;
                return reply;
            }
            if (byte == '\r' || byte == '\n') {
                finishLine();
            } else if (!isText(byte)) {
                if (byte != 0x7F) reply.junk = true;  // the adapter echoes the rate probe
            } else if (line.size() < kMaxLineLength) {
                if (line.empty()) lineBegan = m_clock.now();
                line += static_cast<char>(byte);
                // A reply that has begun ("BUS INIT: " whose dots are still coming, a
                // "SEARCHING" not yet ended): the adapter is waking the car's bus, and the
                // answer follows when it is up.
                if (elm327::beginsSlowReply(line))
                    end = std::max(end, m_clock.now() + kSearchDeadline);
            } else {
                overlong = true;
            }
        }
        m_waits.ThrowIfClosedOrLost();
        if (m_clock.now() >= end) {
            finishLine();
            return reply;
        }
        m_waits.TakeRequestsWhenDue();
        m_waits.SleepForInput(end);
    }
}

Elm327Link::Reply Elm327Link::command(const std::string& text, Clock::Duration deadline) {
    m_log.appendLine(">" + text);
    m_lastCommand = text;
    send(text);
    Reply reply = readReply(text, deadline);
    for (const std::string& line : reply.lines) m_log.appendLine(line);
    return reply;
}

bool Elm327Link::probeRate() {
    m_port.CLEARBUFFER();
    for (const char c : std::string(kRateProbe)) m_port.SENDBYTE(static_cast<unsigned char>(c));
    m_port.SENDBYTE('\r');
    const Reply reply = readReply(kRateProbe, kRateProbeDeadline);
    return reply.prompt && !reply.junk;
}

void Elm327Link::searchRate() {
    bool first = true;
    std::string refusal;
    for (const int rate : kRates) {
        if (!m_port.SetBaudRate(rate)) {
            refusal = m_port.RateRefusal();
            // Built piece by piece: GCC 12 at -O3 takes "-" + std::to_string() for an
            // overlapping copy (-Wrestrict).
            std::string line = std::to_string(rate);
            line.insert(0, 1, '-');
            line += " baud refused-";
            m_log.appendLine(line);
            continue;
        }
        // The first line on a fresh Bluetooth link may be lost: the first rate gets a second
        // probe before the search moves on.
        const bool found = probeRate() || (first && probeRate());
        first = false;
        if (found) {
            m_rate = rate;
            m_log.appendLine("-elm327 " + std::to_string(rate) + " baud-");
            return;
        }
    }
    if (!m_port.IsOpen()) throw ConnectionClosed();  // the user's Disconnect
    // Every rate refused: the port, not the adapter, is the trouble.
    if (first)
        throw LinkError("The port " + m_portName + " refused every rate an ELM327 uses" +
                        (refusal.empty() ? "." : ": " + refusal));
    noAdapter();
}

// The reset: when no prompt follows, a serial port's rate is searched again (an adapter set to
// its rate by software may return to its own rate at the reset, having reset at it), and on a
// port without a rate the reset goes once more (the first one may have been lost on a fresh
// link).
void Elm327Link::reset() {
    if (command("ATZ", kResetDeadline).prompt) return;
    m_promptSeen = true;
    if (m_port.HasBaudRate()) {
        m_log.appendLine("-no prompt after the reset: rate searched again-");
        searchRate();
        m_promptSeen = true;
        return;
    }
    if (!command("ATZ", kResetDeadline).prompt) noAdapter();
}

bool Elm327Link::setting(const std::string& text) {
    const Reply reply = command(text, kSettingDeadline);
    if (!reply.prompt) noAdapter();
    return std::find(reply.lines.begin(), reply.lines.end(), "OK") != reply.lines.end();
}

void Elm327Link::requireSetting(const std::string& text) {
    if (!setting(text))
        throw LinkError("The ELM327 on " + m_portName + " refused " + text +
                        ": it is not an ELM327 this program can use.");
}

void Elm327Link::throwIfFatal(const Reply& reply) const {
    for (const std::string& line : reply.lines) {
        const elm327::LineMeaning meaning = elm327::classifyLine(line);
        if (meaning.kind == elm327::LineKind::fatal) throw LinkError(meaning.explanation);
    }
}

LinkUp Elm327Link::Connect() {
    m_promptSeen = true;  // nothing has been sent yet: the adapter is waiting
    m_rate = 0;
    m_answered = false;
    m_lastCommand.clear();
    m_countDigit = true;
    m_countWorked = false;
    m_countCheck = false;
    m_countRefusals = 0;
    m_slowWakeNext = false;
    m_reconnected = false;
    m_prodding = false;
    m_notice.reset();
    m_waits.StartRequestSlice();
    m_log.appendLine("-elm327-");
    if (m_port.HasBaudRate()) {
        searchRate();
    } else {
        // A fresh Bluetooth or Wi-Fi link may lose its first bytes: a line the adapter cannot
        // read goes first, so that nothing that matters is lost. Its answer is of no account.
        probeRate();
    }
    // A prompt left over from the search, or from a session before ours.
    m_promptSeen = true;
    setUp();
    m_silence.start(m_clock.now());
    return LinkUp{.unitAnswered = true, .noUnitText = {}};
}

std::optional<std::string> Elm327Link::TakeNotice() {
    // What the link did to keep the connection comes before the silence it ended.
    const std::optional<std::string> silence = m_silence.takeNotice();
    if (m_notice) return std::exchange(m_notice, std::nullopt);
    return silence;
}

// The adapter's set-up, at Connect and again after it restarted or the Wi-Fi connection was
// made anew: the reset, the settings, the protocol search and the unit that reports the
// speed.
void Elm327Link::setUp() {
    m_elmProtocol = 0;
    m_speedUnit.clear();
    m_speedUnitMask.clear();
    reset();
    setting("ATE0");  // an echo in front of "OK" is dropped by readReply
    // A clone that echoes every command despite ATE0 shows it here: its echoes are no sign
    // of a restart later.
    const Reply linefeeds = command("ATL0", kSettingDeadline);
    if (!linefeeds.prompt) noAdapter();
    m_echoesAnyway = linefeeds.echoed;
    setting("ATS0");
    requireSetting("ATH1");
    setting("ATAT1");        // "?" on clones without adaptive timing
    setting(kShortTimeout);  // "?" on clones without it
    requireSetting("ATSP0");

    const Reply search = command(hexPid(kPidSupported), kSearchDeadline);
    if (!search.prompt) noAdapter();
    throwIfFatal(search);

    const Reply described = command("ATDPN", kSettingDeadline);
    if (!described.prompt) noAdapter();
    for (const std::string& line : described.lines)
        if (const auto number = elm327::parseDescribeProtocolNumber(line)) m_elmProtocol = *number;
    if (m_elmProtocol == 0)
        throw LinkError("The ELM327 on " + m_portName + " found no protocol: to 0100 it said " +
                        lastSaid(search) + ", to ATDPN " + lastSaid(described) +
                        ". Is the ignition on?");

    learnSpeedUnit(search.lines);
    m_log.appendLine("-speed " + m_speedUnit + " x" + std::to_string(m_speedAnswers) + "-");
}

void Elm327Link::learnSpeedUnit(const std::vector<std::string>& pid00Lines) {
    // Which units answer 0100, and which of them say they know the speed.
    std::vector<std::string> knowSpeed;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> masks;
    std::string pid00Said = "nothing";
    m_pid00Answers = 0;
    for (const std::string& line : pid00Lines) {
        const auto frame = elm327::parseFrame(line, m_elmProtocol);
        if (elm327::classifyLine(line).kind != elm327::LineKind::progress) pid00Said = line;
        if (!frame) continue;
        const auto mask =
            elm327::mode01Data(*frame, kPidSupported, obd::pidDataLength(kPidSupported));
        if (!mask) continue;
        ++m_pid00Answers;
        masks.emplace_back(frame->unit, *mask);
        if (supportsSpeed(*mask)) knowSpeed.push_back(frame->unit);
    }
    if (m_pid00Answers == 0)
        throw LinkError("The ELM327 on " + m_portName +
                        " got no sound answer from the car to its first request (0100): it "
                        "said " +
                        pid00Said + ".");

    // Ask for the speed until a sound answer comes; the units that answer, and how many
    // answers come in all, decide the polling.
    std::string speedSaid = "no answer";
    for (int attempt = 0; attempt < kSpeedProbeAttempts; ++attempt) {
        const Reply reply = command(hexPid(kPidSpeed), kAnswerDeadline);
        if (!reply.prompt) noAdapter();
        throwIfFatal(reply);
        std::vector<std::string> answering;
        int frames = 0;
        for (const std::string& line : reply.lines) {
            const auto frame = elm327::parseFrame(line, m_elmProtocol);
            if (!frame) {
                speedSaid = line;
                continue;
            }
            ++frames;
            if (elm327::mode01Data(*frame, kPidSpeed, obd::pidDataLength(kPidSpeed)))
                answering.push_back(frame->unit);
        }
        if (answering.empty()) continue;
        // The engine unit is the lowest address (7E8, 10) among those that know the speed.
        std::sort(answering.begin(), answering.end());
        m_speedUnit = answering.front();
        for (const std::string& unit : answering) {
            if (std::find(knowSpeed.begin(), knowSpeed.end(), unit) != knowSpeed.end()) {
                m_speedUnit = unit;
                break;
            }
        }
        for (const auto& [unit, mask] : masks)
            if (unit == m_speedUnit && m_speedUnitMask.empty()) m_speedUnitMask = mask;
        m_speedAnswers = std::clamp(frames, 1, kMaxAnswerCount);
        m_pid00Answers = std::clamp(m_pid00Answers, 1, kMaxAnswerCount);
        return;
    }
    throw LinkError("The car does not report its speed through the ELM327 on " + m_portName +
                    " (PID 0D): " + speedSaid + ".");
}

int Elm327Link::RequestPid(int pid, PidValues& values) {
    const Clock::TimePoint sentAt = m_clock.now();
    try {
        const int n = request(pid, values);
        pace(sentAt);
        return n;
    } catch (const LinkError&) {
        // A Wi-Fi adapter that closed its connection is connected to once more; any other
        // fault, and a second loss, ends the connection.
        if (!m_port.IsOpen() || !m_port.LineLost() || !m_port.CanReconnect() || m_reconnected)
            throw;
    }
    reconnect();
    m_timing.reset();
    const int n = lostPass("");
    pace(sentAt);
    return n;
}

int Elm327Link::request(int pid, PidValues& values) {
    // A silent adapter is prodded one step a request, so that the window hears of the
    // silence in between.
    if (m_prodding) {
        prod();
        return lostPass("");
    }
    const int dataLength = obd::pidDataLength(pid);
    const int answers = pid == kPidSpeed ? m_speedAnswers : m_pid00Answers;
    // The answer count tells the adapter to return after that many answers instead of
    // waiting out its timer. A request after one the adapter refused goes without it, to see
    // whether the refusal was the digit's.
    const bool counted =
        m_countDigit && !m_countCheck && (pid == kPidSpeed || pid == kPidSupported);
    std::string request = hexPid(pid);
    if (counted) request += "0123456789ABCDEF"[answers];
    // After NO DATA on the K-line the unit may have dropped its session: the adapter wakes it
    // again with this request, which takes seconds (a 5-baud wake-up alone takes 2.6 s).
    const Clock::Duration deadline = m_slowWakeNext ? kIsoWakeUpDeadline : kAnswerDeadline;
    m_slowWakeNext = false;
    m_lastRequest = request;
    send(request);
    const Clock::TimePoint requestSent = m_clock.now();
    const Reply reply = readReply(request, deadline);
    m_timing.reset();
    if (!reply.prompt) {
        m_log.appendLine("-no answer to " + m_lastRequest + ": prodded-");
        m_prodding = true;
        prod();
        return lostPass("");
    }

    if (const std::optional<std::string> sign = restartSign(reply, pid, dataLength)) {
        m_log.appendLine("-the adapter restarted (" + sign->substr(0, kQuoteLength) +
                         "): set up again-");
        setUp();
        m_silence.start(m_clock.now());
        m_notice = "Set up again.";  // the adapter restarted
        return lostPass(*sign);
    }

    int n = 0;
    std::string said;
    for (const std::string& line : reply.lines) {
        const elm327::LineMeaning meaning = elm327::classifyLine(line);
        if (meaning.kind != elm327::LineKind::fatal) continue;
        // A fault of this request (CAN ERROR, BUFFER FULL, ERRnn...): one reading lost.
        if (!meaning.costsOneReading) throw LinkError(meaning.explanation);
        said = line;
    }
    if (!reply.junk) {
        for (std::size_t i = 0; i < reply.lines.size(); ++i) {
            const std::string& line = reply.lines[i];
            const auto frame = elm327::parseFrame(line, m_elmProtocol);
            if (!frame) {
                said = line;
                continue;
            }
            if (frame->unit != m_speedUnit) continue;
            const auto data = elm327::mode01Data(*frame, pid, dataLength);
            if (!data) continue;
            for (std::size_t k = 0; k < data->size() && k < values.size(); ++k)
                values[k] = (*data)[k];
            n = static_cast<int>(data->size());
            m_timing = AnswerTiming{requestSent, reply.lineBegan[i]};
            break;
        }
    }
    learnCount(counted, n > 0, reply);
    if (n == 0 && isKLineProtocol(m_elmProtocol) &&
        std::any_of(reply.lines.begin(), reply.lines.end(),
                    [](const std::string& line) { return line == "NO DATA" || line == "NODATA"; }))
        m_slowWakeNext = true;
    if (n > 0) {
        m_silence.answered(m_clock.now());
    } else {
        n = lostPass(said);
    }
    if (n == 0 && pid == kPidSupported && m_speedUnitMask.size() == values.size()) {
        // The unit's mask came in a sound answer to 0100 when the connection was made; a
        // request that brings nothing now does not make it all zeros.
        std::copy(m_speedUnitMask.begin(), m_speedUnitMask.end(), values.begin());
        n = static_cast<int>(m_speedUnitMask.size());
    }
    return n;
}

int Elm327Link::lostPass(const std::string& said) {
    const Clock::TimePoint now = m_clock.now();
    m_silence.missed(now);
    if (m_silence.since(now) >= kSilenceLimit) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_silence.since(now));
        throw LinkError("No Signal\nNo request brought a reading through the ELM327 on " +
                        m_portName + " for " + std::to_string(seconds.count()) + " s" +
                        (said.empty() ? "." : " (it said " + said + ")."));
    }
    return 0;
}

// The adapter gave no prompt in time: a Bluetooth link re-pairing, a clone busy with itself,
// an adapter that hung. A bare return stops whatever a busy adapter is doing (at its prompt
// it repeats the last request, which is harmless); it is sent once a request until a prompt
// comes, then ATI shows that an ELM327 listens, and the adapter is set up again as after a
// restart: it may have restarted without a word. An adapter still silent at kSilenceLimit is
// given up.
void Elm327Link::prod() {
    const Clock::TimePoint now = m_clock.now();
    if (m_silence.since(now) >= kSilenceLimit)
        throw LinkError("No Signal\nThe ELM327 on " + m_portName + " stopped answering.");
    m_port.CLEARBUFFER();
    m_port.SENDBYTE('\r');
    if (!readReply("", kProdDeadline).prompt) return;
    m_prodding = false;
    m_promptSeen = true;
    if (!command("ATI", kSettingDeadline).prompt) noAdapter();
    setUp();
    m_silence.start(m_clock.now());  // the adapter talks again: its silence is over
    m_notice = "Set up again.";
}

// The count digit is given up only when the adapter refused it twice: a counted request
// answered "?" or NO DATA, and the request after it, without the digit, answered. One
// NO DATA of a car that had nothing to say at that moment does not cost the digit.
void Elm327Link::learnCount(bool counted, bool answered, const Reply& reply) {
    if (m_countCheck) {
        m_countCheck = false;
        if (answered && ++m_countRefusals >= kCountRefusalLimit) {
            // Old firmware (before v1.3) knows no answer count: the requests go without it
            // from now on; the adapter then waits out its timer.
            m_countDigit = false;
            m_log.appendLine("-no count digit: " + m_countRefusal + "-");
        }
        return;
    }
    if (!counted) return;
    if (answered) {
        m_countWorked = true;
    } else if (!m_countWorked && refusesCount(reply.lines)) {
        m_countCheck = true;
        m_countRefusal = lastSaid(reply).substr(0, kQuoteLength);
    }
}

// What shows that the adapter restarted since the last request, its settings back to their
// defaults: a line that says so (LV RESET, the version it prints at power-up, ERR94), the
// echo of the request from an adapter that did not echo after ATE0, or an answer without the
// header that ATH1 asked for.
std::optional<std::string> Elm327Link::restartSign(const Reply& reply, int pid,
                                                   int dataLength) const {
    for (const std::string& line : reply.lines)
        if (elm327::signalsRestart(line)) return line;
    if (reply.echoed && !m_echoesAnyway) return std::string("the echo of ") + m_lastRequest;
    const std::string bare = "41" + hexByte(static_cast<std::uint8_t>(pid));
    for (const std::string& line : reply.lines) {
        std::string text;
        for (const char c : line)
            if (c != ' ') text += c;
        if (text.size() == bare.size() + 2u * static_cast<std::size_t>(dataLength) &&
            text.compare(0, bare.size(), bare) == 0 &&
            elm327::classifyLine(line).kind == elm327::LineKind::data)
            return "an answer without its header: " + line;
    }
    return std::nullopt;
}

// A Wi-Fi adapter closed its connection: it is made once more and the adapter set up again.
void Elm327Link::reconnect() {
    const std::string lost = m_waits.NoSignal();
    m_reconnected = true;
    std::string reason = m_port.LostReason();
    m_log.appendLine("-connection lost" + (reason.empty() ? "" : ": " + reason) +
                     "; connecting again-");
    m_port.CLOSECOM();
    if (m_port.OPENCOM(m_portName + ":38400,N,8,1") == 0) {
        const std::string refused = m_port.LastOpenError();
        throw LinkError(lost + (refused.empty() ? "" : "\n" + refused));
    }
    m_promptSeen = true;
    probeRate();  // the first line on a fresh connection may be lost
    m_promptSeen = true;
    setUp();
    m_silence.start(m_clock.now());
    m_notice = "Reconnected.";
}

// The end of every request: the window's events are handled at least once, and the next
// request waits until kMinRequestInterval has passed since this one went out. A Disconnect
// here lets the request return normally.
void Elm327Link::pace(Clock::TimePoint sentAt) {
    m_waits.Until(sentAt + requestInterval(), LinkWaits::OnClose::stop);
}

}  // namespace quarvel
