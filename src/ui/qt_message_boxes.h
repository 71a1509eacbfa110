#pragma once

#include "platform/message_boxes.h"

namespace quarvel::ui {

// Qt message boxes: no icon, one OK button, the given title, over the active window. A
// notice is a box that is not modal: it stays up while the measurement loop goes on, and
// deletes itself when the user closes it.
class QtMessageBoxes final : public MessageBoxes {
public:
    void showMessage(const std::string& title, const std::string& text) override;
    void showNotice(const std::string& title, const std::string& text) override;
};

}  // namespace quarvel::ui
