#pragma once

#include <cstdint>

namespace quarvel {

// The time from tick count `earlier` to tick count `later`, in milliseconds.
//
// Tick counts are the system's millisecond counter truncated to 32 bits, so they wrap to 0
// about every 49.7 days. The difference is taken modulo 2^32 and read as a signed 32-bit
// number: a run that crosses 2^31 or the wrap to 0 measures without a jump, and a `later`
// that lies up to 2^31 ms before `earlier` gives a negative time.
constexpr std::int32_t tickDifference(std::uint32_t later, std::uint32_t earlier) {
    return static_cast<std::int32_t>(later - earlier);
}

// A tick count to be kept as a run's StartTick or StopTick, where 0 means "not set". The one
// millisecond in 49.7 days in which the counter reads 0 is kept as the millisecond before it
// (0xFFFFFFFF), so that a run started or finished in it is not taken for one that has not
// started or finished; its time is then off by that one millisecond, and a start kept this
// way still lies before every later reading.
constexpr std::uint32_t markTick(std::uint32_t tick) {
    return tick == 0 ? 0xFFFFFFFFu : tick;
}

}  // namespace quarvel
