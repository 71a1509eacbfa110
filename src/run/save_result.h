#pragma once

#include <string>

namespace quarvel {

// How a save went: ok, or the text the user is shown, naming the file and the system's
// reason. `notice`: what the user is told once of a save that had to move a file aside
// (where the old file went), whether or not the save itself went through; empty otherwise.
struct SaveResult {
    bool ok = true;
    std::string error;
    std::string notice{};
};

}  // namespace quarvel
