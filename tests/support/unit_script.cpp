#include "unit_script.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quarvel::test {

namespace {

using std::chrono::milliseconds;

constexpr std::uint8_t kNoEcho = 0x01;
constexpr std::uint8_t kCablePulled = 0x02;
constexpr std::uint8_t kTickOffsetMask = 0x0C;
constexpr int kTickOffsetShift = 2;
constexpr std::uint8_t kAutoSaveOff = 0x10;
constexpr std::uint8_t kComma = 0x20;
constexpr std::uint8_t kElm327RateSearch = 0x40;
constexpr std::uint8_t kElm327 = 0x80;

constexpr std::uint8_t kCountMask = 0x3F;
constexpr std::uint8_t kResetClick = 0x40;
constexpr std::uint8_t kDisconnectClick = 0x80;
constexpr int kExtendedCount = 63;
constexpr int kMaxReplyBytes = kExtendedCount + 255;

milliseconds delayOf(std::uint8_t code) {
    if (code < 128) return milliseconds{code};
    if (code < 192) return milliseconds{128 + 16 * (code - 128)};
    return milliseconds{1200 + 100 * (code - 192)};
}

std::uint8_t delayCode(Clock::Duration delay) {
    for (int code = 0; code <= 255; ++code) {
        if (delayOf(static_cast<std::uint8_t>(code)) == delay)
            return static_cast<std::uint8_t>(code);
    }
    throw std::invalid_argument("a reply delay off the script's grid");
}

}  // namespace

Clock::Duration nearestScriptDelay(Clock::Duration delay) {
    Clock::Duration best = delayOf(0);
    for (int code = 1; code <= 255; ++code) {
        const Clock::Duration candidate = delayOf(static_cast<std::uint8_t>(code));
        const auto distance = [delay](Clock::Duration d) {
            return d > delay ? d - delay : delay - d;
        };
        if (distance(candidate) < distance(best)) best = candidate;
    }
    return best;
}

UnitScript parseUnitScript(const std::uint8_t* data, std::size_t size) {
    UnitScript script;
    std::size_t at = 0;
    const auto next = [&](std::uint8_t& byte) {
        if (at >= size) return false;
        byte = data[at++];
        return true;
    };

    std::uint8_t options = 0;
    if (!next(options)) return script;
    script.echo = (options & kNoEcho) == 0;
    script.cablePulledAtEnd = (options & kCablePulled) != 0;
    script.autoSave = (options & kAutoSaveOff) == 0;
    script.decimalSeparator = (options & kComma) != 0 ? "," : ".";
    script.elm327 = (options & kElm327) != 0;
    script.elm327RateSearch = (options & kElm327RateSearch) != 0;
    switch ((options & kTickOffsetMask) >> kTickOffsetShift) {
        case 0:
            script.tickOffset = 0;
            break;
        case 1:
            script.tickOffset = kTicksBefore2To31;
            break;
        case 2:
            script.tickOffset = kTicksBeforeWrap;
            break;
        default:
            for (int i = 0; i < 4; ++i) {
                std::uint8_t byte = 0;
                next(byte);
                script.tickOffset = (script.tickOffset << 8) | byte;
            }
            break;
    }

    std::uint8_t delay = 0;
    while (next(delay)) {
        UnitReply reply;
        reply.delay = delayOf(delay);
        std::uint8_t gap = 0;
        std::uint8_t count = 0;
        next(gap);
        next(count);
        reply.gap = milliseconds{gap};
        reply.clickReset = (count & kResetClick) != 0;
        reply.clickDisconnect = (count & kDisconnectClick) != 0;
        int length = count & kCountMask;
        if (length == kExtendedCount) {
            std::uint8_t more = 0;
            next(more);
            length += more;
        }
        for (int i = 0; i < length; ++i) {
            std::uint8_t byte = 0;
            if (!next(byte)) break;
            reply.bytes.push_back(byte);
        }
        script.replies.push_back(std::move(reply));
    }
    return script;
}

std::vector<std::uint8_t> encodeUnitScript(const UnitScript& script) {
    std::vector<std::uint8_t> out;
    std::uint8_t options = 0;
    if (!script.echo) options |= kNoEcho;
    if (script.cablePulledAtEnd) options |= kCablePulled;
    if (!script.autoSave) options |= kAutoSaveOff;
    if (script.elm327) options |= kElm327;
    if (script.elm327RateSearch) options |= kElm327RateSearch;
    if (script.decimalSeparator == ",") {
        options |= kComma;
    } else if (script.decimalSeparator != ".") {
        throw std::invalid_argument("a decimal separator other than '.' or ','");
    }
    std::uint8_t offsetKind = 3;
    if (script.tickOffset == 0) offsetKind = 0;
    if (script.tickOffset == kTicksBefore2To31) offsetKind = 1;
    if (script.tickOffset == kTicksBeforeWrap) offsetKind = 2;
    options |= static_cast<std::uint8_t>(offsetKind << kTickOffsetShift);
    out.push_back(options);
    if (offsetKind == 3) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(script.tickOffset >> shift));
    }

    for (const UnitReply& reply : script.replies) {
        out.push_back(delayCode(reply.delay));
        const auto gapMs = std::chrono::duration_cast<milliseconds>(reply.gap);
        if (gapMs != reply.gap || gapMs.count() < 0 || gapMs.count() > 255)
            throw std::invalid_argument("a reply gap that is not 0..255 whole milliseconds");
        out.push_back(static_cast<std::uint8_t>(gapMs.count()));
        const int length = static_cast<int>(reply.bytes.size());
        if (length > kMaxReplyBytes) throw std::invalid_argument("a reply that is too long");
        std::uint8_t count = static_cast<std::uint8_t>(std::min(length, kExtendedCount));
        if (reply.clickReset) count |= kResetClick;
        if (reply.clickDisconnect) count |= kDisconnectClick;
        out.push_back(count);
        if (length >= kExtendedCount)
            out.push_back(static_cast<std::uint8_t>(length - kExtendedCount));
        out.insert(out.end(), reply.bytes.begin(), reply.bytes.end());
    }
    return out;
}

}  // namespace quarvel::test
