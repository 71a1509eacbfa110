#include <string>

#include "ui/qt_path.h"

namespace quarvel::ui {

// Windows spells paths in UTF-16, as QString holds them: the code units pass unchanged.

std::filesystem::path pathOf(const QString& text) {
    return std::filesystem::path(text.toStdWString());
}

QString qStringOf(const std::filesystem::path& path) {
    return QString::fromStdWString(path.native());
}

}  // namespace quarvel::ui
