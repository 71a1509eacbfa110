#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quarvel::obd {

// How the frames on the K-line tell their length.
enum class KLineFraming {
    // ISO 9141-2: three header bytes (48 6B <unit> from a unit), the data, the checksum. The
    // frame does not tell its length: the data are what stands between header and checksum.
    iso9141,
    // ISO 14230-4 (KWP2000): a format byte 10LLLLLL (addressed, L data bytes) with the target
    // and the source address; L = 0 announces a separate length byte after the addresses.
    // Then the data and the checksum. A first byte that is no such format byte leaves the
    // frame read as ISO 9141-2 frames are.
    iso14230,
};

// Whether the frame's last byte checks it.
enum class FrameCheck {
    sound,   // the sum of the bytes before it, mod 256
    wrong,   // another value: the frame was garbled on the line
    absent,  // ISO 14230 only: the frame ends with its data (as some ELM327 adapters show it)
};

// One whole frame, its parts viewing the bytes it was read from.
struct KLineFrame {
    std::span<const std::uint8_t> header;  // format or header byte, target, source (, length)
    std::span<const std::uint8_t> data;    // the service byte and what follows it
    FrameCheck check = FrameCheck::wrong;
};

// Reads `bytes` as exactly one frame: the header, at least one data byte, then the checksum.
// Nothing when they cannot be one: fewer bytes than a header, a data byte and the checksum;
// for ISO 14230 with the length told, more or fewer bytes than it announces (the checksum
// may be absent). A wrong checksum still gives the frame, marked as such.
std::optional<KLineFrame> parseKLineFrame(std::span<const std::uint8_t> bytes,
                                          KLineFraming framing);

// The length an ISO 14230 format byte 10LLLLLL announces: L, 0 for a separate length byte;
// none for a first byte that is no such format byte.
std::optional<int> iso14230Length(std::uint8_t formatByte);

}  // namespace quarvel::obd
