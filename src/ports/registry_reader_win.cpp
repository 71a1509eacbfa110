#include "ports/registry_reader_win.h"

#include <algorithm>

namespace quarvel {

namespace {

RegistryDataType TypeOf(DWORD registryType) {
    switch (registryType) {
        case REG_SZ:
            return RegistryDataType::String;
        case REG_EXPAND_SZ:
            return RegistryDataType::ExpandString;
        case REG_DWORD:
            return RegistryDataType::Integer;
        case REG_BINARY:
            return RegistryDataType::Binary;
        default:
            return RegistryDataType::Other;
    }
}

// The counts and longest names of a key's subkeys and values (lengths in characters, without
// the terminating NUL). False when the key cannot be queried.
struct KeyInfo {
    DWORD subKeyCount = 0;
    DWORD maxSubKeyNameLength = 0;
    DWORD valueCount = 0;
    DWORD maxValueNameLength = 0;
};

bool QueryKeyInfo(HKEY key, KeyInfo& info) {
    return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &info.subKeyCount,
                            &info.maxSubKeyNameLength, nullptr, &info.valueCount,
                            &info.maxValueNameLength, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Enumerates names with RegEnumValueA or RegEnumKeyExA (passed as `enumerate(index, buffer,
// length)`), starting from a buffer that fits `maxLength` characters and growing it when the
// key changed meanwhile and a longer name turned up.
template <typename Enumerate>
std::vector<std::string> EnumerateNames(DWORD maxLength, Enumerate enumerate) {
    std::vector<std::string> names;
    std::vector<char> buffer(static_cast<std::size_t>(maxLength) + 1);
    for (DWORD index = 0;;) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const LSTATUS status = enumerate(index, buffer.data(), &length);
        if (status == ERROR_MORE_DATA && buffer.size() < 32768) {
            buffer.resize(buffer.size() * 2);
            continue;  // the same index again with the larger buffer
        }
        if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key went away
        names.emplace_back(buffer.data(), length);
        ++index;
    }
    return names;
}

}  // namespace

WindowsRegistryReader::~WindowsRegistryReader() {
    if (m_current != nullptr) RegCloseKey(m_current);
}

bool WindowsRegistryReader::openKeyReadOnly(const std::string& path) {
    // A leading backslash means "from the root"; the registry calls want the path without it.
    const bool fromRoot = path.starts_with('\\') || m_current == nullptr;
    const HKEY base = fromRoot ? m_root : m_current;
    const std::string subKey = path.starts_with('\\') ? path.substr(1) : path;

    HKEY opened = nullptr;
    if (RegOpenKeyExA(base, subKey.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    if (m_current != nullptr) RegCloseKey(m_current);
    m_current = opened;
    return true;
}

std::vector<std::string> WindowsRegistryReader::valueNames() const {
    KeyInfo info;
    if (m_current == nullptr || !QueryKeyInfo(m_current, info)) return {};
    return EnumerateNames(info.maxValueNameLength, [this](DWORD index, char* name, DWORD* length) {
        return RegEnumValueA(m_current, index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

std::vector<std::string> WindowsRegistryReader::subKeyNames() const {
    KeyInfo info;
    if (m_current == nullptr || !QueryKeyInfo(m_current, info)) return {};
    return EnumerateNames(info.maxSubKeyNameLength, [this](DWORD index, char* name, DWORD* length) {
        return RegEnumKeyExA(m_current, index, name, length, nullptr, nullptr, nullptr, nullptr);
    });
}

bool WindowsRegistryReader::hasSubKeys() const {
    KeyInfo info;
    return m_current != nullptr && QueryKeyInfo(m_current, info) && info.subKeyCount > 0;
}

bool WindowsRegistryReader::queryValueInfo(const std::string& name, DWORD& type,
                                           DWORD& size) const {
    if (m_current == nullptr) return false;
    return RegQueryValueExA(m_current, name.c_str(), nullptr, &type, nullptr, &size) ==
           ERROR_SUCCESS;
}

RegistryDataType WindowsRegistryReader::dataType(const std::string& name) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!queryValueInfo(name, type, size)) return RegistryDataType::Other;
    return TypeOf(type);
}

std::string WindowsRegistryReader::readString(const std::string& name) const {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!queryValueInfo(name, type, size)) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        throw RegistryReadError(InvalidRegistryTypeMessage(name));
    }
    // The stored data need not end with a NUL: read into one byte more than reported, and
    // keep only what comes before the first NUL.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
    DWORD readSize = size;
    if (RegQueryValueExA(m_current, name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &readSize) != ERROR_SUCCESS) {
        return {};  // changed or removed since the size was taken
    }
    const std::size_t end = std::min<std::size_t>(readSize, size);
    const auto nul = std::find(buffer.begin(), buffer.begin() + end, '\0');
    return std::string(buffer.begin(), nul);
}

std::size_t WindowsRegistryReader::readBinaryData(const std::string& name,
                                                  std::span<std::uint8_t> buffer) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!queryValueInfo(name, type, size)) return 0;
    const RegistryDataType kind = TypeOf(type);
    const bool rawType = kind == RegistryDataType::Binary || kind == RegistryDataType::Other;
    if (!rawType || size > buffer.size()) {
        throw RegistryReadError(InvalidRegistryTypeMessage(name));
    }
    DWORD readSize = size;
    const LSTATUS status =
        RegQueryValueExA(m_current, name.c_str(), nullptr, nullptr, buffer.data(), &readSize);
    if (status == ERROR_MORE_DATA) {
        // It grew past the buffer since its size was taken: as if it had been too large.
        throw RegistryReadError(InvalidRegistryTypeMessage(name));
    }
    if (status != ERROR_SUCCESS) return 0;  // removed since its size was taken
    return readSize;
}

}  // namespace quarvel
