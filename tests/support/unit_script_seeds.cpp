#include "unit_script_seeds.h"

#include <chrono>
#include <cmath>
#include <random>

#include "kline/kline_timing.h"
#include "obd/hex_text.h"
#include "obd/obd_facts.h"
#include "simcar/drive_cycle.h"
#include "simcar/speed_glitch.h"
#include "simcar/unit_frames.h"

namespace quarvel::test {

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The polling pace against the simulated car: six request bytes with their echoes, P2, a
// seven-byte answer with P1 gaps, and the 140 ms pause.
constexpr Clock::Duration kPassPeriod = 197ms;

bool isIsoKeybytes(int kb1, int kb2) {
    return (kb1 == 0x08 && kb2 == 0x08) || (kb1 == 0x94 && kb2 == 0x94);
}
bool isKwpKeybytes(int kb1, int kb2) {
    return kb2 == 0x8F && (kb1 == 0xE9 || kb1 == 0xEA);
}

class ScriptBuilder {
public:
    ScriptBuilder(const EcuScenario& scenario, UnitScript& script)
        : m_scenario(scenario),
          m_script(script),
          m_rng(scenario.noiseSeed),
          m_bitError(scenario.bitErrorRate) {}

    UnitReply& reply(Clock::Duration delay, Clock::Duration gap, Bytes bytes) {
        for (std::uint8_t& byte : bytes) byte = corrupt(byte);
        UnitReply r;
        r.delay = nearestScriptDelay(delay);
        r.gap = std::chrono::round<std::chrono::milliseconds>(gap);
        r.bytes = std::move(bytes);
        m_script.replies.push_back(std::move(r));
        return m_script.replies.back();
    }

    UnitReply& answer(bool kwp2000, std::uint8_t pid, const Bytes& data) {
        Bytes bytes = mode01Answer(kwp2000, 0x10, pid, data);
        if (m_scenario.secondUnitAddress) {
            const Bytes second = mode01Answer(kwp2000, *m_scenario.secondUnitAddress, pid, data);
            bytes.insert(bytes.end(), second.begin(), second.end());
        }
        return reply(m_scenario.p2, m_scenario.p1, std::move(bytes));
    }

private:
    std::uint8_t corrupt(std::uint8_t byte) {
        if (m_scenario.bitErrorRate <= 0.0) return byte;
        for (int bit = 0; bit < 8; ++bit) {
            if (m_bitError(m_rng)) byte = static_cast<std::uint8_t>(byte ^ (1u << bit));
        }
        return byte;
    }

    const EcuScenario& m_scenario;
    UnitScript& m_script;
    std::mt19937_64 m_rng;
    std::bernoulli_distribution m_bitError;
};

}  // namespace

