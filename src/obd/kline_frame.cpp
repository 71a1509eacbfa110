#include "obd/kline_frame.h"

#include "obd/obd_facts.h"

namespace quarvel::obd {

namespace {

constexpr std::size_t kAddressedHeader = 3;  // format or header byte, target, source

}  // namespace

std::optional<int> iso14230Length(std::uint8_t formatByte) {
    if ((formatByte & kKwpFormatMask) != kKwpFormat) return std::nullopt;
    return formatByte & kKwpLengthMask;
}

std::optional<KLineFrame> parseKLineFrame(std::span<const std::uint8_t> bytes,
                                          KLineFraming framing) {
    std::size_t headerLength = kAddressedHeader;
    std::optional<std::size_t> dataLength;  // none: what stands before the checksum
    if (framing == KLineFraming::iso14230 && !bytes.empty()) {
        if (const auto length = iso14230Length(bytes[0])) {
            if (*length > 0) {
                dataLength = static_cast<std::size_t>(*length);
            } else if (bytes.size() > kAddressedHeader) {
                headerLength = kAddressedHeader + 1;
                dataLength = bytes[kAddressedHeader];
            } else {
                return std::nullopt;
            }
        }
    }

    KLineFrame frame;
    frame.check = FrameCheck::sound;
    std::size_t dataEnd = 0;
    if (!dataLength) {
        if (bytes.size() < headerLength + 2) return std::nullopt;
        dataEnd = bytes.size() - 1;
    } else if (bytes.size() == headerLength + *dataLength) {
        dataEnd = bytes.size();
        frame.check = FrameCheck::absent;
    } else if (bytes.size() == headerLength + *dataLength + 1) {
        dataEnd = bytes.size() - 1;
    } else {
        return std::nullopt;
    }
    if (dataEnd <= headerLength) return std::nullopt;  // no data between header and checksum

    frame.header = bytes.first(headerLength);
    frame.data = bytes.subspan(headerLength, dataEnd - headerLength);
    if (frame.check == FrameCheck::sound && checksum(bytes.first(dataEnd)) != bytes.back())
        frame.check = FrameCheck::wrong;
    return frame;
}

}  // namespace quarvel::obd
