#pragma once

#include "ports/os_version.h"

namespace quarvel {

// The running system's version from GetVersionExA. Windows 8.1 and later report 6.2 to a
// program without a compatibility manifest; for the port discovery any version from 5.0 on
// means the same, so that does not matter.
class WindowsVersionSource : public OsVersionSource {
public:
    bool queryVersion(OsVersionRecord& record) override;
};

}  // namespace quarvel
