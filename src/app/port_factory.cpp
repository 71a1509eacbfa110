/*
 * Picks the transport for a port name, by adapter kind first where one is given and then by the
 * name, and hands it back as a SerialPort the caller owns.
 */
#include "app/port_factory.h"

#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "transport/real_serial_port.h"

namespace quarvel {

std::unique_ptr<SerialPort> makeSerialPort(const std::string& portName, Clock& clock) {
    if (portName == kDemoPortName)
        return std::make_unique<SimulatedCar>(clock, EcuScenario::demo());
    return makeRealSerialPort();
}

std::unique_ptr<SerialPort> makeSerialPort(const std::string& portName, AdapterKind adapter,
                                           Clock& clock) {
    // A line cable returns before the network test, so a "host:port" name goes to
    // makeRealSerialPort().
    if (adapter == AdapterKind::kLineCable) return makeSerialPort(portName, clock);
    if (portName == kDemoPortName) return std::make_unique<SimulatedElm327>(clock);
    if (isNetworkPortName(portName)) return makeNetworkPort();
    return makeRealSerialPort();
}

bool isNetworkAddress(const std::string& portName) {
    return isNetworkPortName(portName);
}

}  // namespace quarvel
