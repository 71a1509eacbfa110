#pragma once

#include <string>

namespace quarvel {

// The protocol log: one line per entry, never cleared, shown in the Log window and kept in
// each connection's log file. Each link
// writes its wake-up here (the K-line initialisation its markers and the unit's bytes, the
// ELM327 link its dialogue with the adapter), the Disconnect click "Aus".
class ProtocolLog {
public:
    virtual ~ProtocolLog() = default;
    virtual void appendLine(const std::string& line) = 0;
};

}  // namespace quarvel
