#include "estimate/run_slip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "estimate/run_reader.h"

namespace quarvel {

namespace {

// A reading this much below an earlier one of a passage is a lift of the throttle (or, for
// braking, this much above an earlier one is a push on it): the passage is over.
constexpr double kLiftKmh = 2.0;
constexpr ReadingMeaning kMeanings[] = {kTruncatedReading, kRoundedReading};

double seconds(Clock::Duration d) {
    return std::chrono::duration<double>(d).count();
}

// A moment of the run in seconds from its reference moment: sure within [earliest, latest],
// likely within [likelyEarliest, likelyLatest]; `sure` false where the car reached it only as
// one meaning of the readings has it (see RunReader::crossing).
struct Moment {
    double earliest;
    double latest;
    double likelyEarliest;
    double likelyLatest;
    bool sure = true;

    static Moment point(double estimate, double earliest, double latest) {
        return Moment{earliest, latest, estimate, estimate};
    }
    double estimate() const { return (likelyEarliest + likelyLatest) / 2; }
};

// The time from one moment to another under one meaning, into `span`.
void addTime(MeasureSpan& span, const Moment& from, const Moment& to) {
    span.add(to.earliest - from.latest, to.latest - from.earliest,
             to.likelyEarliest - from.likelyLatest, to.likelyLatest - from.likelyEarliest,
             from.sure && to.sure);
}

// The run's readings through the one reader, in seconds from a reference moment.
class Run {
public:
    Run(std::span<const SpeedReading> readings, double factor) : m_reader(readings, factor) {
        if (!readings.empty()) m_reference = readings.front().earliest;
    }

    // The readings as taken (see RunReader::taken).
    std::span<const SpeedReading> readings() const { return m_reader.taken(); }
    double factor() const { return m_reader.factor(); }
    double raw(double kmh) const { return m_reader.asRead(kmh); }
    double at(Clock::TimePoint t) const { return seconds(t - m_reference); }

    // When the car first reached `kmh` (corrected) within readings [from, to), going up.
    std::optional<Moment> rising(std::size_t from, std::size_t to, double kmh,
                                 ReadingMeaning meaning) const {
        const auto c = m_reader.crossing(kmh, meaning, from, to);
        if (!c) return std::nullopt;
        return Moment{at(c->earliest), at(c->latest), at(c->likelyEarliest), at(c->likelyLatest),
                      c->surelyReached};
    }

    // When the car last passed `kmh` (corrected) going down within readings [from, to], `to`
    // being a reading below it: the readings are read backwards in time, so that the falling
    // speed becomes a rising one for the estimator.
    std::optional<Moment> falling(std::size_t from, std::size_t to, double kmh,
                                  ReadingMeaning meaning) const {
        const auto all = readings();
        const Clock::TimePoint mirror = all[to].latest;
        std::vector<SpeedReading> backwards;
        for (std::size_t i = to + 1; i-- > from;) {
            const SpeedReading& r = all[i];
            backwards.push_back(
                SpeedReading{mirror + (mirror - r.latest), mirror + (mirror - r.earliest), r.kmh});
        }
        const auto c =
            estimateCrossing(backwards, raw(kmh), meaning,
                             kmh <= kStartKmh ? RunReader::kStartReach : RunReader::kReach);
        if (!c) return std::nullopt;
        const double earliest = at(mirror + (mirror - c->latest));
        const double latest = at(mirror + (mirror - c->earliest));
        return Moment::point((earliest + latest) / 2, earliest, latest);
    }

    // The speeds (km/h, corrected) the readings allow at any moment within [earliest, latest]
    // (seconds), read with `meaning`, the speed running straight from one reading to the next:
    // from the lowest to the highest of the readings from the last one surely taken before it
    // to the first one surely taken after it. None when no reading is surely after it.
    std::optional<std::pair<double, double>> speedsWithin(double earliest, double latest,
                                                          ReadingMeaning meaning) const {
        const auto all = readings();
        std::size_t first = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (at(all[i].latest) <= earliest) first = i;
        double low = std::max(0.0, all[first].kmh - meaning.below);
        double high = all[first].kmh + meaning.above;
        for (std::size_t i = first + 1; i < all.size(); ++i) {
            low = std::min(low, std::max(0.0, all[i].kmh - meaning.below));
            high = std::max(high, all[i].kmh + meaning.above);
            if (at(all[i].earliest) >= latest) return std::pair{low * factor(), high * factor()};
        }
        return std::nullopt;
    }

