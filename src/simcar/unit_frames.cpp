#include "simcar/unit_frames.h"

#include <numeric>

namespace quarvel {

EcuScenario::Bytes withChecksum(EcuScenario::Bytes bytes) {
    bytes.push_back(static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u)));
    return bytes;
}

EcuScenario::Bytes mode01Answer(bool kwp2000, std::uint8_t unitAddress, std::uint8_t pid,
                                const EcuScenario::Bytes& data) {
    EcuScenario::Bytes answer;
    if (kwp2000) {
        answer = {static_cast<std::uint8_t>(0x80 | (2 + data.size())), 0xF1, unitAddress};
    } else {
        answer = {0x48, 0x6B, unitAddress};
    }
    answer.push_back(0x41);
    answer.push_back(pid);
    answer.insert(answer.end(), data.begin(), data.end());
    return withChecksum(std::move(answer));
}

}  // namespace quarvel
