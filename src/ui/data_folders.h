#pragma once

#include <filesystem>

namespace quarvel::ui {

// Where the program keeps what it writes for the user, found through QStandardPaths (the
// application's name set first). An empty path: the desktop names no such folder, and
// nothing of that kind is kept.
struct DataFolders {
    // Every finished run: ~/.local/share/Quarvel/runs ($XDG_DATA_HOME/Quarvel/runs) on Linux,
    // %APPDATA%\Quarvel\runs on Windows.
    std::filesystem::path runsDirectory;
    // Each connection's protocol log, beside the runs (…/Quarvel/logs).
    std::filesystem::path logsDirectory;
    // The adapter chosen for each port and the windows' settings:
    // ~/.config/Quarvel/quarvel.ini, %LOCALAPPDATA%\Quarvel\quarvel.ini. Its folder is made.
    std::filesystem::path settingsFile;
};

// The user's folders as they are now, in the system's own spelling of the profile's name
// (a Windows user "Jürgen Groß" keeps runs in C:\Users\Jürgen Groß\AppData\Roaming).
DataFolders userDataFolders();

}  // namespace quarvel::ui
