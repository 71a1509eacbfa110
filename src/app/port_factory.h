#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "transport/serial_port.h"

namespace quarvel {

// The name in the port selector that stands for the simulated car (or, with an ELM327 chosen,
// the simulated adapter with a car behind it).
inline constexpr char kDemoPortName[] = "Demo";

// What the user has plugged into the port: a plain K-line cable or an ELM327-type adapter.
// The user's choice decides: a K-line cable is never probed with AT commands, nor an ELM327
// with a 5-baud wake-up.
enum class AdapterKind { kLineCable, elm327 };

// The transport behind a port name: the simulated car for kDemoPortName (driven by the given
// clock, which must outlive it; a unit as tolerant as a typical car, EcuScenario::demo()), a serial
// port of this machine for any other name. This is where the program joins the link to the
// transports below it; the link itself knows neither.
std::unique_ptr<SerialPort> makeSerialPort(const std::string& portName, Clock& clock);

// The same for the chosen adapter. With an ELM327: "Demo" is a simulated ELM327 with a CAN car
// behind it, a name "host:port" a Wi-Fi adapter over TCP, any other name a serial port (USB,
// Bluetooth rfcomm); only terminal devices and such network names are accepted.
std::unique_ptr<SerialPort> makeSerialPort(const std::string& portName, AdapterKind adapter,
                                           Clock& clock);

// Whether the port name is a network address ("192.168.0.10:35000", a Wi-Fi adapter) rather
// than a device of this machine; always false where there is no network transport (Windows).
bool isNetworkAddress(const std::string& portName);

}  // namespace quarvel
