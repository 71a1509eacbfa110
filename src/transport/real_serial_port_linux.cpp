#include "transport/linux_serial_port.h"
#include "transport/real_serial_port.h"
#include "transport/tcp_port.h"

namespace quarvel {

std::unique_ptr<SerialPort> makeRealSerialPort() {
    return std::make_unique<LinuxSerialPort>();
}

std::unique_ptr<SerialPort> makeNetworkPort() {
    return std::make_unique<TcpPort>();
}

bool isNetworkPortName(const std::string& name) {
    return parseTcpAddress(name).has_value();
}

}  // namespace quarvel