UnitScript scriptFromScenario(const EcuScenario& scenario, const SeedShape& shape) {
    UnitScript script;
    script.echo = scenario.echo;
    script.cablePulledAtEnd = shape.cablePulledAtEnd;
    script.tickOffset = shape.tickOffset;
    script.decimalSeparator = shape.decimalSeparator;
    ScriptBuilder unit(scenario, script);

    // The tester tries the whole wake-up timing::kInitAttempts times before it gives up.
    int protocol = 0;
    int spoilt = 0;  // wake-up answers spoilt so far (EcuScenario::wakeUpsSpoilt)
    for (int attempt = 0; attempt < timing::kInitAttempts && protocol == 0; ++attempt) {
        // The 5-baud address: the unit answers W1 after the stop bit, its bytes W2 apart.
        bool unknownKeybytes = false;
        if (scenario.answersFiveBaud) {
            Bytes fiveBaud = scenario.fiveBaudAnswer;
            if (fiveBaud.size() >= 3 && spoilt < scenario.wakeUpsSpoilt) {
                ++spoilt;
                fiveBaud[1] ^= 0x01;
            }
            unit.reply(scenario.w1, scenario.w2, fiveBaud);
            if (fiveBaud.size() < 3) return script;  // the tester waits for the rest in vain
            if (fiveBaud[0] == 0x55) {
                if (isIsoKeybytes(fiveBaud[1], fiveBaud[2])) {
                    protocol = 1;
                } else if (isKwpKeybytes(fiveBaud[1], fiveBaud[2])) {
                    protocol = 128;
                } else {
                    unknownKeybytes = true;  // the tester tries again, or gives up
                }
                // The inverted address, W4 after the tester's inverted keybyte 2.
                if (protocol != 0) unit.reply(scenario.w4, 0ms, {scenario.invertedAddress});
            }
        } else {
            unit.reply(0ms, 0ms, {});
        }

        // The fast initialisation, when the 5-baud answer brought no protocol.
        if (protocol == 0 && !unknownKeybytes) {
            if (scenario.answersFastInit) {
                Bytes answer = withChecksum(scenario.fastInitAnswer);
                if (answer.size() >= 3 && spoilt < scenario.wakeUpsSpoilt) {
                    ++spoilt;
                    answer[answer.size() - 3] ^= 0x01;
                }
                unit.reply(scenario.p2, scenario.p1, answer);
                const std::size_t kb = answer[0] == 0x80 ? 5 : 4;
                if (answer.size() > kb + 1 && isKwpKeybytes(answer[kb], answer[kb + 1]))
                    protocol = answer[0];
            } else {
                unit.reply(0ms, 0ms, {});
            }
        }
    }
    if (protocol == 0) return script;  // a unit that is not awake answers no request

    const bool kwp2000 = protocol != 1;
    Bytes mask = scenario.supportedPids;
    mask.resize(4, 0x00);
    unit.answer(kwp2000, 0x00, mask);

    const DriveCycle cycle(scenario.drive);
    SpeedGlitches glitches(scenario.glitch);
    bool running = false;
    for (int pass = 0; pass < shape.passes; ++pass) {
        const double v = cycle.speedAt(pass * kPassPeriod);
        const auto kmh = static_cast<std::uint8_t>(glitches.report(
            static_cast<int>(std::clamp(std::trunc(v), 0.0, 255.0)), cycle, pass * kPassPeriod));
        UnitReply& r = unit.answer(kwp2000, 0x0D, {kmh});
        if (kmh >= 100) running = true;
        if (kmh == 0 && running) {
            running = false;
            r.clickReset = shape.resetAfterFinish;
        }
    }
    if (shape.disconnectAtEnd) script.replies.back().clickDisconnect = true;
    return script;
}

