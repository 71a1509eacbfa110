#include "transport/real_serial_port.h"
#include "transport/win_serial_port.h"

namespace quarvel {

std::unique_ptr<SerialPort> makeRealSerialPort() {
    return std::make_unique<WinSerialPort>();
}

}  // namespace quarvel
