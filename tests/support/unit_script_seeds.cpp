#include "unit_script_seeds.h"

#include <chrono>
#include <cmath>
#include <numeric>
#include <random>

#include "simcar/drive_cycle.h"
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

    // The 5-baud address: the unit answers W1 after the stop bit, its bytes W2 apart.
    int protocol = 0;
    const Bytes& fiveBaud = scenario.fiveBaudAnswer;
    if (scenario.answersFiveBaud) {
        unit.reply(scenario.w1, scenario.w2, fiveBaud);
        if (fiveBaud.size() < 3) return script;  // the tester waits for the rest in vain
        if (fiveBaud[0] == 0x55) {
            if (isIsoKeybytes(fiveBaud[1], fiveBaud[2])) {
                protocol = 1;
            } else if (isKwpKeybytes(fiveBaud[1], fiveBaud[2])) {
                protocol = 128;
            } else {
                return script;  // the tester gives up on unknown keybytes
            }
            // The inverted address, W4 after the tester's inverted keybyte 2.
            unit.reply(scenario.w4, 0ms, {scenario.invertedAddress});
        }
    } else {
        unit.reply(0ms, 0ms, {});
    }

    // The fast initialisation, when the 5-baud answer brought no protocol.
    if (protocol == 0) {
        if (scenario.answersFastInit) {
            const Bytes answer = withChecksum(scenario.fastInitAnswer);
            unit.reply(scenario.p2, scenario.p1, answer);
            const std::size_t kb = answer[0] == 0x80 ? 5 : 4;
            if (answer.size() > kb + 1 && isKwpKeybytes(answer[kb], answer[kb + 1]))
                protocol = answer[0];
        } else {
            unit.reply(0ms, 0ms, {});
        }
    }
    if (protocol == 0) return script;  // a unit that is not awake answers no request

    const bool kwp2000 = protocol != 1;
    Bytes mask = scenario.supportedPids;
    mask.resize(4, 0x00);
    unit.answer(kwp2000, 0x00, mask);

    const DriveCycle cycle(scenario.drive);
    bool running = false;
    for (int pass = 0; pass < shape.passes; ++pass) {
        const double v = cycle.speedAt(pass * kPassPeriod);
        const auto kmh = static_cast<std::uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0));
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
    return seeds;
}

}  // namespace quarvel::test
