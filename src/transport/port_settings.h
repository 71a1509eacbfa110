#pragma once

#include <optional>
#include <string>

namespace quarvel {

// A settings string of the form "<port name>:<baud>,N,8,1", e.g. "ttyUSB0:10400,N,8,1".
// The name is everything before the last colon, so device paths that contain colons
// (/dev/serial/by-path/...-usb-0:1.4:1.0-port0) still work.
struct PortSettings {
    std::string name;
    int baudRate = 0;
};

// Returns the parsed settings, or nothing when the string is malformed: no colon, a baud rate
// that is not a positive whole number, or framing other than no parity, 8 data bits and
// 1 stop bit (the only framing a K-line cable speaks).
std::optional<PortSettings> parsePortSettings(const std::string& settings);

// Why a port cannot be opened with this name and rate (no name, a zero byte in the name, a
// rate that is not positive), in words for the user; nothing when they are fine. Every port
// checks this before it asks the system.
std::optional<std::string> openArgumentsFault(const std::string& name, int baudRate);

// How far the rate a port's driver reports may lie from the asked one. The Linux kernel allows
// the same 2 % when it matches a rate to a standard one, and a UART still samples every bit of
// a 10-bit frame well inside its cell; a driver that falls back to a table rate (9600 for
// 10400, 8 % off) is refused.
inline constexpr int kBaudRateTolerancePercent = 2;

// Whether the rate a driver reports back lies within kBaudRateTolerancePercent of the asked
// one (asked > 0).
bool isBaudRateWithinTolerance(int asked, long long readBack);

}  // namespace quarvel
