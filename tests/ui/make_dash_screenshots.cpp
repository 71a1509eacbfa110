// Takes the Dash through a Demo connection on the virtual clock and saves a picture of it in
// each state it shows: not connected, connecting, stand still, ready, go (4 s into the run), the
// result (once its facts settled) and ready again after the re-arm. Not a test; run it under a
// desktop to see its fonts, at any scale:
//   xvfb-run -a make_dash_screenshots docs/dash            -> docs/dash_ready.png ...
//   QT_SCALE_FACTOR=2 xvfb-run -a make_dash_screenshots docs/dash mph
// "mph" shows the speed in mph with 0-60 mph beside 0-100 km/h.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "borrowed_port.h"
#include "link_rows.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "simcar/simulated_car.h"
#include "step_pump.h"
#include "ui/dash_window.h"
#include "ui/main_window.h"
#include "ui/ui_fonts.h"

namespace {

using namespace std::chrono_literals;
using namespace quarvel;

struct PrintedBoxes final : MessageBoxes {
    void showMessage(const std::string& title, const std::string& text) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    void showNotice(const std::string& title, const std::string& text) override {
        showMessage(title, text);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::useWindowFont();  // as the program does
    const QString prefix = argc > 1 ? QString::fromLocal8Bit(argv[1]) : "dash";
    const bool mph = argc > 2 && std::string(argv[2]) == "mph";

    VirtualClock clock;
    test::StepPump pump;
    test::RecordingSound sound;
    PrintedBoxes boxes;
    SimulatedCar car(clock);
    const auto scratch = std::filesystem::temp_directory_path() / "quarvel_dash_screenshots";
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    {
        ui::MainWindow form(ui::MainWindowServices{
            .clock = clock,
            .events = &pump,
            .sound = sound,
            .boxes = boxes,
            .links = test::linksOver(clock,
                                     [&car](const std::string&) { return BorrowedPort::of(car); }),
            .listPorts = [](std::vector<std::string>&) {},
            .valuesFile = scratch / "measured_values.txt",
            .settingsFile = scratch / "quarvel.ini",
            .runsDirectory = scratch / "runs",
        });
        ui::DashWindow dash(form.dashState(), clock, scratch / "quarvel.ini");
        form.setDashWindow(&dash);
        dash.unitSelector->setCurrentText(mph ? "mph" : "km/h");
        dash.rearmBox->setChecked(true);
        form.show();
        form.dashClick();

        std::map<std::string, bool> saved;
        const auto save = [&](const std::string& name) {
            if (saved[name]) return;
            saved[name] = true;
            dash.refresh();
            const QString path = prefix + "_" + QString::fromStdString(name) + ".png";
            const bool ok = dash.grab().save(path, "PNG");
            std::printf("%s %s: %s | %s | %s\n", ok ? "saved" : "NOT SAVED", qPrintable(path),
                        qPrintable(dash.phaseWord->text()), qPrintable(dash.timeReadout->text()),
                        qPrintable(dash.preciseTimeLine->text()));
        };
        QCoreApplication::processEvents();
        save("not_connected");

        std::optional<Clock::TimePoint> goSince;
        std::optional<Clock::TimePoint> resultSince;
        bool done = false;
        pump.step = [&] {
            if (done) return;
            const QString word = dash.phaseWord->text();
            const bool result = word == "Result";
            if (word == "Connecting\u2026") save("connecting");
            if (word == "Stand still" && !saved["ready"]) save("stand_still");
            if (word == "Ready") save(saved["result"] ? "ready_again" : "ready");
            if (word == "Go" && !goSince) goSince = clock.now();
            if (goSince && clock.now() - *goSince >= 4s && word == "Go") save("go");
            if (result && !resultSince) resultSince = clock.now();
            if (resultSince && clock.now() - *resultSince >= 4s && result) save("result");
            if (saved["ready_again"] || clock.now() > Clock::TimePoint{} + 120s) {
                done = true;
                form.connectButton->click();
            }
        };
        form.connectButton->click();
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
