#include "ageing_unit_profile.h"

#include <memory>

namespace quarvel::test {

Elm327Profile ageingUnitProfile(std::mt19937_64& random, std::chrono::milliseconds refresh,
                                bool heldUp) {
    Elm327Profile profile;
    profile.drive.phaseOffset = std::chrono::microseconds(random() % 1'000'000);
    if (refresh > std::chrono::milliseconds{0}) {
        profile.valueAge.refreshPeriod = refresh;
        profile.valueAge.refreshPhase = std::chrono::microseconds(
            random() % static_cast<unsigned>(std::chrono::microseconds(refresh).count()));
    }
    if (heldUp) {
        auto holds = std::make_shared<std::mt19937_64>(random());
        profile.holdUp = [holds](int) -> Clock::Duration {
            if ((*holds)() % 100 >= 15) return Clock::Duration{};
            return std::chrono::milliseconds{150 + static_cast<int>((*holds)() % 251)};
        };
    }
    return profile;
}

}  // namespace quarvel::test
