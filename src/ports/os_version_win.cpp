#include "ports/os_version_win.h"

#include <windows.h>

namespace quarvel {

static_assert(sizeof(OSVERSIONINFOA) == kOsVersionRecordSize,
              "the version record's size field must match the system's record");

bool WindowsVersionSource::queryVersion(OsVersionRecord& record) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = record.size;
    // Only the plain record is filled here; any other size would let the query write past it.
    if (record.size != sizeof(info)) return false;
    if (!GetVersionExA(&info)) return false;
    record.majorVersion = info.dwMajorVersion;
    record.minorVersion = info.dwMinorVersion;
    record.buildNumber = info.dwBuildNumber;
    record.platformId = info.dwPlatformId;
    return true;
}

}  // namespace quarvel
