#pragma once

#include <ctime>

namespace quarvel {

// The machine's local date and time now, by the user's time zone.
std::tm localTimeNow();

}  // namespace quarvel
