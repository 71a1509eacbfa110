#pragma once

#include <memory>

#include "transport/serial_port.h"

namespace quarvel {

// A serial port of this machine, as the platform offers it (LinuxSerialPort on Linux, WinSerialPort
// on Windows).
std::unique_ptr<SerialPort> makeRealSerialPort();

}  // namespace quarvel
