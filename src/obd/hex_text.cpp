#include "obd/hex_text.h"

namespace quarvel {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

std::string hexText(std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    std::string text;
    do {
        text.insert(text.begin(), kDigits[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    return text;
}

std::string hexByte(std::uint8_t value) {
    return {kDigits[value >> 4], kDigits[value & 0xF]};
}

}  // namespace quarvel
