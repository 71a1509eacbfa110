#pragma once

namespace quarvel {

// The short event sound played when the link is up and when a run finishes.
class Sound {
public:
    virtual ~Sound() = default;

    // Starts the desktop's information sound and returns without waiting for it to end.
    virtual void playAsterisk() = 0;
};

}  // namespace quarvel
