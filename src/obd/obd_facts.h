#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

namespace quarvel::obd {

// The OBD-II facts that the tester (the K-line link) and the unit (the simulated car) share:
// frame headers, addresses, the mode 01 service bytes, the data length of each PID and the
// frame checksum. Written once here so both sides speak the same protocol.

// Addresses on the K-line: the functional OBD address the tester wakes and requests, the
// tester itself.
inline constexpr std::uint8_t kObdAddress = 0x33;
inline constexpr std::uint8_t kTesterAddress = 0xF1;

// Mode 01 (current data) and its positive answer (mode + 0x40).
inline constexpr std::uint8_t kModeCurrentData = 0x01;
inline constexpr std::uint8_t kPositiveAnswer = 0x41;

// ISO 9141-2 headers: tester to the functional OBD address (68 6A F1), unit to the tester
// (48 6B <unit>).
inline constexpr std::uint8_t kIsoRequestHeader[] = {0x68, 0x6A, kTesterAddress};
inline constexpr std::uint8_t kIsoAnswerHeader0 = 0x48;
inline constexpr std::uint8_t kIsoAnswerHeader1 = 0x6B;

// ISO 14230-4: the format byte 10LLLLLL carries functional addressing and the data length
// (0x80 alone announces a separate length byte); the request header C2 33 F1.
inline constexpr std::uint8_t kKwpFormat = 0x80;
inline constexpr std::uint8_t kKwpFormatMask = 0xC0;
inline constexpr std::uint8_t kKwpLengthMask = 0x3F;
inline constexpr std::uint8_t kKwpRequestHeader[] = {0xC2, kObdAddress, kTesterAddress};

// StartCommunication after the fast initialisation: format C1, target 33, source F1, service
// 81, followed by its checksum.
inline constexpr std::uint8_t kStartCommunication[] = {0xC1, kObdAddress, kTesterAddress, 0x81};

// The mode 01 PIDs the program reads: the supported PIDs 01-20 (four mask bytes) and the
// vehicle speed (one byte, km/h).
inline constexpr int kPidSupported = 0x00;
inline constexpr int kPidSpeed = 0x0D;

// The highest mode 01 PID whose data length the program knows (the end of the second mask of
// supported PIDs).
inline constexpr int kLastPidKnown = 0x40;

// Number of data bytes OBD-II mode 01 gives for a PID: 4, 2 or 1 for PIDs 0x00 to
// kLastPidKnown; 0 for any other, whose length the program does not know (no answer to such
// a request is read as a reading).
int pidDataLength(int pid);

// The checksum of a frame: the sum of its bytes, mod 256.
template <typename Iterator>
constexpr std::uint8_t checksum(Iterator first, Iterator last) {
    unsigned sum = 0;
    for (; first != last; ++first) sum += static_cast<unsigned>(*first);
    return static_cast<std::uint8_t>(sum & 0xFF);
}

template <typename Range>
constexpr std::uint8_t checksum(const Range& bytes) {
    return checksum(std::begin(bytes), std::end(bytes));
}

// The check byte of an SAE J1850 frame (the older buses an ELM327 reaches): CRC-8, polynomial
// 0x1D, start 0xFF, inverted.
std::uint8_t j1850Crc(const std::vector<std::uint8_t>& bytes);

}  // namespace quarvel::obd
