#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

#include "app/link_table.h"
#include "platform/system_clock.h"
#include "ports/comm_port_list.h"
#include "ui/dash_window.h"
#include "ui/data_folders.h"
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

    // The runs, the connections' logs and the settings in the user's own folders.
    const ui::DataFolders folders = ui::userDataFolders();

    SystemClock clock;
    ui::QtMessageBoxes boxes;
    ui::QtSound sound;

    // The main window is created first; it fills the port selector as it is created.
    ui::MainWindow form1(ui::MainWindowServices{
        .clock = clock,
        .sound = sound,
        .boxes = boxes,
        .links = linkKinds(clock),
        .listPorts = [](std::vector<std::string>& list) { ListCommPorts(list); },
        .valuesFile = "measured_values.txt",
        .settingsFile = folders.settingsFile,
        .runsDirectory = folders.runsDirectory,
        .logsDirectory = folders.logsDirectory,
    });

    // The Info dialog, created hidden and shown by the Info button.
    ui::InfoDialog form2([](const QUrl& address) { return QDesktopServices::openUrl(address); },
                         &form1);
    form1.setInfoDialog(&form2);

    // The Runs window, shown by the Runs button beside the chart.
    ui::RunsWindow runs(
        ui::RunsWindow::Services{
            .runsDirectory = folders.runsDirectory,
            .settingsFile = folders.settingsFile,
            .askSavePath = ui::RunsWindow::saveDialog(&runs),
            .openFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); },
        },
        nullptr);
    runs.setWindowIcon(form1.windowIcon());
    form1.setRunsWindow(&runs);

    // The Dash, shown by the Dash button under Info.
    ui::DashWindow dash(form1.dashState(), clock, folders.settingsFile);
    dash.setWindowIcon(form1.windowIcon());
    form1.setDashWindow(&dash);
    // A box over the Dash leaves the driver's speed and time in sight.
    boxes.keepClearOf({dash.speedReadout, dash.timeReadout});

    form1.show();
    return app.exec();
}
