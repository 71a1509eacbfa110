#pragma once

#include <filesystem>
#include <string>

namespace quarvel {

// A path as UTF-8 text, for a message or the log, whatever the system's own spelling: on
// Windows the path's UTF-16 name converted, on Linux its bytes as they are. Never
// `path.string()`, which on Windows goes through the ANSI code page and mangles, or throws
// on, a folder named outside it (a user profile "C:\Users\Jürgen Groß").
std::string pathText(const std::filesystem::path& path);

}  // namespace quarvel
