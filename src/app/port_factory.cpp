#include "app/port_factory.h"

#include "simcar/simulated_car.h"
#include "transport/real_serial_port.h"

namespace quarvel {

std::unique_ptr<SerialPort> makeSerialPort(const std::string& portName, Clock& clock) {
    if (portName == kDemoPortName) return std::make_unique<SimulatedCar>(clock);
    return makeRealSerialPort();
}

}  // namespace quarvel
