/*
 * Builds the paths from the desktop's data and configuration locations; a location that comes back
 * empty leaves its paths empty.
 */
#include "ui/data_folders.h"

#include <QDir>
#include <QStandardPaths>

#include "ui/qt_path.h"

namespace quarvel::ui {

DataFolders userDataFolders() {
    DataFolders folders;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!data.isEmpty()) {
        folders.runsDirectory = pathOf(QDir(data).filePath("runs"));
        folders.logsDirectory = pathOf(QDir(data).filePath("logs"));
    }
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!config.isEmpty()) {
        // Only the settings folder is made here; runs and logs are returned as paths alone.
        QDir().mkpath(config);
        folders.settingsFile = pathOf(QDir(config).filePath("quarvel.ini"));
    }
    return folders;
}

}  // namespace quarvel::ui
