#include "ports/os_version.h"

namespace quarvel {

int GetWindowsPlatform(OsVersionSource& source, OsVersionRecord& record) {
    record.size = kOsVersionRecordSize;
    if (!source.queryVersion(record)) return -1;
    return static_cast<int>(record.platformId);
}

}  // namespace quarvel