    // The longest time span (seconds) of the two readings around moment t.
    double spanAround(double t) const {
        const auto all = readings();
        double longest = 0.0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (at(all[i].earliest) < t && i + 1 < all.size() && at(all[i + 1].earliest) < t)
                continue;
            longest = std::max(longest, seconds(all[i].latest - all[i].earliest));
            if (i + 1 < all.size())
                longest = std::max(longest, seconds(all[i + 1].latest - all[i + 1].earliest));
            break;
        }
        return longest;
    }

private:
    RunReader m_reader;
    Clock::TimePoint m_reference{};
};

// The distance covered from a moment on, the speed drawn straight from one reading to the
// next, with the least and the most it can be: every reading's speed anywhere within its km/h
// span and its moment anywhere within its time span.
class DistancePath {
public:
    // From `start` (seconds) at `startKmh` (corrected) over the readings [from, to) taken
    // after it, read with `meaning`; to `end` at `endKmh` when given.
    DistancePath(const Run& run, std::size_t from, std::size_t to, ReadingMeaning meaning,
                 double start, double startKmh, std::optional<std::pair<double, double>> end) {
        m_nodes.push_back(Node{start, startKmh / 3.6, 0.0, 0.0});
        for (std::size_t i = from; i < to; ++i) {
            const SpeedReading& r = run.readings()[i];
            const double t = run.at(r.earliest + (r.latest - r.earliest) / 2);
            if (t <= m_nodes.back().t) continue;
            if (end && t >= end->first) break;
            const double low = std::max(0.0, r.kmh - meaning.below) * run.factor();
            const double high = (r.kmh + meaning.above) * run.factor();
            m_nodes.push_back(Node{t, (low + high) / 2 / 3.6, (high - low) / 2 / 3.6,
                                   seconds(r.latest - r.earliest)});
        }
        if (end && end->first > m_nodes.back().t)
            m_nodes.push_back(Node{end->first, end->second / 3.6, 0.0, 0.0});

        // Cumulative distance and its sure half-width at every node.
        m_distance.assign(m_nodes.size(), 0.0);
        m_speedPart.assign(m_nodes.size(), 0.0);
        m_timePart.assign(m_nodes.size(), 0.0);
        for (std::size_t k = 1; k < m_nodes.size(); ++k) {
            const Node& a = m_nodes[k - 1];
            const Node& b = m_nodes[k];
            const double dt = b.t - a.t;
            m_distance[k] = m_distance[k - 1] + dt * (a.v + b.v) / 2;
            m_speedPart[k] = m_speedPart[k - 1] + dt * (a.h + b.h) / 2;
            // A reading's moment moved by d changes the distance by d times the difference
            // of its neighbours' speeds over two; counted for node k - 1 once its later
            // neighbour is known.
            const double before = k >= 2 ? m_nodes[k - 2].v : a.v;
            m_timePart[k] = m_timePart[k - 1] + std::abs(b.v - before) / 2 * a.span / 2;
        }
    }

    // The distance at moment t (within the path): the estimate and its half-width.
    std::optional<std::pair<double, double>> at(double t) const {
        if (m_nodes.size() < 2 || t < m_nodes.front().t || t > m_nodes.back().t) return {};
        std::size_t k = 1;
        while (m_nodes[k].t < t) ++k;
        const Node& a = m_nodes[k - 1];
        const Node& b = m_nodes[k];
        const double f = (t - a.t) / (b.t - a.t);
        const double v = a.v + f * (b.v - a.v);
        const double d = m_distance[k - 1] + (t - a.t) * (a.v + v) / 2;
        return std::pair{d, halfWidth(k)};
    }

    double endDistance() const { return m_distance.back(); }
    double endHalfWidth() const { return m_nodes.size() < 2 ? 0.0 : halfWidth(m_nodes.size() - 1); }

