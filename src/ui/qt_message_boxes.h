#pragma once

#include "platform/message_boxes.h"

namespace quarvel::ui {

// Modal Qt message boxes: no icon, one OK button, the given title, over the active window.
class QtMessageBoxes final : public MessageBoxes {
public:
    void showMessage(const std::string& title, const std::string& text) override;
};

}  // namespace quarvel::ui
