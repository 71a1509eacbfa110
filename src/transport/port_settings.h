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

}  // namespace quarvel
