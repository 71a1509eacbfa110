#include "obd/obd_facts.h"

namespace quarvel::obd {

int pidDataLength(int pid) {
    // SAE J1979 mode 01, PIDs 0x00 to 0x40: the two masks of supported PIDs and the PIDs
    // they announce.
    switch (pid) {
        case 0x00:  // supported PIDs 01-20
        case 0x01:  // monitor status
        case 0x20:  // supported PIDs 21-40
        case 0x24:  // oxygen sensors 1-8, wide range: equivalence ratio and voltage
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B:
        case 0x34:  // oxygen sensors 1-8, wide range: equivalence ratio and current
        case 0x35:
        case 0x36:
        case 0x37:
        case 0x38:
        case 0x39:
        case 0x3A:
        case 0x3B:
        case 0x40:  // supported PIDs 41-60
            return 4;
        case 0x02:  // freeze frame DTC
        case 0x03:  // fuel system status
        case 0x0C:  // engine speed
        case 0x10:  // air flow rate
        case 0x14:  // oxygen sensors 1-8: voltage and short term fuel trim
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
        case 0x1F:  // run time since engine start
        case 0x21:  // distance with the malfunction lamp on
        case 0x22:  // fuel rail pressure relative to manifold vacuum
        case 0x23:  // fuel rail pressure
        case 0x31:  // distance since codes cleared
        case 0x32:  // evaporative system vapour pressure
        case 0x3C:  // catalyst temperatures
        case 0x3D:
        case 0x3E:
        case 0x3F:
            return 2;
        default:
            // Every other PID up to 0x40 has one data byte; above, the program knows none.
            return pid >= 0 && pid <= kLastPidKnown ? 1 : 0;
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
