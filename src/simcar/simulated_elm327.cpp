#include "simcar/simulated_elm327.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "obd/hex_text.h"
#include "obd/obd_facts.h"
#include "simcar/kline_wire.h"

namespace quarvel {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kSettingTime = 1ms;  // an AT command until its answer starts
constexpr Clock::Duration kCanSearch = 1500ms;
constexpr Clock::Duration kKLineSearch = 4500ms;  // the other buses, then the 5-baud wake-up
constexpr Clock::Duration kSearchingShown = 5ms;
// A request on CAN: the adapter puts it on the bus within a millisecond; the engine unit
// answers after about 9 ms, the gearbox a little later.
constexpr Clock::Duration kCanEngineAnswer = 10ms;
constexpr Clock::Duration kCanGearboxAnswer = 14ms;
// On the K-line the adapter sends the 6-byte request at 10400 baud, the unit answers after
// P2 and its 7-byte answer takes as long again.
constexpr Clock::Duration kKLineAnswer = 40ms;
// With adaptive timing the adapter waits this long after the last answer for another one.
constexpr Clock::Duration kAdaptiveWait = 30ms;
// SAE J1850 VPW at 10.4 kbit/s: the request and the 7-byte answer take some 20 ms, the unit
// answers after about 10 ms.
constexpr Clock::Duration kJ1850Answer = 30ms;
constexpr std::uint8_t kKwpTester = 0xF1;
constexpr Clock::Duration kSplitGap = 6ms;

constexpr char kVersion[] = "ELM327 v1.5";
// ATST's units of 4 ms, and the timeout after a reset (or ATST00): 32 hex, about 200 ms.
constexpr Clock::Duration kTimeoutUnit = 4ms;
constexpr int kDefaultTimeoutUnits = 0x32;
// The link's speed between computer and adapter where no serial rate is set (a Bluetooth or
// Wi-Fi adapter, a USB one on a port without a rate): as fast as a 115200 baud line.
constexpr int kRatelessBaud = 115200;
// The command line the adapter keeps; characters past it are dropped.
constexpr std::size_t kCommandBufferLength = 64;

struct Unit {
    std::string name;  // CAN identifier or K-line source address
    Clock::Duration answerAfter;
    std::vector<std::uint8_t> pid00;  // the supported-PID mask
};

std::vector<Unit> unitsOf(Elm327Profile::Car car) {
    switch (car) {
        case Elm327Profile::Car::can:
            return {{"7E8", kCanEngineAnswer, {0xBE, 0x1F, 0xA8, 0x13}}};
        case Elm327Profile::Car::canTwo:
            return {{"7E8", kCanEngineAnswer, {0xBE, 0x1F, 0xA8, 0x13}},
                    {"7E9", kCanGearboxAnswer, {0x98, 0x18, 0x00, 0x01}}};
        case Elm327Profile::Car::can29:
        case Elm327Profile::Car::can29Slow:
        case Elm327Profile::Car::userCan29:
            return {{"18DAF110", kCanEngineAnswer, {0xBE, 0x1F, 0xA8, 0x13}}};
        case Elm327Profile::Car::kline:
        case Elm327Profile::Car::kwp:
            return {{"10", kKLineAnswer, {0xBE, 0x1F, 0xA8, 0x13}}};
        case Elm327Profile::Car::j1850:
            return {{"10", kJ1850Answer, {0xBE, 0x1F, 0xA8, 0x13}}};
    }
    return {};
}

bool isCan(Elm327Profile::Car car) {
    return car == Elm327Profile::Car::can || car == Elm327Profile::Car::canTwo ||
           car == Elm327Profile::Car::can29 || car == Elm327Profile::Car::can29Slow ||
           car == Elm327Profile::Car::userCan29;
}

bool isKLine(Elm327Profile::Car car) {
    return car == Elm327Profile::Car::kline || car == Elm327Profile::Car::kwp;
}

// The protocol ATDPN shows once the bus is found (the "A" of an automatic search).
const char* describedProtocol(Elm327Profile::Car car) {
    switch (car) {
        case Elm327Profile::Car::can29:
            return "A7";
        case Elm327Profile::Car::can29Slow:
            return "A9";
        case Elm327Profile::Car::userCan29:
            return "AC";
        case Elm327Profile::Car::kline:
            return "A3";
        case Elm327Profile::Car::kwp:
            return "A5";
        case Elm327Profile::Car::j1850:
            return "A2";
        default:
            return "A6";
    }
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

SimulatedElm327::SimulatedElm327(Clock& clock, Elm327Profile profile)
    : m_clock(clock), m_profile(std::move(profile)), m_cycle(m_profile.drive) {}

OpenResult SimulatedElm327::open(const std::string& /*name*/, int baudRate) {
    if (baudRate <= 0) return OpenResult::failure("Not a baud rate.");
    // A Wi-Fi adapter that closed its connection takes a new one: it is the same adapter,
    // still powered, with the same car driving on behind it.
    const bool reconnect = m_closedByAdapter;
    close();
    m_closedByAdapter = false;
    m_hostRate = baudRate;
    m_firstLineDone = false;
    m_openedAt = m_clock.now();
    m_line.clear();
    m_busy = Busy::idle;
    m_busyUntil = m_openedAt;
    m_out.clear();
    m_outFree = m_openedAt;
    m_open = true;
    if (reconnect) return OpenResult::success();
    m_cycle = DriveCycle(m_profile.drive);
    m_glitches = SpeedGlitches(m_profile.glitch);
    m_rate = m_profile.rate;
    // The adapter has been powered for a while: it waits at its prompt with the settings it
    // starts with. A new open does not restart it (only ATZ does).
    resetSettings();
    m_linkUp.reset();
    m_sessionLost = false;
    m_quietRestartDone = false;
    m_lastCommand.clear();
    m_commands.clear();
    m_bytesBeforePrompt = 0;
    m_speedRequests = 0;
    m_countedRequests = 0;
    return OpenResult::success();
}

void SimulatedElm327::resetSettings() {
    m_echo = true;
    m_linefeeds = false;
    m_spaces = true;
    m_headers = false;
    m_adaptive = true;
    m_timeoutUnits = kDefaultTimeoutUnits;
    m_protocolFound = false;  // the protocol is searched for again; the car drives on
}

void SimulatedElm327::close() {
    m_open = false;
}

bool SimulatedElm327::setBaudRate(int baudRate) {
    if (!m_open || baudRate <= 0) return false;
    m_hostRate = baudRate;
    return true;
}

bool SimulatedElm327::lostAt(Clock::TimePoint t) const {
    return m_profile.hangUpAfter && t >= m_openedAt + *m_profile.hangUpAfter;
}

bool SimulatedElm327::lineLost() const {
    return m_open && (m_closedByAdapter || lostAt(m_clock.now()));
}

void SimulatedElm327::transmit(const std::string& text, Clock::TimePoint at) {
    const Clock::Duration perByte =
        serialByteTime(m_profile.hasRate ? m_profile.rate : kRatelessBaud);
    Clock::TimePoint t = std::max(at, m_outFree);
    for (const char c : text) {
        t += perByte;
        if (!silentAt(t)) m_out.emplace_back(t, static_cast<std::uint8_t>(c));
        if (c == '\r' && m_linefeeds) {
            t += perByte;
            if (!silentAt(t)) m_out.emplace_back(t, static_cast<std::uint8_t>('\n'));
        }
    }
    m_outFree = t;
}

bool SimulatedElm327::silentAt(Clock::TimePoint t) const {
    return m_profile.silentFrom && m_profile.silentUntil && t >= *m_profile.silentFrom &&
           t < *m_profile.silentUntil;
}

void SimulatedElm327::transmitPrompt(Clock::TimePoint at) {
    transmit("\r>", at);
    m_busyUntil = m_outFree;
}

void SimulatedElm327::transmitAnswerLine(const std::string& text, Clock::TimePoint at) {
    if (m_profile.splitAnswers && text.size() > 2) {
        const std::size_t half = text.size() / 2;
        transmit(text.substr(0, half), at);
        transmit(text.substr(half) + "\r", m_outFree + kSplitGap);
    } else {
        transmit(text + "\r", at);
    }
}

void SimulatedElm327::writeByte(std::uint8_t byte) {
    if (!m_open || m_profile.silent || m_closedByAdapter) return;
    const Clock::TimePoint now = m_clock.now();
    if (lostAt(now) || silentAt(now)) return;
    // At another rate the adapter's receiver makes nothing of the bits.
    if (m_profile.hasRate && m_hostRate != m_rate) return;
    if (m_profile.firstLineLost && !m_firstLineDone) {
        // A fresh Bluetooth or Wi-Fi link: the first line is lost on the way.
        if (byte == '\r') m_firstLineDone = true;
        return;
    }
    const Clock::TimePoint arrival =
        now + serialByteTime(m_profile.hasRate ? m_hostRate : kRatelessBaud);

    if (m_busy != Busy::idle && arrival < m_busyUntil) {
        // A byte before the prompt: a request in hand is stopped; the byte itself is lost.
        ++m_bytesBeforePrompt;
        if (m_busy == Busy::request) {
            while (!m_out.empty() && m_out.back().first > arrival) m_out.pop_back();
            m_outFree = m_out.empty() ? arrival : std::max(arrival, m_out.back().first);
            transmit("STOPPED\r", arrival);
            transmitPrompt(m_outFree);
            m_busy = Busy::setting;
        }
        return;
    }
    m_busy = Busy::idle;
    if (m_profile.quietRestartAfter && !m_quietRestartDone && m_line.empty() &&
        now >= m_openedAt + *m_profile.quietRestartAfter) {
        m_quietRestartDone = true;
        resetSettings();
    }
    if (m_echo || m_profile.clone) transmit(std::string(1, static_cast<char>(byte)), arrival);
    if (byte == '\r') {
        const std::string line = m_line;
        m_line.clear();
        execute(line, arrival);
    } else if (byte != ' ' && byte != '\n' && m_line.size() < kCommandBufferLength) {
        m_line += static_cast<char>(byte);
    }
}

void SimulatedElm327::execute(const std::string& line, Clock::TimePoint at) {
    m_commands.push_back(line);
    // An empty line repeats the last command.
    const std::string command = line.empty() ? m_lastCommand : upper(line);
    if (!line.empty()) m_lastCommand = command;
    executeAt(command, at);
}

void SimulatedElm327::executeAt(const std::string& command, Clock::TimePoint at) {
    m_busy = Busy::setting;
    auto answer = [&](const std::string& text) {
        transmit(text + "\r", at + kSettingTime);
        transmitPrompt(m_outFree);
    };
    auto flag = [&](const char* prefix, bool& setting) {
        if (command == std::string(prefix) + "0" || command == std::string(prefix) + "1") {
            setting = command.back() == '1';
            answer("OK");
            return true;
        }
        return false;
    };

    if (command == "ATZ") {
        resetSettings();
        if (m_profile.resetDropsRate) m_rate = Elm327Profile::kOwnRate;
        std::string text = "\r\r";
        if (m_profile.junkAfterReset) text = "\xFC" + text;
        if (m_profile.nulBytes) text = std::string(1, '\0') + text;
        transmit(text + kVersion + "\r", at + m_profile.resetTime);
        transmitPrompt(m_outFree);
        return;
    }
    if (command == "ATI") return answer(kVersion);
    if (command == "ATE0" || command == "ATE1") {
        // A clone says OK and goes on echoing.
        m_echo = command.back() == '1';
        return answer("OK");
    }
    if (flag("ATL", m_linefeeds) || flag("ATS", m_spaces) || flag("ATH", m_headers)) return;
    if (command.rfind("ATAT", 0) == 0 && command.size() == 5) {
        if (m_profile.clone) return answer("?");
        m_adaptive = command[4] != '0';
        return answer("OK");
    }
    if (command.rfind("ATST", 0) == 0 && command.size() == 6) {
        if (m_profile.clone) return answer("?");
        m_timeoutUnits = std::stoi(command.substr(4), nullptr, 16);
        if (m_timeoutUnits == 0) m_timeoutUnits = kDefaultTimeoutUnits;
        return answer("OK");
    }
    if (command.rfind("ATSP", 0) == 0 && command.size() == 5) {
        m_protocolFound = false;
        return answer("OK");
    }
    if (command == "ATDPN") {
        if (!m_protocolFound) return answer("A0");
        return answer(describedProtocol(m_profile.car));
    }
    if (command.size() >= 4 && command.size() <= 5 &&
        std::all_of(command.begin(), command.end(),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }) &&
        command.rfind("01", 0) == 0) {
        return executeRequest(command, at);
    }
    answer("?");
}

std::string SimulatedElm327::frameText(const std::string& unit,
                                       const std::vector<std::uint8_t>& data) const {
    const Elm327Profile::Car car = m_profile.car;
    std::vector<std::string> parts;
    if (isCan(car)) {
        std::vector<std::uint8_t> bytes = data;
        if (m_headers ? m_profile.padWithHeaders : m_profile.padWithoutHeaders)
            bytes.resize(7, m_profile.padding);  // the length byte and 7 bytes: a whole frame
        if (m_headers) {
            parts.push_back(unit);
            parts.push_back(hexByte(static_cast<std::uint8_t>(data.size())));
        }
        for (const std::uint8_t b : bytes) parts.push_back(hexByte(b));
    } else {
        const auto source = static_cast<std::uint8_t>(std::stoi(unit, nullptr, 16));
        // The header, the data and the check byte, in one buffer from the start.
        std::vector<std::uint8_t> bytes;
        bytes.reserve(3 + data.size() + 1);
        if (car == Elm327Profile::Car::kwp) {
            bytes.push_back(static_cast<std::uint8_t>(0x80 | data.size()));
            bytes.push_back(kKwpTester);
        } else {
            bytes.push_back(obd::kIsoAnswerHeader0);
            bytes.push_back(obd::kIsoAnswerHeader1);
        }
        bytes.push_back(source);
        for (const std::uint8_t b : data) bytes.push_back(b);
        if (car == Elm327Profile::Car::j1850) {
            bytes.push_back(obd::j1850Crc(bytes));
        } else if (car != Elm327Profile::Car::kwp || !m_profile.kwpWithoutCheckByte) {
            bytes.push_back(obd::checksum(bytes));
        }
        if (m_headers) {
            for (const std::uint8_t b : bytes) parts.push_back(hexByte(b));
        } else {
            for (const std::uint8_t b : data) parts.push_back(hexByte(b));
        }
    }
    std::string text = m_profile.nulBytes ? std::string(1, '\0') : std::string();
    bool first = true;
    for (const std::string& part : parts) {
        if (!first && m_spaces) text += ' ';
        text += part;
        first = false;
    }
    return text;
}

void SimulatedElm327::executeRequest(const std::string& command, Clock::TimePoint at) {
    m_busy = Busy::request;
    const int pid = std::stoi(command.substr(2, 2), nullptr, 16);
    int count = command.size() == 5 ? std::stoi(command.substr(4), nullptr, 16) : 0;
    if (count > 0 && m_profile.countDigit == Elm327Profile::CountDigit::refused) {
        // Firmware before v1.3 reads the digit as half a byte: not a valid request.
        transmit("?\r", at + kSettingTime);
        transmitPrompt(m_outFree);
        return;
    }
    if (count > 0 && m_profile.countDigit == Elm327Profile::CountDigit::refusedNoData) {
        // A clone that sends the odd-length request to the car, which does not answer it.
        transmit("NO DATA\r", at + kTimeoutUnit * m_timeoutUnits);
        transmitPrompt(m_outFree);
        return;
    }
    if (count > 0 && ++m_countedRequests == 1 && m_profile.firstCountedNoData) {
        transmit("NO DATA\r", at + kTimeoutUnit * m_timeoutUnits);
        transmitPrompt(m_outFree);
        return;
    }
    const bool waitsTimer = count > 0 && m_profile.countDigit == Elm327Profile::CountDigit::ignored;
    if (waitsTimer) count = 0;
    const Clock::Duration timeout = kTimeoutUnit * m_timeoutUnits;
    const Clock::TimePoint start = at + m_profile.extraLatency;

    int speedRequest = 0;
    if (pid == obd::kPidSpeed) speedRequest = ++m_speedRequests;
    if (m_profile.mutedFromRequest > 0 && speedRequest >= m_profile.mutedFromRequest) {
        m_busyUntil = Clock::TimePoint::max();  // never a prompt again
        return;
    }

    if (speedRequest > 0 &&
        std::count(m_profile.connectionClosedAtRequests.begin(),
                   m_profile.connectionClosedAtRequests.end(), speedRequest) > 0) {
        // The Wi-Fi adapter closes the connection: nothing more reaches the computer.
        m_closedByAdapter = true;
        m_out.clear();
        m_busy = Busy::idle;
        return;
    }
    if (speedRequest > 0 && speedRequest == m_profile.restartAtRequest) {
        // A supply dip: the request is lost, the adapter starts afresh.
        while (!m_out.empty() && m_out.back().first > at) m_out.pop_back();
        m_outFree = std::max(at, m_out.empty() ? at : m_out.back().first);
        resetSettings();
        transmit(
            m_profile.restartSaysLvReset ? "\r\rLV RESET\r" : std::string("\r\r") + kVersion + "\r",
            at + m_profile.resetTime);
        transmitPrompt(m_outFree);
        return;
    }

    Clock::TimePoint busStart = start;
    if (!m_protocolFound) {
        transmit("SEARCHING...\r", start + kSearchingShown);
        const Clock::Duration search =
            m_profile.searchTime.value_or(isKLine(m_profile.car) ? kKLineSearch : kCanSearch);
        busStart = start + search;
        if (!m_profile.searchFault.empty()) {
            transmit(m_profile.searchFault + "\r", busStart);
            transmitPrompt(m_outFree);
            return;
        }
        m_protocolFound = true;
        if (!m_linkUp) m_linkUp = busStart;
        m_sessionLost = false;
    } else if (m_sessionLost && speedRequest > 0) {
        // The adapter wakes the K-line unit again before it sends the request.
        m_sessionLost = false;
        if (m_profile.wakeShowsDots) {
            transmit("BUS INIT: ", start + kSearchingShown);
            for (int dot = 1; dot <= 3; ++dot) transmit(".", start + m_profile.wakeTime * dot / 4);
            transmit("OK\r", start + m_profile.wakeTime);
        }
        busStart = start + m_profile.wakeTime;
    } else if (speedRequest > 0 && speedRequest == m_profile.searchAgainAtRequest) {
        // The bus was lost: the adapter searches again; the car drives on meanwhile.
        transmit("SEARCHING...\r", start + kSearchingShown);
        busStart = start + m_profile.searchAgainTime;
    }
    if (speedRequest > 0 && speedRequest == m_profile.faultAtRequest) {
        transmit(m_profile.requestFault + "\r", busStart + kCanEngineAnswer);
        transmitPrompt(m_outFree);
        return;
    }
    if (speedRequest > 0 && speedRequest == m_profile.sessionLostAtRequest) {
        // The unit has dropped its session: the adapter's request goes unanswered.
        m_sessionLost = true;
        transmit("NO DATA\r", busStart + timeout);
        transmitPrompt(m_outFree);
        return;
    }
    if (speedRequest > 0 && m_profile.adapterErrorEvery > 0 &&
        speedRequest >= m_profile.adapterErrorFromRequest &&
        speedRequest % m_profile.adapterErrorEvery == 0) {
        transmit(m_profile.adapterError + "\r", busStart + kCanEngineAnswer);
        transmitPrompt(m_outFree);
        return;
    }
    if ((speedRequest > 0 && m_profile.noDataEvery > 0 &&
         speedRequest % m_profile.noDataEvery == 0) ||
        (speedRequest > 0 && m_profile.noDataFromRequest > 0 &&
         speedRequest >= m_profile.noDataFromRequest) ||
        (speedRequest > 0 && m_profile.noDataFrom && m_profile.noDataUntil &&
         at >= *m_profile.noDataFrom && at < *m_profile.noDataUntil) ||
        (pid != obd::kPidSupported && pid != obd::kPidSpeed)) {
        transmit("NO DATA\r", busStart + timeout);
        transmitPrompt(m_outFree);
        return;
    }
    if (speedRequest > 0 && m_profile.strayByteEvery > 0 &&
        speedRequest % m_profile.strayByteEvery == 0) {
        transmit("STOPPED\r", busStart + 2ms);
        transmitPrompt(m_outFree);
        return;
    }

    if (pid == obd::kPidSpeed && m_profile.noDataAt) {
        const Clock::TimePoint t = busStart + unitsOf(m_profile.car).front().answerAfter;
        if (m_profile.noDataAt(reportedSpeed(t))) {
            transmit("NO DATA\r", busStart + timeout);
            transmitPrompt(m_outFree);
            return;
        }
    }

    // The answers leave the adapter on time and reach the computer late on a link that holds
    // them up; the units took their values on time.
    const Clock::Duration heldUp =
        speedRequest > 0 && m_profile.holdUp ? m_profile.holdUp(speedRequest) : Clock::Duration{};
    Clock::TimePoint last = busStart;
    int answered = 0;
    for (const Unit& unit : unitsOf(m_profile.car)) {
        const Clock::TimePoint t = busStart + unit.answerAfter;
        std::vector<std::uint8_t> data = {obd::kPositiveAnswer, static_cast<std::uint8_t>(pid)};
        if (pid == obd::kPidSupported) {
            data.insert(data.end(), unit.pid00.begin(), unit.pid00.end());
        } else {
            const int kmh = m_glitches.report(reportedSpeed(t), m_cycle, t - *m_linkUp);
            data.push_back(static_cast<std::uint8_t>(kmh));
        }
        transmitAnswerLine(frameText(unit.name, data), t + heldUp);
        last = std::max(last, m_outFree);
        ++answered;
        if (count > 0 && answered >= count) break;
    }
    Clock::TimePoint end =
        count > 0 && answered >= count ? last : last + (m_adaptive ? kAdaptiveWait : timeout);
    if (waitsTimer) end = last + timeout;  // it took the digit, and waits its whole timer
    transmitPrompt(end);
}

int SimulatedElm327::inputAvailable() {
    if (!m_open) return 0;
    const Clock::TimePoint now = m_clock.now();
    if (lostAt(now)) return 0;
    int n = 0;
    for (const auto& [t, byte] : m_out) {
        if (t > now) break;
        ++n;
    }
    return n;
}

std::uint8_t SimulatedElm327::readByte() {
    if (inputAvailable() == 0) return 0;
    const std::uint8_t byte = m_out.front().second;
    m_out.pop_front();
    // Bits sent at another rate than the computer's arrive as garbage, never as text.
    if (m_profile.hasRate && m_hostRate != m_rate) return 0xFE;
    return byte;
}

void SimulatedElm327::clearInput() {
    if (!m_open) return;
    const Clock::TimePoint now = m_clock.now();
    while (!m_out.empty() && m_out.front().first <= now) m_out.pop_front();
}

void SimulatedElm327::waitForInput(Clock::TimePoint deadline) {
    if (!m_open) return;
    const Clock::TimePoint now = m_clock.now();
    if (now >= deadline || inputAvailable() > 0 || lostAt(now)) return;
    Clock::TimePoint until = deadline;
    if (!m_out.empty()) until = std::min(until, m_out.front().first);
    if (m_profile.hangUpAfter) until = std::min(until, m_openedAt + *m_profile.hangUpAfter);
    m_clock.sleepUntil(std::max(until, now));
}

int SimulatedElm327::reportedSpeed(Clock::TimePoint t) const {
    const Clock::TimePoint from = m_linkUp ? m_profile.valueAge.valueMoment(t, *m_linkUp) : t;
    const double v = std::floor(modelSpeed(from) + (m_profile.roundsSpeed ? 0.5 : 0.0));
    return static_cast<int>(std::clamp(v, 0.0, 255.0));
}

double SimulatedElm327::modelSpeed(Clock::TimePoint t) const {
    if (!m_linkUp || t < *m_linkUp) return 0.0;  // the car starts when the bus is first found
    return m_cycle.speedAt(t - *m_linkUp);
}

std::vector<RunTruth> SimulatedElm327::runsUntil(Clock::TimePoint until) {
    if (!m_linkUp) return {};
    return m_cycle.runsUntil(*m_linkUp, until);
}

}  // namespace quarvel
