#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ports/registry_reader.h"

namespace quarvel {

// A registry held in memory, for the tests and the demo: the same reading rules as the real
// registry (see RegistryReader), with the tree built up front by the set/add calls.
//
// Enumeration order is insertion order, both for subkeys and for values. Key and value names
// compare without regard to the case of A to Z; a name keeps the spelling it was first added
// with. Paths given to the building calls are always taken from the root (a leading backslash
// is optional); empty path components are ignored, so "\a\\b\" is the key b below a.
// Building never changes which key is current.
class MemoryRegistry : public RegistryReader {
public:
    MemoryRegistry();
    ~MemoryRegistry() override;
    MemoryRegistry(const MemoryRegistry&) = delete;
    MemoryRegistry& operator=(const MemoryRegistry&) = delete;

    // Creates the key at `path` and every missing key on the way to it.
    void addKey(const std::string& path);

    // Sets a value of the key at `path`, creating the key when needed. Setting a value that
    // exists (names compared ignoring case) replaces its type and data in place.
    void setString(const std::string& path, const std::string& name, const std::string& data);
    void setExpandString(const std::string& path, const std::string& name, const std::string& data);
    // A 32-bit integer, stored little-endian as on Windows.
    void setInteger(const std::string& path, const std::string& name, std::uint32_t data);
    void setBinary(const std::string& path, const std::string& name,
                   std::vector<std::uint8_t> data);
    // A value of a type the discovery calls Other (for instance a multi-string or REG_NONE).
    void setOther(const std::string& path, const std::string& name, std::vector<std::uint8_t> data);

    // Makes the key at `path` refuse to open, as a key without read access does on Windows.
    // It still shows among its parent's subkey names. The key is created when needed.
    void denyAccess(const std::string& path);

    bool openKeyReadOnly(const std::string& path) override;
    std::vector<std::string> valueNames() const override;
    RegistryDataType dataType(const std::string& name) const override;
    std::string readString(const std::string& name) const override;
    std::size_t readBinaryData(const std::string& name, std::span<std::uint8_t> buffer) override;
    bool hasSubKeys() const override;
    std::vector<std::string> subKeyNames() const override;

private:
    struct Value {
        std::string name;
        RegistryDataType type = RegistryDataType::Other;
        std::vector<std::uint8_t> data;
    };
    struct Key {
        std::string name;
        bool accessDenied = false;
        std::vector<Value> values;
        std::vector<std::unique_ptr<Key>> subKeys;
    };

    Key& createKey(const std::string& path);
    void setValue(const std::string& path, const std::string& name, RegistryDataType type,
                  std::vector<std::uint8_t> data);
    const Value* findValue(const std::string& name) const;

    std::unique_ptr<Key> m_root;
    Key* m_current = nullptr;  // no key is current until the first successful open
};

}  // namespace quarvel
