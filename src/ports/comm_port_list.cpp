#include "ports/comm_port_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "ports/ascii_case.h"
#include "ports/os_version.h"
#include "ports/registry_reader.h"

namespace quarvel {

namespace {

// Value names of an enumeration key and of its driver's class key.
constexpr const char* kClassValue = "class";
constexpr const char* kDriverValue = "driver";
constexpr const char* kPortNameValue = "portname";
constexpr const char* kPortSubClassValue = "PortSubClass";

// The device classes whose members are serial ports: plain ports and modems.
constexpr const char* kPortsClass = "ports";
constexpr const char* kModemClass = "modem";

// The port named by the current enumeration key, if the key describes one (tests 1 to 6 of
// ScanEnumKey). May leave the driver's class key current.
std::optional<std::string> PortOfCurrentEnumKey(RegistryReader& registry) {
    const std::vector<std::string> names = registry.valueNames();
    const bool hasClass = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return EqualsIgnoringAsciiCase(name, kClassValue);
    });
    if (!hasClass || registry.dataType(kClassValue) != RegistryDataType::String) {
        return std::nullopt;
    }
    if (AsciiLower(registry.readString(kClassValue)) != kPortsClass &&
        AsciiLower(registry.readString(kClassValue)) != kModemClass) {
        return std::nullopt;
    }
    if (registry.dataType(kDriverValue) != RegistryDataType::String ||
        registry.dataType(kPortNameValue) != RegistryDataType::String) {
        return std::nullopt;
    }
    const std::string driver = registry.readString(kDriverValue);
    std::string portName = registry.readString(kPortNameValue);

    if (!registry.openKeyReadOnly(kDriverClassKeyPrefix + driver)) return std::nullopt;
    // A serial port's class key says so with a one-byte PortSubClass of 1 or 2; a value of a
    // type the registry layer will not read as binary throws from here.
    std::array<std::uint8_t, 1> subClass{};
    if (registry.readBinaryData(kPortSubClassValue, subClass) != 1) return std::nullopt;
    if (subClass[0] != 1 && subClass[0] != 2) return std::nullopt;
    return portName;
}

}  // namespace

bool AppendPortName(std::vector<std::string>& list, const std::string& name) {
    const bool present = std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
        return EqualsIgnoringAsciiCase(entry, name);
    });
    if (present) return false;
    list.push_back(name);
    return true;
}

void ListCommPortsFromRegistry(std::vector<std::string>& list, RegistryReader& registry,
                               OsVersionSource& versions) {
    OsVersionRecord version;
    if (GetWindowsPlatform(versions, version) <= 0) return;
    if (version.majorVersion < 4) return;

    if (version.majorVersion == 4 && version.minorVersion > 0) {
        ScanEnumKey(registry, kEnumRootKey, list);
    } else {
        ListPortsFromDeviceMap(registry, list);
    }
}

void ListPortsFromDeviceMap(RegistryReader& registry, std::vector<std::string>& list) {
    if (!registry.openKeyReadOnly(kSerialDeviceMapKey)) return;
    for (const std::string& name : registry.valueNames()) {
        if (registry.dataType(name) == RegistryDataType::String) {
            AppendPortName(list, registry.readString(name));
        }
    }
}

void ScanEnumKey(RegistryReader& registry, const std::string& keyPath,
                 std::vector<std::string>& list) {
    if (!registry.openKeyReadOnly(keyPath)) return;

    if (std::optional<std::string> port = PortOfCurrentEnumKey(registry)) {
        AppendPortName(list, *port);
    }

    // Come back to this key: the port test may have left the driver's class key current. If
    // the key has gone meanwhile, its subkeys cannot be walked either; without this check the
    // subkeys of whatever key is still current would be taken for this key's.
    if (!registry.openKeyReadOnly(keyPath)) return;
    if (!registry.hasSubKeys()) return;

    // Captured before recursing: every recursive call changes the current key.
    const std::vector<std::string> subKeys = registry.subKeyNames();
    for (const std::string& subKey : subKeys) {
        ScanEnumKey(registry, keyPath + '\\' + subKey, list);
    }
}

}  // namespace quarvel
