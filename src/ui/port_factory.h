#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "transport/serial_port.h"

namespace quarvel::ui {

// The port name that stands for the simulated car.
inline constexpr const char* kDemoPortName = "Demo";

// The program's transports: "Demo" is a simulated car on the given clock (which must outlive
// the port); any other name is a real serial port of this machine.
std::unique_ptr<SerialPort> makePort(const std::string& name, Clock& clock);

}  // namespace quarvel::ui