    // The first moment the path reaches `metres`, on the estimate (shift 0), on the least
    // distance (shift -1) or on the most (shift +1); the speed there in km/h.
    std::optional<std::pair<double, double>> reaching(double metres, int shift) const {
        for (std::size_t k = 1; k < m_nodes.size(); ++k) {
            // The bound at node k holds from node k - 1 on (it only grows).
            const double w = shift * halfWidth(std::min(k + 1, m_nodes.size() - 1));
            const double d0 = m_distance[k - 1] + w;
            const double d1 = m_distance[k] + w;
            if (d1 < metres) continue;
            const Node& a = m_nodes[k - 1];
            const Node& b = m_nodes[k];
            if (d0 >= metres) return std::pair{a.t, a.v * 3.6};
            // Within the segment the distance grows as a quadratic; solve it.
            const double dt = b.t - a.t;
            const double accel = (b.v - a.v) / dt;
            const double need = metres - d0;
            double s = 0.0;
            if (std::abs(accel) < 1e-9) {
                s = a.v > 0.0 ? need / a.v : dt;
            } else {
                const double disc = a.v * a.v + 2 * accel * need;
                s = (-a.v + std::sqrt(std::max(0.0, disc))) / accel;
            }
            s = std::clamp(s, 0.0, dt);
            return std::pair{a.t + s, (a.v + accel * s) * 3.6};
        }
        return std::nullopt;
    }

private:
    struct Node {
        double t;     // seconds
        double v;     // m/s, the middle of the reading's span
        double h;     // m/s, half the span
        double span;  // seconds, the reading's time span
    };
    double halfWidth(std::size_t k) const {
        // The last node's own moment counts too: its later neighbour is not known.
        const double last = m_nodes[k].span / 2 * std::abs(m_nodes[k].v - m_nodes[k - 1].v);
        return m_speedPart[k] + m_timePart[k] + last;
    }

