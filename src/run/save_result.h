#pragma once

#include <string>

namespace quarvel {

// How a save went: ok, or the text the user is shown, naming the file and the system's
// reason.
struct SaveResult {
    bool ok = true;
    std::string error;
};

}  // namespace quarvel
