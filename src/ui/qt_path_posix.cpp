#include <QByteArray>
#include <QFile>
#include <string>

#include "ui/qt_path.h"

namespace quarvel::ui {

// A Linux path is bytes; Qt names a file by the bytes QFile::encodeName makes of its name
// (UTF-8), and reads any bytes back, also those that are no UTF-8.

std::filesystem::path pathOf(const QString& text) {
    const QByteArray bytes = QFile::encodeName(text);
    return std::filesystem::path(std::string(bytes.constData(), std::size_t(bytes.size())));
}

QString qStringOf(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

}  // namespace quarvel::ui
