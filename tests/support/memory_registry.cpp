#include "memory_registry.h"

#include <algorithm>

#include "ports/ascii_case.h"

namespace quarvel {

namespace {

// The non-empty components of a backslash-separated key path.
std::vector<std::string> SplitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

MemoryRegistry::MemoryRegistry() : m_root(std::make_unique<Key>()) {}

MemoryRegistry::~MemoryRegistry() = default;

MemoryRegistry::Key& MemoryRegistry::createKey(const std::string& path) {
    Key* key = m_root.get();
    for (const std::string& part : SplitKeyPath(path)) {
        auto found = std::find_if(key->subKeys.begin(), key->subKeys.end(), [&](const auto& sub) {
            return EqualsIgnoringAsciiCase(sub->name, part);
        });
        if (found == key->subKeys.end()) {
            key->subKeys.push_back(std::make_unique<Key>());
            key->subKeys.back()->name = part;
            key = key->subKeys.back().get();
        } else {
            key = found->get();
        }
    }
    return *key;
}

void MemoryRegistry::addKey(const std::string& path) {
    createKey(path);
}

void MemoryRegistry::setValue(const std::string& path, const std::string& name,
                              RegistryDataType type, std::vector<std::uint8_t> data) {
    Key& key = createKey(path);
    auto found = std::find_if(key.values.begin(), key.values.end(), [&](const Value& value) {
        return EqualsIgnoringAsciiCase(value.name, name);
    });
    if (found == key.values.end()) {
        key.values.push_back(Value{name, type, std::move(data)});
    } else {
        found->type = type;
        found->data = std::move(data);
    }
}

void MemoryRegistry::setString(const std::string& path, const std::string& name,
                               const std::string& data) {
    setValue(path, name, RegistryDataType::String, Bytes(data));
}

void MemoryRegistry::setExpandString(const std::string& path, const std::string& name,
                                     const std::string& data) {
    setValue(path, name, RegistryDataType::ExpandString, Bytes(data));
}

void MemoryRegistry::setInteger(const std::string& path, const std::string& name,
                                std::uint32_t data) {
    setValue(path, name, RegistryDataType::Integer,
             {static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(data >> 8),
              static_cast<std::uint8_t>(data >> 16), static_cast<std::uint8_t>(data >> 24)});
}

void MemoryRegistry::setBinary(const std::string& path, const std::string& name,
                               std::vector<std::uint8_t> data) {
    setValue(path, name, RegistryDataType::Binary, std::move(data));
}

void MemoryRegistry::setOther(const std::string& path, const std::string& name,
                              std::vector<std::uint8_t> data) {
    setValue(path, name, RegistryDataType::Other, std::move(data));
}

void MemoryRegistry::denyAccess(const std::string& path) {
    createKey(path).accessDenied = true;
}

bool MemoryRegistry::openKeyReadOnly(const std::string& path) {
    const bool fromRoot = path.starts_with('\\') || m_current == nullptr;
    Key* key = fromRoot ? m_root.get() : m_current;
    for (const std::string& part : SplitKeyPath(path)) {
        auto found = std::find_if(key->subKeys.begin(), key->subKeys.end(), [&](const auto& sub) {
            return EqualsIgnoringAsciiCase(sub->name, part);
        });
        if (found == key->subKeys.end()) return false;
        key = found->get();
    }
    if (key->accessDenied) return false;
    m_current = key;
    return true;
}

const MemoryRegistry::Value* MemoryRegistry::findValue(const std::string& name) const {
    if (m_current == nullptr) return nullptr;
    auto found =
        std::find_if(m_current->values.begin(), m_current->values.end(),
                     [&](const Value& value) { return EqualsIgnoringAsciiCase(value.name, name); });
    return found == m_current->values.end() ? nullptr : &*found;
}

std::vector<std::string> MemoryRegistry::valueNames() const {
    std::vector<std::string> names;
    if (m_current == nullptr) return names;
    for (const Value& value : m_current->values) names.push_back(value.name);
    return names;
}

RegistryDataType MemoryRegistry::dataType(const std::string& name) const {
    const Value* value = findValue(name);
    return value == nullptr ? RegistryDataType::Other : value->type;
}

std::string MemoryRegistry::readString(const std::string& name) const {
    const Value* value = findValue(name);
    if (value == nullptr) return {};
    if (value->type != RegistryDataType::String && value->type != RegistryDataType::ExpandString) {
        throw RegistryReadError(InvalidRegistryTypeMessage(name));
    }
    return std::string(value->data.begin(), value->data.end());
}

std::size_t MemoryRegistry::readBinaryData(const std::string& name,
                                           std::span<std::uint8_t> buffer) {
    const Value* value = findValue(name);
    if (value == nullptr) return 0;
    const bool rawType =
        value->type == RegistryDataType::Binary || value->type == RegistryDataType::Other;
    if (!rawType || value->data.size() > buffer.size()) {
        throw RegistryReadError(InvalidRegistryTypeMessage(name));
    }
    std::copy(value->data.begin(), value->data.end(), buffer.begin());
    return value->data.size();
}

bool MemoryRegistry::hasSubKeys() const {
    return m_current != nullptr && !m_current->subKeys.empty();
}

std::vector<std::string> MemoryRegistry::subKeyNames() const {
    std::vector<std::string> names;
    if (m_current == nullptr) return names;
    for (const auto& sub : m_current->subKeys) names.push_back(sub->name);
    return names;
}

}  // namespace quarvel
