#pragma once

#include <string>

namespace quarvel {

// The hidden protocol log of the main window: one line per entry, never cleared. The K-line
// initialisation writes its markers and the unit's bytes here, the Disconnect click "Aus".
class ProtocolLog {
public:
    virtual ~ProtocolLog() = default;
    virtual void appendLine(const std::string& line) = 0;
};

}  // namespace quarvel
