#include "transport/real_serial_port.h"
#include "transport/win_serial_port.h"

namespace quarvel {

std::unique_ptr<SerialPort> makeRealSerialPort() {
    return std::make_unique<WinSerialPort>();
}

// No TCP transport on Windows yet: a "host:port" name is taken for a serial port's name there,
// and refused as such.
std::unique_ptr<SerialPort> makeNetworkPort() {
    return nullptr;
}

bool isNetworkPortName(const std::string&) {
    return false;
}

}  // namespace quarvel
