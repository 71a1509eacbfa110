#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "transport/serial_port.h"

namespace quarvel {

// The transport behind a port name: the simulated car for kDemoPortName (driven by the given
// clock, which must outlive it), a serial port of this machine for any other name. This is
// where the program joins the link to the transports below it; the link itself knows neither.
std::unique_ptr<SerialPort> makeSerialPort(const std::string& portName, Clock& clock);

}  // namespace quarvel
