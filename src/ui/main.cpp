#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QUrl>

#include "app/link_table.h"
#include "platform/system_clock.h"
#include "ports/comm_port_list.h"
#include "ui/dash_window.h"
#include "ui/info_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_message_boxes.h"
#include "ui/qt_sound.h"
#include "ui/runs_window.h"
#include "ui/ui_fonts.h"

int main(int argc, char* argv[]) {
    using namespace quarvel;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Quarvel");
    QApplication::setApplicationVersion("0.1");
    // Ties the window to the desktop entry quarvel.desktop, and so to its name and icon.
    QGuiApplication::setDesktopFileName("quarvel");
    // Every window in the main window's font, whatever the desktop's default.
    ui::useWindowFont();

    // Every finished run is kept in the user's data directory, e.g.
    // ~/.local/share/Quarvel/runs ($XDG_DATA_HOME/Quarvel/runs).
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const std::filesystem::path runsDirectory =
        dataDirectory.isEmpty()
            ? std::filesystem::path()
            : std::filesystem::path(QDir(dataDirectory).filePath("runs").toStdString());
    // Each connection's protocol log beside them, e.g. ~/.local/share/Quarvel/logs; UTF-16 to
    // the system's own path form, so that a user name outside the code page works on Windows.
    const std::filesystem::path logsDirectory =
        dataDirectory.isEmpty()
            ? std::filesystem::path()
            : std::filesystem::path(QDir(dataDirectory).filePath("logs").toStdU16String());

    SystemClock clock;
    ui::QtMessageBoxes boxes;
    ui::QtSound sound;

    // The adapter chosen for each port is remembered here (nowhere when the desktop names no
    // configuration directory).
    const QString configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    std::filesystem::path settingsFile;
    if (!configDir.isEmpty()) {
        QDir().mkpath(configDir);
        settingsFile = QDir(configDir).filePath("quarvel.ini").toStdString();
    }

    // The main window is created first; it fills the port selector as it is created.
    ui::MainWindow form1(ui::MainWindowServices{
        .clock = clock,
        .sound = sound,
        .boxes = boxes,
        .links = linkKinds(clock),
        .listPorts = [](std::vector<std::string>& list) { ListCommPorts(list); },
        .valuesFile = "measured_values.txt",
        .settingsFile = settingsFile,
        .runsDirectory = runsDirectory,
        .logsDirectory = logsDirectory,
    });

    // The Info dialog, created hidden and shown by the Info button.
    ui::InfoDialog form2([](const QUrl& address) { return QDesktopServices::openUrl(address); },
                         &form1);
    form1.setInfoDialog(&form2);

    // The Runs window, shown by the Runs button beside the chart.
    ui::RunsWindow runs(
        ui::RunsWindow::Services{
            .runsDirectory = runsDirectory,
            .settingsFile = settingsFile,
            .askSavePath = ui::RunsWindow::saveDialog(&runs),
            .openFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); },
        },
        nullptr);
    runs.setWindowIcon(form1.windowIcon());
    form1.setRunsWindow(&runs);

    // The Dash, shown by the Dash button under Info.
    ui::DashWindow dash(form1.dashState(), clock, settingsFile);
    dash.setWindowIcon(form1.windowIcon());
    form1.setDashWindow(&dash);
    // A box over the Dash leaves the driver's speed and time in sight.
    boxes.keepClearOf({dash.speedReadout, dash.timeReadout});

    form1.show();
    return app.exec();
}
