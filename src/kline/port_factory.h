#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "transport/serial_port.h"

namespace quarvel {

// The name in the port selector that stands for the simulated car.
inline constexpr char kDemoPortName[] = "Demo";

// The transport behind a port name: the simulated car for "Demo" (driven by the given
// clock, which must outlive it), a serial port of this machine for any other name.
std::unique_ptr<SerialPort> makeSerialPort(const std::string& portName, Clock& clock);

}  // namespace quarvel
