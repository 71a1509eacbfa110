#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarvel {

// The type of a registry value, as far as the port discovery tells types apart. Every registry
// type not named here (multi-string, 64-bit integer, big-endian integer, none, resource
// lists...) is Other; so is a value that does not exist.
enum class RegistryDataType { String, ExpandString, Integer, Binary, Other };

// The registry layer refused to read a value as the type asked for (a string read from an
// integer value, binary data from a string value, or binary data larger than the buffer).
// The message names the value: "Invalid data type for 'PortSubClass'".
class RegistryReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Read-only access to the local machine's registry: one current key at a time, opened by path.
// The port discovery uses nothing else of the registry; nothing is ever created, written or
// deleted.
//
// Key paths are backslash separated. A path that begins with a backslash is taken from the
// root (HKEY_LOCAL_MACHINE on Windows), whatever key is current; any other path is taken from
// the current key, or from the root while no key is current. Key and value names compare
// without regard to the case of A to Z, as in the real registry.
//
// While no key is current, a reader behaves as if the current key were empty: no value
// names, no subkeys, every value missing.
//
// A reader is used by one thread at a time.
class RegistryReader {
public:
    virtual ~RegistryReader() = default;

    // Opens the key at `path` with read rights only. On success the key becomes the current
    // key and true is returned; on failure (no such key, no access) false is returned and the
    // current key stays as it was.
    virtual bool openKeyReadOnly(const std::string& path) = 0;

    // The names of all values of the current key, in the registry's enumeration order.
    virtual std::vector<std::string> valueNames() const = 0;

    // The type of the named value of the current key; Other when it does not exist.
    virtual RegistryDataType dataType(const std::string& name) const = 0;

    // The data of a String or ExpandString value, without its terminating NUL (an expandable
    // string is returned unexpanded). A missing value reads as an empty string. A value of any
    // other type throws RegistryReadError.
    virtual std::string readString(const std::string& name) const = 0;

    // Reads a value as raw bytes into `buffer`. Returns 0 when the value does not exist.
    // Otherwise, when its type is Binary or Other and its data is no larger than the buffer,
    // copies the data to the front of the buffer and returns its size in bytes. Any other
    // case (a String, ExpandString or Integer value, or data larger than the buffer) throws
    // RegistryReadError.
    virtual std::size_t readBinaryData(const std::string& name, std::span<std::uint8_t> buffer) = 0;

    // True when the current key has at least one subkey.
    virtual bool hasSubKeys() const = 0;

    // The names of all subkeys of the current key, in the registry's enumeration order.
    virtual std::vector<std::string> subKeyNames() const = 0;
};

// The message of the registry layer's read error for the named value.
inline std::string InvalidRegistryTypeMessage(const std::string& valueName) {
    return "Invalid data type for '" + valueName + "'";
}

}  // namespace quarvel
