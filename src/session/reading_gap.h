#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quarvel {

// The passes of the polling loop that brought no speed since the last one that did.
//
// Noise on the K-line spoils an answer now and then (about one in twenty at a bit-error rate
// of 1e-3). When the lost answer is the one that would have started or stopped the clock, the
// rule sees the change one pass later and the time shown is a whole pass off. To keep that
// pass, the speed is drawn straight between the readings on either side of the gap, and a rule
// asks at which lost pass that line had already reached its threshold: the pass at which it
// would have fired had the answer come through. Without lost passes nothing changes.
//
// Ticks are the tick counts the rules read in each pass (milliseconds, 32 bits, wrapping).
class ReadingGap {
public:
    // A gap longer than this is not drawn across: the speed may have done anything in it.
    static constexpr std::size_t kLongestGap = 8;  // passes, about 1.6 s

    // A pass with a speed: it closes the gap and becomes the reading before the next one.
    void reading(int kmh, std::uint32_t tick);
    // A pass without a speed (an unsound answer, or a speed no car could have reached).
    void missed(std::uint32_t tick);
    // Forgets the passes lost so far as places for a rule to fire; the last reading stays the
    // line's other end, and the forgotten passes still count towards the gap's length. For a
    // Reset: a rule that would have fired in a pass before the click had its effect cleared
    // by it, so those passes are no place for the new run's start.
    void forgetLostPasses();

    // The first lost pass since the last reading at which the speed stood at `threshold` km/h
    // or more, going by this reading of `kmh` at `tick`. The speed is drawn back from this
    // reading straight to the last one, or at `minKmhPerSecond` where that is steeper: a car
    // that pulls away may have stood for most of the gap. Each reading counts as the middle of
    // the whole km/h the unit truncated it to, a standstill (0) as 0. None when the last
    // reading was already at the threshold, when this one is not, when no pass was lost,
    // when there is no reading before the gap, or when the gap is too long.
    std::optional<std::uint32_t> firstReaching(double threshold, int kmh, std::uint32_t tick,
                                               double minKmhPerSecond = 0.0) const;

private:
    struct Reading {
        int kmh;
        std::uint32_t tick;
    };
    std::optional<Reading> m_last;
    std::array<std::uint32_t, kLongestGap> m_missed{};
    std::size_t m_missedCount = 0;
    std::size_t m_firstCandidate = 0;  // passes before it were forgotten at a Reset
    bool m_tooLong = false;
};

}  // namespace quarvel
