#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel::elm327 {

// What one line from an ELM327 adapter means to the link.
enum class LineKind {
    data,      // hex digits: possibly an answer frame from a unit (see parseFrame)
    progress,  // "SEARCHING...", "BUS INIT: ...OK", "OK", the version text: no answer, no fault
    lostPass,  // the request brought no answer this time (NO DATA, STOPPED, a garbled frame...)
    fatal,     // the adapter or the bus cannot go on (UNABLE TO CONNECT, CAN ERROR, ERRnn...)
};

struct LineMeaning {
    LineKind kind = LineKind::data;
    // For a fatal line: what the adapter said and what it means, for the "Error" box.
    std::string explanation;
    // A fatal line that, once the link is up and readings have come, reports a fault of this
    // one request (CAN ERROR, BUS ERROR, BUFFER FULL, FB ERROR, ERRnn): clone adapters print
    // them now and then during long sessions, and the next request comes through.
    bool costsOneReading = false;
};

// Sorts one line (without its CR, spaces kept as sent) by what it tells the link.
LineMeaning classifyLine(const std::string& line);

// True for the lines that show the adapter has restarted and lost its settings: LV RESET (a
// brown-out reset prints it instead of the version), the version it prints at power-up
// ("ELM327 v1.5", clones' "OBDII v1.5", an STN chip's "STN1110 v4.2"), and ERR94 (the
// datasheet: the CAN module needed a complete reset of the IC, the settings are back to their
// defaults).
bool signalsRestart(const std::string& line);

// True for the start of a line, its CR perhaps still to come, with which the adapter has
// begun a reply that may take seconds ("SEARCHING", "BUS INIT:" with its dots still arriving).
bool beginsSlowReply(const std::string& partialLine);

// True for the lines with which the adapter says it is looking for the car's bus again
// ("SEARCHING...", "BUS INIT: ..."): the answer may then take seconds.
bool announcesSearch(const std::string& line);

// The ELM327's protocol numbers (ATDPN, without the "A" of an automatic search).
namespace protocol {
constexpr int kSaeJ1850Pwm = 1;
constexpr int kSaeJ1850Vpw = 2;
constexpr int kIso9141 = 3;
constexpr int kKwp2000FiveBaud = 4;
constexpr int kKwp2000Fast = 5;
constexpr int kCan11Bit500 = 6;
constexpr int kCan29Bit500 = 7;
constexpr int kCan11Bit250 = 8;
constexpr int kCan29Bit250 = 9;
constexpr int kSaeJ1939 = 0xA;      // CAN 29-bit 250 kbaud, trucks: not an OBD-II bus
constexpr int kUserCan11Bit = 0xB;  // user-defined CAN (ATPB), 11-bit identifiers
constexpr int kUserCan29Bit = 0xC;  // user-defined CAN (ATPB), 29-bit identifiers
constexpr int kLast = kUserCan29Bit;
}  // namespace protocol

// The protocol from an ATDPN answer ("A6", "6", "A3"); nothing when it is not one of 1..C.
std::optional<int> parseDescribeProtocolNumber(const std::string& line);

bool isCanProtocol(int elmProtocol);

// One answer frame as the adapter shows it with headers on (ATH1): the sender and the data.
struct Frame {
    // Who answered: the CAN identifier as shown ("7E8", "18DAF110"), or on the older buses the
    // source address byte of the header in two hex digits ("10").
    std::string unit;
    // The frame's data: mode byte, PID, data bytes (CAN: after the length byte; the older
    // buses: between the header and the check byte).
    std::vector<std::uint8_t> data;
};

// Reads a data line for the given protocol: hex digits (spaces allowed, either case), the
// header, and then
// - on CAN a single-frame length byte 1..7 and at least that many bytes; what follows them up
//   to the frame's 8 data bytes is the unit's padding (00, 55, AA...) and is ignored;
// - on ISO 9141-2 the checksum (sum of the bytes before it, mod 256), on SAE J1850 its CRC;
// - on ISO 14230-4 the checksum, or none when the length the frame tells (in its format byte
//   or in a length byte after the addresses) says it ends without it (some adapters leave it
//   off); see obd::parseKLineFrame.
// Nothing when the line is not a sound frame.
std::optional<Frame> parseFrame(const std::string& line, int elmProtocol);

// The data bytes of a mode 01 answer for pid in a frame: 41 <pid> and exactly dataLength
// bytes. Nothing otherwise.
std::optional<std::vector<std::uint8_t>> mode01Data(const Frame& frame, int pid, int dataLength);

}  // namespace quarvel::elm327
