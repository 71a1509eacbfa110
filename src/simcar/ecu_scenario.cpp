#include "simcar/ecu_scenario.h"

namespace quarvel {

EcuScenario EcuScenario::iso9141(std::uint8_t keybyte) {
    EcuScenario s;
    s.fiveBaudAnswer = {0x55, keybyte, keybyte};
    return s;
}

EcuScenario EcuScenario::kwp2000FiveBaud(std::uint8_t keybyte1) {
    EcuScenario s;
    s.fiveBaudAnswer = {0x55, keybyte1, 0x8F};
    return s;
}

EcuScenario EcuScenario::kwp2000FastInit(Bytes answer) {
    EcuScenario s;
    s.answersFiveBaud = false;
    s.answersFastInit = true;
    s.fastInitAnswer = std::move(answer);
    return s;
}

EcuScenario EcuScenario::silentUnit() {
    EcuScenario s;
    s.answersFiveBaud = false;
    s.answersFastInit = false;
    return s;
}

EcuScenario EcuScenario::demo() {
    EcuScenario s;
    s.strict = false;
    s.frameGapLimit = std::chrono::milliseconds{100};
    return s;
}

bool EcuScenario::fiveBaudUnitSpeaksKwp2000() const {
    return !fiveBaudAnswer.empty() && fiveBaudAnswer.back() == 0x8F;
}

}  // namespace quarvel
