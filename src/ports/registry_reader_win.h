#pragma once

#include <windows.h>

#include "ports/registry_reader.h"

namespace quarvel {

// The local machine's registry (root HKEY_LOCAL_MACHINE), read only, over the ANSI registry
// calls: RegOpenKeyExA with KEY_READ, RegQueryInfoKeyA, RegEnumValueA, RegEnumKeyExA and
// RegQueryValueExA. Nothing is ever created, written or deleted. The reader holds at most one
// open key handle, the current key, and closes it when another key is opened or the reader is
// destroyed. No key is open until the first openKeyReadOnly().
//
// Types: REG_SZ is String, REG_EXPAND_SZ ExpandString, REG_DWORD Integer, REG_BINARY Binary,
// every other type Other.
class WindowsRegistryReader : public RegistryReader {
public:
    WindowsRegistryReader() = default;
    ~WindowsRegistryReader() override;
    WindowsRegistryReader(const WindowsRegistryReader&) = delete;
    WindowsRegistryReader& operator=(const WindowsRegistryReader&) = delete;

    bool openKeyReadOnly(const std::string& path) override;
    std::vector<std::string> valueNames() const override;
    RegistryDataType dataType(const std::string& name) const override;
    std::string readString(const std::string& name) const override;
    std::size_t readBinaryData(const std::string& name, std::span<std::uint8_t> buffer) override;
    bool hasSubKeys() const override;
    std::vector<std::string> subKeyNames() const override;

private:
    // Type and size in bytes of a value of the current key; false when it does not exist.
    bool queryValueInfo(const std::string& name, DWORD& type, DWORD& size) const;

    HKEY m_root = HKEY_LOCAL_MACHINE;
    HKEY m_current = nullptr;  // owned; nullptr while no key is open
};

}  // namespace quarvel