    std::vector<Node> m_nodes;
    std::vector<double> m_distance;
    std::vector<double> m_speedPart;
    std::vector<double> m_timePart;
};

struct Standing {
    std::size_t begin = 0;  // the readings of the standing start: [begin, end)
    std::size_t end = 0;
};

// The standing start within the readings: from the standstill before the first movement to
// the first reading of 0 after it. None for a flying start.
std::optional<Standing> standingPart(std::span<const SpeedReading> readings) {
    std::size_t moving = 0;
    while (moving < readings.size() && readings[moving].kmh <= 0) ++moving;
    if (moving == 0 || moving == readings.size()) return std::nullopt;
    std::size_t end = moving;
    while (end < readings.size() && readings[end].kmh > 0) ++end;
    return Standing{0, end};
}

void standingStarts(const Run& run, const Standing& part, const SlipSettings& settings,
                    Slip& slip) {
    struct PerMeaning {
        Moment start;
        std::optional<Moment> rollout;  // seconds, absolute
        DistancePath path;
    };
    std::vector<PerMeaning> meanings;
    for (const ReadingMeaning meaning : kMeanings) {
        const auto start = run.rising(part.begin, part.end, kStartKmh, meaning);
        if (!start) return;
        DistancePath path(run, part.begin, part.end, meaning, start->estimate(), kStartKmh,
                          std::nullopt);
        std::optional<Moment> rollout;
        if (settings.rollout) {
            const auto mid = path.reaching(kRolloutMetres, 0);
            const auto early = path.reaching(kRolloutMetres, 1);
            const auto late = path.reaching(kRolloutMetres, -1);
            if (!mid || !early || !late) return;
            // Drawn from the start's estimate: the distances move with the start, a speed's
            // own moment does not (see the standing starts below).
            rollout = Moment::point(mid->first, early->first, late->first);
        }
        meanings.push_back(PerMeaning{*start, rollout, std::move(path)});
    }
    // The clock's start under one meaning: the moment of 1 km/h, or the end of the rollout.
    auto clockStart = [](const PerMeaning& m, bool rollsOut) {
        return rollsOut && m.rollout ? *m.rollout : m.start;
    };

    // Standing starts: each time as the precise line takes it (MeasureSpan), so that the slip's
    // 0-100 km/h is the precise 0-100 km/h.
    for (const SlipMeasureRow& sprint : kSlipMeasureRows) {
        if (sprint.kind != SlipKind::standing) continue;
        MeasureSpan span;
        double distance = 0.0;
        std::size_t found = 0;
        for (std::size_t i = 0; i < meanings.size(); ++i) {
            const auto end = run.rising(part.begin, part.end, sprint.toKmh, kMeanings[i]);
            if (!end) break;
            Moment from = clockStart(meanings[i], sprint.rollsOut);
            if (sprint.rollsOut && meanings[i].rollout) {
                // The rollout lies on the path drawn from the start's estimate, the speed's
                // moment is the readings' own: the start's interval counts too.
                const Moment& start = meanings[i].start;
                from.earliest -= start.estimate() - start.earliest;
                from.latest += start.latest - start.estimate();
            }
            addTime(span, from, *end);
            ++found;
            if (const auto d = meanings[i].path.at(end->estimate())) {
                distance += d->first - (sprint.rollsOut && settings.rollout ? kRolloutMetres : 0.0);
            }
        }
        const auto time = found == meanings.size() ? span.figure() : std::nullopt;
        if (!time) continue;
        SlipLine& line = slip[sprint.measure];
        line.time = time;
        line.speedKmh = sprint.toKmh;
        line.distanceM = distance / static_cast<double>(found);
    }

    // Distances: the time to the line and the speed at it, both from both meanings.
    for (const SlipMeasureRow& row : kSlipMeasureRows) {
        if (row.kind != SlipKind::distance) continue;
        MeasureSpan time;
        MeasureSpan speed;
        std::size_t found = 0;
        for (std::size_t i = 0; i < meanings.size(); ++i) {
            const PerMeaning& m = meanings[i];
            // The distances count from the end of the rollout, when it is on.
            const double from = settings.rollout ? kRolloutMetres : 0.0;
            const auto mid = m.path.reaching(row.metres + from, 0);
            const auto early = m.path.reaching(row.metres + from, 1);
            const auto late = m.path.reaching(row.metres + from, -1);
            if (!mid || !early || !late) break;
            const Moment line = Moment::point(mid->first, early->first, late->first);
            addTime(time, clockStart(m, true), line);
            // The speed at the line: where the path has it at the line's likely moment, give or
            // take what the path gives anywhere in the line's interval, a reading's km/h span
            // and the gain over half a reading's time span (where within it the unit took its
            // value); never outside what the readings around the line allow.
            const auto allowed = run.speedsWithin(line.earliest, line.latest, kMeanings[i]);
            if (!allowed) break;
            const double gain =
                late->first > early->first
                    ? std::abs(late->second - early->second) / (late->first - early->first)
                    : 0.0;
            const double doubt = (kMeanings[i].above + kMeanings[i].below) / 2 * run.factor() +
                                 gain * run.spanAround(mid->first) / 2;
            const double low = std::max(
                allowed->first, std::min({early->second, mid->second, late->second}) - doubt);
            const double high = std::min(
                allowed->second, std::max({early->second, mid->second, late->second}) + doubt);
            const double at = std::clamp(mid->second, low, high);
            speed.add(std::min(low, at), std::max(high, at), at, at, true);
            ++found;
        }
        if (found != meanings.size()) continue;
        const auto figure = time.figure();
        const auto trap = speed.figure();
        if (!figure || !trap) continue;
        SlipLine& line = slip[row.measure];
        line.time = figure;
        line.speedKmh = trap->seconds;
        line.speedPlusMinus = trap->plusMinus;
        line.distanceM = row.metres;
    }
}

// The first passage from below `lowKmh` to `highKmh` without a lift, in readings [0, n).
void rollingTime(const Run& run, double lowKmh, double highKmh, SlipLine& line) {
    const auto readings = run.readings();
    const double low = run.raw(lowKmh);
    const double high = run.raw(highKmh);
    // Surely below the lower speed whichever way the unit reads, and surely at the upper one
    // in at least one way: a top read as exactly the upper speed is at it if the unit
    // truncates, and may be just below it if the unit rounds (RunReader::crossing gives that
    // meaning a moment reached only as read, which widens the margin).
    auto surelyBelow = [&](const SpeedReading& r) {
        return r.kmh + kTruncatedReading.above <= low;
    };
    auto surelyAbove = [&](const SpeedReading& r) {
        return r.kmh - std::min(kTruncatedReading.below, kRoundedReading.below) >= high;
    };
    std::size_t begin = 0;
    bool passing = false;  // begin is the last reading surely below the lower speed
    double highest = 0.0;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const SpeedReading& r = readings[i];
        if (surelyBelow(r)) {
            begin = i;  // a later start of the passage is as good
            passing = true;
            highest = r.kmh;
            continue;
        }
        if (!passing) continue;
        if (r.kmh < highest - kLiftKmh) {
            passing = false;
            continue;
        }
        highest = std::max(highest, static_cast<double>(r.kmh));
        if (!surelyAbove(r)) continue;
        // The readings of the passage and a few after it, which narrow the upper crossing.
        std::size_t end = i + 1;
        while (end < readings.size() && readings[end].kmh <= high + kLiftKmh + 1 &&
               readings[end].kmh >= highest - kLiftKmh)
            ++end;
        // The reading that ended it too: where the car reached the upper speed only as read,
        // it is the first surely below it after.
        end = std::min(end + 1, readings.size());
        MeasureSpan span;
        double distance = 0.0;
        for (const ReadingMeaning meaning : kMeanings) {
            const auto from = run.rising(begin, end, lowKmh, meaning);
            const auto to = run.rising(begin, end, highKmh, meaning);
            if (!from || !to) return;
            addTime(span, *from, *to);
            DistancePath path(run, begin, end, meaning, from->estimate(), lowKmh, std::nullopt);
            if (const auto d = path.at(to->estimate())) distance += d->first;
        }
        line.time = span.figure();
        if (!line.time) return;
        line.speedKmh = highKmh;
        line.distanceM = distance / static_cast<double>(std::size(kMeanings));
        return;
    }
}

