#pragma once

#include <cstdint>
#include <string>

namespace quarvel {

// Upper-case hexadecimal digits without prefix and without leading zeros, at least one digit:
// 0x08 gives "8", 0xCC gives "CC". The value is taken as an unsigned 32-bit number, so -1
// gives "FFFFFFFF".
std::string hexText(std::int32_t value);

// Exactly two upper-case hexadecimal digits: 0x08 gives "08", 0xCC gives "CC".
std::string hexByte(std::uint8_t value);

}  // namespace quarvel
