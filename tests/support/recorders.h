#pragma once

#include <string>
#include <utility>
#include <vector>

#include "link/protocol_log.h"
#include "platform/message_boxes.h"
#include "platform/sound.h"

namespace quarvel::test {

struct RecordingLog final : ProtocolLog {
    std::vector<std::string> lines;
    void appendLine(const std::string& line) override { lines.push_back(line); }
};

struct RecordingMessageBoxes final : MessageBoxes {
    std::vector<std::pair<std::string, std::string>> shown;    // (title, text), every box
    std::vector<std::pair<std::string, std::string>> notices;  // the boxes that do not block
    void showMessage(const std::string& title, const std::string& text) override {
        shown.emplace_back(title, text);
    }
    void showNotice(const std::string& title, const std::string& text) override {
        shown.emplace_back(title, text);
        notices.emplace_back(title, text);
    }
};

struct RecordingSound final : Sound {
    int played = 0;
    void playAsterisk() override { ++played; }
};

}  // namespace quarvel::test
