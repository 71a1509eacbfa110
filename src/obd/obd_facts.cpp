#include "obd/obd_facts.h"

namespace quarvel::obd {

int pidDataLength(int pid) {
    switch (pid) {
        case 0x00:
        case 0x01:
        case 0x20:
            return 4;
        case 0x02:
        case 0x03:
        case 0x0C:
        case 0x10:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
        case 0x1F:
            return 2;
        default:
            return 1;
    }
}

std::uint8_t j1850Crc(const std::vector<std::uint8_t>& bytes) {
    constexpr std::uint8_t kPolynomial = 0x1D;
    std::uint8_t crc = 0xFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ kPolynomial : crc << 1);
    }
    return static_cast<std::uint8_t>(~crc);
}

}  // namespace quarvel::obd
