#pragma once

#include <atomic>

#include "platform/clock.h"

namespace quarvel {

// A clock that stands still until somebody waits on it. sleepUntil() jumps straight to the
// deadline, so a connection of many virtual seconds runs in milliseconds and always alike.
// advance() moves time on by hand. The tick count can be shifted to put a run just before
// 2^31 or before the wrap to 0.
//
// One thread moves it (the connection's); any other may read it, as the window reads the
// program's clock while the connection runs on a thread of its own.
class VirtualClock final : public Clock {
public:
    TimePoint now() const override { return m_now.load(); }
    void sleepUntil(TimePoint deadline) override;
    bool isHighResolution() const override { return m_highResolution; }
    std::uint32_t tickCount() const override;

    void advance(Duration d) { m_now.store(m_now.load() + d); }

    // The tick count reads (milliseconds since the clock's start + offset) mod 2^32.
    void setTickOffset(std::uint32_t offset) { m_tickOffset = offset; }

    // Pretend that the machine has no clock fine enough for the K-line.
    void setHighResolution(bool available) { m_highResolution = available; }

private:
    std::atomic<TimePoint> m_now{TimePoint{}};
    std::uint32_t m_tickOffset = 0;
    bool m_highResolution = true;
};

}  // namespace quarvel
