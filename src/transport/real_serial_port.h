#pragma once

#include <memory>
#include <string>

#include "transport/serial_port.h"

namespace quarvel {

// A serial port of this machine, as the platform offers it (LinuxSerialPort on Linux, WinSerialPort
// on Windows).
std::unique_ptr<SerialPort> makeRealSerialPort();

// A TCP connection to a Wi-Fi ELM327 adapter named "host:port" (see TcpPort); none where the
// platform has no TCP transport yet (Windows), and isNetworkPortName() is then always false.
std::unique_ptr<SerialPort> makeNetworkPort();

// True when a port name is an adapter's network address ("192.168.0.10:35000").
bool isNetworkPortName(const std::string& name);

}  // namespace quarvel