// From the last passage of `fromKmh` going down to the first standstill after the run.
void braking(const Run& run, std::size_t stop, double fromKmh, SlipLine& line) {
    const auto readings = run.readings();
    const double fast = run.raw(fromKmh);
    // The last reading surely at or above the speed before the stop.
    std::optional<std::size_t> top;
    for (std::size_t i = stop; i-- > 0;) {
        if (readings[i].kmh - kRoundedReading.below >= fast) {
            top = i;
            break;
        }
    }
    if (!top) return;
    // No push on the throttle on the way down.
    double lowest = readings[*top].kmh;
    for (std::size_t i = *top; i <= stop; ++i) {
        if (readings[i].kmh > lowest + kLiftKmh) return;
        lowest = std::min(lowest, static_cast<double>(readings[i].kmh));
    }
    MeasureSpan times;
    MeasureSpan distances;
    for (const ReadingMeaning meaning : kMeanings) {
        const auto from = run.falling(0, stop, fromKmh, meaning);
        const auto to = run.falling(0, stop, kStartKmh, meaning);
        if (!from || !to || to->estimate() <= from->estimate()) return;
        addTime(times, *from, *to);
        DistancePath path(run, *top, stop + 1, meaning, from->estimate(), fromKmh,
                          std::pair{to->estimate(), kStartKmh});
        // The ends' own intervals move the distance by the speed there.
        const double ends = (from->latest - from->earliest) / 2 * fromKmh / 3.6 +
                            (to->latest - to->earliest) / 2 * kStartKmh / 3.6;
        const double d = path.endDistance();
        const double w = path.endHalfWidth() + ends;
        distances.add(d - w, d + w, d, d, true);
    }
    line.time = times.figure();
    const auto distance = distances.figure();
    if (!line.time || !distance) {
        line = SlipLine{};
        return;
    }
    line.distanceM = distance->seconds;
    line.distancePlusMinus = distance->plusMinus;
    line.speedKmh = 0.0;
}

}  // namespace

Slip computeSlip(std::span<const SpeedReading> readings, const SlipSettings& settings) {
    Slip slip;
    slip.settings = settings;
    const double factor = 1.0 + settings.correctionPercent / 100.0;
    if (readings.empty() || !(factor > 0.0)) return slip;
    // Each reading's moment widened for a unit that holds its value, as the precise line sees
    // it (RunReader): the slip keeps the same promise.
    const Run run(readings, factor);
    const auto taken = run.readings();

    const auto standing = standingPart(taken);
    if (standing) standingStarts(run, *standing, settings, slip);
    for (const SlipMeasureRow& row : kSlipMeasureRows) {
        if (row.kind == SlipKind::rolling)
            rollingTime(run, row.fromKmh, row.toKmh, slip[row.measure]);
        if (row.kind != SlipKind::braking) continue;
        // The standstill that ends the braking: the first reading of 0 after the car was
        // surely at the speed (a stop on the way before it is no braking from there).
        const double fastKmh = run.raw(row.fromKmh);
        std::size_t fast = 0;
        while (fast < taken.size() && taken[fast].kmh - kRoundedReading.below < fastKmh) ++fast;
        std::size_t stop = fast;
        while (stop < taken.size() && taken[stop].kmh > 0) ++stop;
        if (stop < taken.size()) braking(run, stop, row.fromKmh, slip[row.measure]);
    }
    return slip;
}

}  // namespace quarvel
