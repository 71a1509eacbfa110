#pragma once

#include <string>

namespace quarvel {

// Message boxes with one OK button and no icon.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // A modal box with the given title and text: the call returns when the user has pressed
    // OK. For faults after which nothing can go on until the user has read them.
    virtual void showMessage(const std::string& title, const std::string& text) = 0;

    // A box that does not block: the call returns at once and the box stays up until the user
    // presses OK, while the program goes on (a connection keeps polling the unit, which would
    // end its session after 5 s without a request). For faults that stop nothing else, such
    // as a run that could not be saved.
    virtual void showNotice(const std::string& title, const std::string& text) = 0;
};

}  // namespace quarvel
