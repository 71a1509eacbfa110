#include "simcar/simulated_car.h"
#include "transport/posix_serial_port.h"
#include "ui/port_factory.h"

namespace quarvel::ui {

std::unique_ptr<SerialPort> makePort(const std::string& name, Clock& clock) {
    if (name == kDemoPortName) return std::make_unique<SimulatedCar>(clock);
    return std::make_unique<PosixSerialPort>();
}

}  // namespace quarvel::ui
