#pragma once

#include <cstdint>

namespace quarvel {

// The size in bytes of the system's version record (OSVERSIONINFOA: five 32-bit fields and a
// 128-character service-pack text). The version query refuses a record whose size field says
// anything else.
inline constexpr std::uint32_t kOsVersionRecordSize = 148;

// Platform ids of the version record.
inline constexpr std::uint32_t kPlatformWin32s = 0;
inline constexpr std::uint32_t kPlatformWindows9x = 1;  // Windows 95, 98, Me
inline constexpr std::uint32_t kPlatformWindowsNt = 2;  // NT 3.x/4.0, 2000 and every later one

// The fields of the system's version record that the port discovery reads, plus the size
// field that the query checks.
struct OsVersionRecord {
    std::uint32_t size = 0;  // bytes; GetWindowsPlatform sets it to kOsVersionRecordSize
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
};

// Where the version record comes from: the system's version query on Windows, a fixed record
// in the tests.
class OsVersionSource {
public:
    virtual ~OsVersionSource() = default;

    // Fills `record` with the running system's version. The caller has set record.size; a
    // size the query does not know makes it fail. Returns false when the query fails, and
    // then the record's other fields are unspecified.
    virtual bool queryVersion(OsVersionRecord& record) = 0;
};

// Sets record.size to kOsVersionRecordSize and asks `source` for the version. Returns the
// platform id from the record (kPlatformWin32s, kPlatformWindows9x, kPlatformWindowsNt) when
// the query succeeds, -1 when it fails. The caller reads the major and minor version from the
// same record afterwards.
int GetWindowsPlatform(OsVersionSource& source, OsVersionRecord& record);

}  // namespace quarvel
