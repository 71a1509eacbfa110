#pragma once

#include <string>

namespace quarvel {

// Modal message boxes: the call returns when the user has pressed OK.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // A box with the given title and text and one OK button, no icon.
    virtual void showMessage(const std::string& title, const std::string& text) = 0;
};

}  // namespace quarvel
