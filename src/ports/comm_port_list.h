#pragma once

#include <string>
#include <vector>

namespace quarvel {

class OsVersionSource;
class RegistryReader;

// Serial port discovery: the names of the serial ports present on this machine, for the port
// selector.
//
// Every function here appends to a list that the caller owns. It never clears the list and
// never removes or reorders an entry: it appends each port name found, in the order of
// discovery, unless an entry equal to it ignoring the case of A to Z is already there (the
// caller's own entries included). So the list holds no duplicates, and a name keeps the case
// under which it was found first.

// Appends the serial ports of this machine to `list`. Runs once at start-up; a port that
// appears later is not offered until the next start.
//
// On Linux the ports come from sysfs (/sys/class/tty, see ListSysfsPorts): names without
// "/dev/", USB serial adapters (ttyUSB*) first, then CDC-ACM devices (ttyACM*), Bluetooth
// serial links (rfcomm*) and the built-in UARTs that have hardware behind them (ttyS*), each
// kind in natural order (ttyUSB2 before ttyUSB10). An unreadable sysfs simply yields no ports;
// nothing is thrown.
//
// On Windows the ports (COM1, ...) come from the local machine's registry, read only, by the
// rules of the running version (see ListCommPortsFromRegistry). A PortSubClass value of the
// wrong type in the enumeration tree throws RegistryReadError; the ports appended before stay
// in the list. The caller shows the error's message in a standard error box and goes on.
void ListCommPorts(std::vector<std::string>& list);

// Appends `name` to `list` unless an entry equal to it ignoring the case of A to Z is already
// there. Returns true when it was appended.
bool AppendPortName(std::vector<std::string>& list, const std::string& name);

// The registry key that maps serial devices to port names (Windows 95, NT 4.0, 2000 and later).
inline constexpr const char* kSerialDeviceMapKey = "\\hardware\\devicemap\\serialcomm";
// The root of the device enumeration tree of Windows 98 and Me.
inline constexpr const char* kEnumRootKey = "\\enum";
// Where a device's driver keeps its class key; the device's `driver` value names the rest.
inline constexpr const char* kDriverClassKeyPrefix =
    "\\System\\CurrentControlSet\\Services\\Class\\";

// The registry discovery, on any platform, against any registry reader: the Windows program
// passes the real registry and the system's version query, the tests an in-memory registry
// and a fixed version.
//
// Asks `versions` for the version (GetWindowsPlatform). When the query fails, the platform id
// is 0 (Win32s) or the major version is below 4, nothing is listed and `registry` is not
// touched at all. Otherwise the source is chosen by the version numbers alone:
//   major above 4, any minor  -> the serial device map (ListPortsFromDeviceMap)
//   4.0                       -> the serial device map
//   4 with a non-zero minor   -> the enumeration tree (ScanEnumKey on "\enum"), that is
//                                Windows 98 (4.10) and Windows Me (4.90)
// Throws RegistryReadError as ScanEnumKey does; the ports appended before stay in `list`.
void ListCommPortsFromRegistry(std::vector<std::string>& list, RegistryReader& registry,
                               OsVersionSource& versions);

// Appends the port names of the serial device map: the data of each value of plain String
// type, in the key's value order; the value names are not used. Values of every other type,
// expandable strings included, are skipped. When the key cannot be opened nothing is added.
// Leaves the device map key current when it opened.
void ListPortsFromDeviceMap(RegistryReader& registry, std::vector<std::string>& list);

// Examines the enumeration key at `keyPath` and, depth first, every key below it. A key
// describes a port, whose `portname` is appended, when all of these hold, tested in this
// order (the first that fails ends the tests for this key):
//   1. a value named `class` is among its value names (ignoring case) and is a String;
//   2. that data, with A to Z lower-cased, is exactly "ports" or "modem";
//   3. `driver` and `portname` are both Strings;
//   4. the driver's class key, kDriverClassKeyPrefix followed by the `driver` data, opens;
//   5. its `PortSubClass` read as binary data into a one-byte buffer gives one byte;
//   6. that byte is 1 or 2.
// Whatever the outcome, the key is then opened again (test 4 made the class key current) and
// its subkey names are taken once, before the first recursive call, and walked in order; a
// key's whole subtree comes before its next sibling. A key that cannot be opened is skipped
// with everything below it, without a message.
//
// A `PortSubClass` of String, ExpandString or Integer type, or longer than one byte, throws
// RegistryReadError from the registry layer: the walk ends at once and the ports appended so
// far stay in `list`.
void ScanEnumKey(RegistryReader& registry, const std::string& keyPath,
                 std::vector<std::string>& list);

}  // namespace quarvel