std::vector<NamedScript> seedScripts() {
    std::vector<NamedScript> seeds;

    seeds.push_back({"iso9141_0808", scriptFromScenario(EcuScenario::iso9141(0x08))});
    {
        SeedShape shape;
        shape.decimalSeparator = ",";
        shape.tickOffset = kTicksBeforeWrap;
        seeds.push_back(
            {"iso9141_9494_comma_wrap", scriptFromScenario(EcuScenario::iso9141(0x94), shape)});
    }
    seeds.push_back({"kwp2000_5baud_e98f", scriptFromScenario(EcuScenario::kwp2000FiveBaud(0xE9))});
    {
        SeedShape shape;
        shape.tickOffset = kTicksBefore2To31;
        seeds.push_back({"kwp2000_5baud_ea8f_2to31",
                         scriptFromScenario(EcuScenario::kwp2000FiveBaud(0xEA), shape)});
    }
    seeds.push_back({"kwp2000_fast_83", scriptFromScenario(EcuScenario::kwp2000FastInit())});
    seeds.push_back({"kwp2000_fast_80", scriptFromScenario(EcuScenario::kwp2000FastInit(
                                            {0x80, 0xF1, 0x10, 0x03, 0xC1, 0xEA, 0x8F}))});
    seeds.push_back({"no_answer", scriptFromScenario(EcuScenario::silentUnit())});
    {
        EcuScenario slow = EcuScenario::iso9141();
        slow.w1 = std::chrono::milliseconds{280};
        seeds.push_back({"iso9141_sync_after_280ms", scriptFromScenario(slow)});
    }
    {
        EcuScenario unknown = EcuScenario::iso9141();
        unknown.fiveBaudAnswer = {0x55, 0x08, 0x94};
        seeds.push_back({"unknown_keybytes_5baud", scriptFromScenario(unknown)});
    }
    {
        EcuScenario spoilt = EcuScenario::iso9141();
        spoilt.wakeUpsSpoilt = 1;
        seeds.push_back({"keybytes_spoilt_once", scriptFromScenario(spoilt)});
        EcuScenario fast = EcuScenario::kwp2000FastInit();
        fast.wakeUpsSpoilt = 1;
        seeds.push_back({"fast_keybytes_spoilt_once", scriptFromScenario(fast)});
    }
    {
        EcuScenario spike = EcuScenario::iso9141();
        spike.glitch = SpeedGlitch::spike;
        seeds.push_back({"spike_while_standing", scriptFromScenario(spike)});
        EcuScenario zero = EcuScenario::iso9141();
        zero.glitch = SpeedGlitch::loneZero;
        seeds.push_back({"lone_zero_in_launch", scriptFromScenario(zero)});
    }
    {
        EcuScenario noisy = EcuScenario::iso9141();
        noisy.bitErrorRate = 0.01;
        noisy.noiseSeed = 7;
        seeds.push_back({"line_noise", scriptFromScenario(noisy)});
    }
    {
        EcuScenario two = EcuScenario::iso9141();
        two.secondUnitAddress = 0x18;
        seeds.push_back({"two_units", scriptFromScenario(two)});
    }
    {
        EcuScenario deaf = EcuScenario::iso9141();
        deaf.echo = false;
        seeds.push_back({"no_echo", scriptFromScenario(deaf)});
    }
    {
        SeedShape shape;
        shape.passes = 50;  // some seconds into the first run
        shape.disconnectAtEnd = false;
        seeds.push_back(
            {"ignition_off_mid_run", scriptFromScenario(EcuScenario::iso9141(), shape)});
        shape.cablePulledAtEnd = true;
        seeds.push_back(
            {"cable_pulled_mid_run", scriptFromScenario(EcuScenario::iso9141(), shape)});
    }
    {
        SeedShape shape;
        shape.passes = 300;  // two runs of the drive cycle
        shape.resetAfterFinish = true;
        seeds.push_back({"reset_and_run_again", scriptFromScenario(EcuScenario::iso9141(), shape)});
    }
    seeds.push_back({"elm327_can", elm327Script({})});
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::canTwo;
        shape.rateSearch = true;
        seeds.push_back({"elm327_can_two_units", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::kline;
        shape.clone = true;
        seeds.push_back({"elm327_kline_clone", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.searchFault = "UNABLE TO CONNECT";
        seeds.push_back({"elm327_unable_to_connect", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.padded = true;
        shape.rateSearch = true;
        seeds.push_back({"elm327_genuine_padded", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::can29;
        shape.padded = true;
        shape.nuls = true;
        seeds.push_back({"elm327_can29_padded_nuls", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.countRefused = true;
        shape.clone = true;
        seeds.push_back({"elm327_old_firmware_no_count", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::kwp;
        seeds.push_back({"elm327_kwp_without_check_byte", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::j1850;
        seeds.push_back({"elm327_j1850", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.padded = true;
        shape.searchAgain = true;
        seeds.push_back({"elm327_searching_again_mid_run", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.glitch = SpeedGlitch::spike;
        seeds.push_back({"elm327_spike_while_standing", elm327Script(shape)});
        shape.glitch = SpeedGlitch::loneZero;
        seeds.push_back({"elm327_lone_zero_in_launch", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::can29Slow;
        shape.padded = true;
        seeds.push_back({"elm327_can29_250k", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::userCan29;
        seeds.push_back({"elm327_user_can29", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.countRefusedNoData = true;
        seeds.push_back({"elm327_count_refused_no_data", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.adapterError = "CAN ERROR";
        seeds.push_back({"elm327_can_error_now_and_then", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.adapterError = "BUFFER FULL";
        shape.padded = true;
        seeds.push_back({"elm327_buffer_full_now_and_then", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.restartLine = "ELM327 v1.5";
        seeds.push_back({"elm327_restart_banner", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.restartLine = "LV RESET";
        shape.padded = true;
        seeds.push_back({"elm327_restart_lv_reset", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::kline;
        shape.sessionLost = true;
        seeds.push_back({"elm327_kline_woken_silently", elm327Script(shape)});
    }
    {
        Elm327SeedShape shape;
        shape.car = Elm327SeedShape::Car::kwp;
        shape.sessionLost = true;
        shape.wakeDots = true;
        seeds.push_back({"elm327_kwp_woken_with_dots", elm327Script(shape)});
    }
    return seeds;
}

namespace {

std::vector<std::uint8_t> textBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// One answer line of a unit as the adapter shows it with ATH1 ATS0.
std::string elm327Line(const Elm327SeedShape& shape, const std::string& unit,
                       const std::vector<int>& data) {
    using Car = Elm327SeedShape::Car;
    std::string line = shape.nuls ? std::string(1, '\0') : std::string();
    std::vector<std::uint8_t> bytes;
    switch (shape.car) {
        case Car::kline:
        case Car::j1850:
            bytes = {obd::kIsoAnswerHeader0, obd::kIsoAnswerHeader1,
                     static_cast<std::uint8_t>(std::stoi(unit, nullptr, 16))};
            bytes.insert(bytes.end(), data.begin(), data.end());
            bytes.push_back(shape.car == Car::kline ? obd::checksum(bytes) : obd::j1850Crc(bytes));
            break;
        case Car::kwp:
            // Format byte 0x80 + length, tester F1, the unit; no check byte.
            bytes = {static_cast<std::uint8_t>(0x80 | data.size()), 0xF1,
                     static_cast<std::uint8_t>(std::stoi(unit, nullptr, 16))};
            bytes.insert(bytes.end(), data.begin(), data.end());
            break;
        case Car::can:
        case Car::canTwo:
        case Car::can29:
        case Car::can29Slow:
        case Car::userCan29:
            line += unit + hexByte(static_cast<std::uint8_t>(data.size()));
            bytes.assign(data.begin(), data.end());
            if (shape.padded)
                bytes.resize(7, unit.size() == 8 ? std::uint8_t{0x55} : std::uint8_t{0});
            break;
    }
    for (const std::uint8_t b : bytes) line += hexByte(b);
    return line + "\r";
}

}  // namespace

UnitScript elm327Script(const Elm327SeedShape& shape) {
    using std::chrono::milliseconds;
    UnitScript script;
    script.elm327 = true;
    script.echo = false;
    script.elm327RateSearch = shape.rateSearch;
    using Car = Elm327SeedShape::Car;
    // The car behind the adapter answers a K-line request after some 40 ms; a bus search
    // ends with the 5-baud wake-up there.
    const bool kline = shape.car == Car::kline || shape.car == Car::kwp;
    const std::vector<std::string> units =
        shape.car == Car::canTwo ? std::vector<std::string>{"7E8", "7E9"}
        : shape.car == Car::can29 || shape.car == Car::can29Slow || shape.car == Car::userCan29
            ? std::vector<std::string>{"18DAF110"}
        : shape.car == Car::can ? std::vector<std::string>{"7E8"}
                                : std::vector<std::string>{"10"};
    std::string protocol = "A6";
    if (shape.car == Car::can29) protocol = "A7";
    if (shape.car == Car::kline) protocol = "A3";
    if (shape.car == Car::kwp) protocol = "A5";
    if (shape.car == Car::j1850) protocol = "A2";
    if (shape.car == Car::can29Slow) protocol = "A9";
    if (shape.car == Car::userCan29) protocol = "AC";
    auto say = [&](milliseconds delay, const std::string& command, const std::string& text) {
        UnitReply reply;
        reply.delay = delay;
        const std::string echo = shape.clone && !command.empty() ? command + "\r" : "";
        reply.bytes = textBytes(echo + text + "\r>");
        script.replies.push_back(reply);
    };
    // The first line: a rate probe on a serial port, a harmless line elsewhere.
    say(milliseconds{2}, "", "?\r");
    const std::string nul = shape.nuls ? std::string(1, '\0') : std::string();
    const std::vector<int> mask = {0x41, 0x00, 0xBE, 0x1F, 0xA8, 0x13};
    std::string pid00;
    for (const std::string& unit : units) pid00 += elm327Line(shape, unit, mask);
    auto speedAnswer = [&](int kmh) {
        std::string text;
        for (const std::string& unit : units) text += elm327Line(shape, unit, {0x41, 0x0D, kmh});
        return text;
    };
    // The set-up: at Connect, and again after the adapter restarted.
    auto setUp = [&](int kmh) {
        say(milliseconds{128 + 16 * 42}, "ATZ", nul + "\r\rELM327 v1.5\r");
        say(milliseconds{2}, "ATE0", "ATE0\rOK\r");  // the echo in front of OK
        for (const char* setting : {"ATL0", "ATS0", "ATH1"}) say(milliseconds{2}, setting, "OK\r");
        for (const char* setting : {"ATAT1", "ATST19"})
            say(milliseconds{2}, setting, shape.clone ? "?\r" : "OK\r");
        say(milliseconds{2}, "ATSP0", "OK\r");
        if (!shape.searchFault.empty()) {
            say(milliseconds{1200 + 100 * 3}, "0100", "SEARCHING...\r" + shape.searchFault + "\r");
            return false;
        }
        say(milliseconds{1200 + 100 * (kline ? 33 : 3)}, "0100", "SEARCHING...\r" + pid00);
        say(milliseconds{2}, "ATDPN", protocol + "\r");
        say(milliseconds{kline ? 40 : 15}, "010D", speedAnswer(kmh));
        return true;
    };
    if (!setUp(0)) return script;
    // The supported-PID request carries the count digit, which old firmware refuses.
    say(milliseconds{15}, "0100",
        shape.countRefused         ? "?\r"
        : shape.countRefusedNoData ? "NO DATA\r"
                                   : pid00);

    DriveCycle::Params params;
    params.firstStand = std::chrono::seconds{1};
    const DriveCycle cycle(params);
    SpeedGlitches glitches(shape.glitch);
    const milliseconds step{100};
    Clock::Duration t{};
    int after100 = 0;
    bool searched = false;
    bool restarted = false;
    bool woken = false;
    int pass = 0;
    while (after100 < 10) {
        t += step;
        ++pass;
        const int kmh = glitches.report(static_cast<int>(std::floor(cycle.speedAt(t))), cycle, t);
        if (kmh >= 100) ++after100;
        if (shape.countRefusedNoData && pass == 2) {
            say(step, "010D1", "NO DATA\r");  // the second refusal
            continue;
        }
        if (!shape.adapterError.empty() && pass % 25 == 0) {
            say(step, "010D1", shape.adapterError + "\r");
            continue;
        }
        if (!shape.restartLine.empty() && !restarted && kmh >= 40) {
            restarted = true;
            say(step, "", "\r\r" + shape.restartLine + "\r");
            setUp(kmh);
            continue;
        }
        if (shape.sessionLost && !woken && kmh >= 40) {
            woken = true;
            say(step, "010D1", "NO DATA\r");
            // The wake-up: "BUS INIT: " at once, the dots 0.6 s apart, then the answer.
            if (shape.wakeDots) {
                say(step, "010D1", "BUS INIT: ...OK\r" + speedAnswer(kmh));
                script.replies.back().gap = milliseconds{150};
            } else {
                say(milliseconds{1200 + 100 * 14}, "010D1", speedAnswer(kmh));
            }
            continue;
        }
        if (shape.searchAgain && !searched && kmh >= 40) {
            searched = true;
            // The adapter lost the bus: "SEARCHING..." at once, the answer some 2.5 s later,
            // the bytes 60 ms apart.
            say(step, "010D", "SEARCHING...\r" + speedAnswer(kmh));
            script.replies.back().gap = milliseconds{60};
            continue;
        }
        say(step, "010D", speedAnswer(kmh));
    }
    script.replies.back().clickDisconnect = true;
    return script;
}

}  // namespace quarvel::test
