#include "simcar/unit_frames.h"

#include "obd/obd_facts.h"

namespace quarvel {

EcuScenario::Bytes withChecksum(EcuScenario::Bytes bytes) {
    bytes.push_back(obd::checksum(bytes));
    return bytes;
}

EcuScenario::Bytes mode01Answer(bool kwp2000, std::uint8_t unitAddress, std::uint8_t pid,
                                const EcuScenario::Bytes& data) {
    EcuScenario::Bytes answer;
    if (kwp2000) {
        answer = {static_cast<std::uint8_t>(obd::kKwpFormat | (2 + data.size())),
                  obd::kTesterAddress, unitAddress};
    } else {
        answer = {obd::kIsoAnswerHeader0, obd::kIsoAnswerHeader1, unitAddress};
    }
    answer.push_back(obd::kPositiveAnswer);
    answer.push_back(pid);
    answer.insert(answer.end(), data.begin(), data.end());
    return withChecksum(std::move(answer));
}

}  // namespace quarvel
