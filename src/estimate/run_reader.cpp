#include "estimate/run_reader.h"

#include <algorithm>
#include <chrono>

namespace quarvel {

namespace {

double seconds(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

// The readings of a run that tell of a speed: up to kReach past the first one surely at or
// above it under either meaning (the precise line holds no more of a launch when it settles).
std::size_t tellingEnd(std::span<const SpeedReading> readings, std::size_t from, std::size_t to,
                       double asRead) {
    constexpr double kMostBelow = std::max(kTruncatedReading.below, kRoundedReading.below);
    for (std::size_t i = from; i < to; ++i) {
        if (readings[i].kmh - kMostBelow < asRead) continue;
        const Clock::TimePoint until = readings[i].latest + RunReader::kReach;
        std::size_t end = i + 1;
        while (end < to && readings[end].earliest <= until) ++end;
        return end;
    }
    return to;
}

// The moment the car may have reached `asRead` where no reading is surely at it under
// `meaning` but some may be: from the last reading surely below it before the first that may
// be at it, to the first reading surely below it after the last that may be. None when a
// reading is surely at it (that is estimateCrossing's), when the readings do not bracket the
// readings that may be at it, or when a gap within them is longer than kLongestGap.
std::optional<Crossing> reachedOnlyAsRead(std::span<const SpeedReading> readings, double asRead,
                                          ReadingMeaning meaning) {
    const std::size_t n = readings.size();
    auto mayBeAt = [&](const SpeedReading& r) { return r.kmh + meaning.above > asRead; };
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (readings[i].kmh - meaning.below >= asRead) return std::nullopt;
        if (!mayBeAt(readings[i])) continue;
        if (!first) first = i;
        last = i;
    }
    if (!first || *first == 0 || last + 1 == n) return std::nullopt;
    const std::size_t below = *first - 1;
    const std::size_t after = last + 1;
    for (std::size_t i = below; i < after; ++i)
        if (readings[i + 1].latest - readings[i].earliest > kLongestGap) return std::nullopt;
    Crossing c = Crossing::between(readings[below].earliest, readings[after].latest);
    c.surelyReached = false;
    return c;
}

}  // namespace

void LaunchWatch::reading(const SpeedReading& r) {
    if (m_settled) return;
    if (!m_finished && r.kmh >= kFinishKmh) {
        m_finished = true;
        m_finish = r.latest;
    }
    if (!m_finished) return;
    if (!m_seenSurelyAbove && r.kmh - kRoundedReading.below >= m_finishAsRead) {
        m_seenSurelyAbove = true;
        m_surelyAbove = r.latest;
    }
    if ((m_seenSurelyAbove && r.earliest > m_surelyAbove + kReach) ||
        r.earliest > m_finish + kLongestWait)
        m_settled = true;
}

std::span<const SpeedReading> launchReadings(std::span<const SpeedReading> readings,
                                             double finishAsRead) {
    std::size_t moving = 0;
    while (moving < readings.size() && readings[moving].kmh <= 0) ++moving;
    if (moving == 0 || moving == readings.size()) return readings;
    const std::size_t begin =
        moving > RunReader::kStandstillLearnt ? moving - RunReader::kStandstillLearnt : 0;
    LaunchWatch watch(finishAsRead);
    std::size_t end = moving;
    while (end < readings.size() && !watch.settled()) watch.reading(readings[end++]);
    return readings.subspan(begin, end - begin);
}

RunReader::RunReader(std::span<const SpeedReading> readings, double factor)
    : m_factor(factor > 0.0 ? factor : 1.0), m_stamped(readings.begin(), readings.end()) {
    const auto learnt = launchReadings(readings, asRead(kFinishKmh));
    m_refresh = learnUnitRefresh(learnt);
    m_taken = readingsAsTaken(readings, m_refresh);
    m_likely = readingsAsLikely(readings, m_refresh, heldUpAfter(learnt));
    m_heldUp =
        !std::ranges::equal(m_taken, m_likely, {}, &SpeedReading::latest, &SpeedReading::latest);
}

std::optional<Crossing> RunReader::crossing(double kmh, ReadingMeaning meaning, std::size_t from,
                                            std::size_t to) const {
    to = std::min(to, m_taken.size());
    if (from >= to) return std::nullopt;
    const double threshold = asRead(kmh);
    // By the stamps, as the precise line settles.
    to = tellingEnd(m_stamped, from, to, threshold);
    const auto taken = std::span<const SpeedReading>(m_taken).subspan(from, to - from);
    const auto likely = std::span<const SpeedReading>(m_likely).subspan(from, to - from);
    const Clock::Duration reach = kmh <= kStartKmh ? kStartReach : kReach;
    const auto sure = estimateCrossing(taken, threshold, meaning, reach);
    if (!sure) return reachedOnlyAsRead(taken, threshold, meaning);
    // Where the readings say less of their moments than their stamps do (the unit refreshes
    // its value now and then, or the link held answers up), the readings around a threshold
    // are few or far apart, and the gain within ten km/h of it tells where between them the
    // car likely passed it. Elsewhere the readings at the threshold tell it best themselves.
    GainRange gains = kAnyGain;
    if (m_refresh.period > Clock::Duration::zero() || m_heldUp)
        gains = likelyGains(likely, threshold).value_or(kAnyGain);
    const auto likelyCrossing = estimateCrossing(likely, threshold, meaning, reach, gains);
    return likelyCrossing ? sure->likelyWithin(*likelyCrossing) : *sure;
}

void MeasureSpan::add(const Crossing& from, const Crossing& to) {
    add(seconds(to.earliest - from.latest), seconds(to.latest - from.earliest),
        seconds(to.likelyEarliest - from.likelyLatest),
        seconds(to.likelyLatest - from.likelyEarliest), from.surelyReached && to.surelyReached);
}

void MeasureSpan::add(double low, double high, double likelyLow, double likelyHigh, bool sure) {
    m_low = std::min(m_low, low);
    m_high = std::max(m_high, high);
    if (!sure) return;
    m_likelyLow = std::min(m_likelyLow, likelyLow);
    m_likelyHigh = std::max(m_likelyHigh, likelyHigh);
}

std::optional<PreciseTime> MeasureSpan::figure() const {
    if (m_likelyLow == kNone) return std::nullopt;
    const double figure = std::clamp((m_likelyLow + m_likelyHigh) / 2, m_low, m_high);
    return PreciseTime{figure, std::max(figure - m_low, m_high - figure)};
}

}  // namespace quarvel
