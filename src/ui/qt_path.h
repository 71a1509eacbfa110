#pragma once

#include <QString>
#include <filesystem>

namespace quarvel::ui {

// Where a path crosses between Qt and the core. A QString is UTF-16; the core's
// std::filesystem::path holds the system's own spelling: UTF-16 (wchar_t) on Windows, the
// bytes Qt encodes file names in (QFile::encodeName) on Linux. Going through a UTF-8
// std::string instead (`toStdString()`, `fromStdString(path.string())`) reads the bytes in
// the ANSI code page on Windows: the runs of a user "Jürgen" would go to "C:\Users\JÃ¼rgen".

// The path that `text` (a file or folder name as Qt has it) names.
std::filesystem::path pathOf(const QString& text);

// The name of `path` as Qt takes it (QFile, QDir, QSettings, QUrl::fromLocalFile).
QString qStringOf(const std::filesystem::path& path);

}  // namespace quarvel::ui
