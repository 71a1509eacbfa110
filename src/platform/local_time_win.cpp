#include <chrono>
#include <ctime>

#include "platform/local_time.h"

namespace quarvel {

std::tm localTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_s(&local, &now);  // thread-safe, unlike std::localtime
    return local;
}

}  // namespace quarvel
