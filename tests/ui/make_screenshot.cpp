// Runs the main window through a whole Demo run on the virtual clock and saves a picture of
// it shortly after the finish: lamp green, the speed in big digits, the curve, the time in
// black, and the controls that the connection disables (port, AutoSave, Info) legible. Not a
// test; run it headless, or under a desktop to see its style and fonts:
//   QT_QPA_PLATFORM=offscreen make_screenshot docs/screenshot.png
//   xvfb-run -a make_screenshot docs/screenshot.png
//   QT_QPA_PLATFORM=offscreen make_screenshot docs/screenshot_elm327.png elm327
// The last takes the Demo through the simulated ELM327 with a CAN car. The picture is the
// window's client area at the screen's resolution (1400x800 at twice the scale), scrolled or
// not. With QUARVEL_SCREEN_PICTURE=file set, it also saves the whole screen at that moment,
// e.g. on a 1280x1024 screen at twice the scale, window frame and all, and exits with 3 when
// the window (with its frame) does not lie within the screen's free area:
//   QT_SCALE_FACTOR=2 QUARVEL_SCREEN_PICTURE=screen.png make_screenshot client.png
// (under Xvfb with a window manager).
// It then reads the picture as drawn on this platform, with this platform's style and fonts,
// which the tests cannot: the disabled controls' text must stand out from what it is drawn
// on by at least 3:1, the tick of AutoSave must show. It exits with 2 when they do not.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "borrowed_port.h"
#include "colour_contrast.h"
#include "link_rows.h"
#include "platform/virtual_clock.h"
#include "recorders.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "ui/main_window.h"

namespace {

using namespace std::chrono_literals;
using namespace quarvel;

// Reads the controls that the connection disables in the picture of the connected window.
// Returns what is not legible; empty when all is.
std::vector<std::string> checkDisabledControls(const ui::MainWindow& form, const QImage& picture) {
    std::vector<std::string> problems;
    const auto need = [&](const char* what, const QRect& area) {
        const double measured = inkContrast(picture, area);
        std::printf("  %-28s contrast %.2f:1\n", what, measured);
        if (measured < 3.0) problems.push_back(what);
    };
    if (form.autoSaveBox->isEnabled() || form.portSelector->isEnabled() ||
        form.infoButton->isEnabled())
        problems.push_back("the picture does not show the connected window");

    QStyleOptionButton option;
    option.initFrom(form.autoSaveBox);
    option.text = form.autoSaveBox->text();
    const QStyle* style = form.autoSaveBox->style();
    const QPoint at = form.autoSaveBox->pos();
    need("AutoSave caption",
         style->subElementRect(QStyle::SE_CheckBoxContents, &option, form.autoSaveBox)
             .intersected(form.autoSaveBox->rect())
             .translated(at));
    // The tick, inside the box's frame.
    need("AutoSave tick",
         style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, form.autoSaveBox)
             .adjusted(2, 2, -2, -2)
             .translated(at));
    if (!form.autoSaveBox->isChecked()) problems.push_back("AutoSave is not ticked");
    // The port name: the selector's text field, left of its arrow.
    need("port name", QRect(form.portSelector->pos() + QPoint(3, 4), QSize(45, 13)));
    need("Info caption", form.infoButton->geometry().adjusted(6, 5, -6, -5));
    return problems;
}

// Handles the window's events and, once the run has finished and a little more of the curve
// has been drawn, takes the picture and clicks Disconnect.
class PicturePump final : public RequestPump {
public:
    PicturePump(const Clock& clock, QString path) : m_clock(clock), m_path(std::move(path)) {}

    void watch(ui::MainWindow* form) { m_form = form; }

    void takePendingRequests() override {
        QCoreApplication::processEvents();
        if (!m_form || m_done) return;
        const bool finished =
            m_form->timeReadout->palette().color(QPalette::WindowText) == QColor(Qt::black);
        if (finished && !m_finishedAt) m_finishedAt = m_clock.now();
        if (m_finishedAt && m_clock.now() - *m_finishedAt >= 1500ms) {
            m_done = true;
            const QImage picture = m_form->client->grab().toImage();
            m_saved = picture.save(m_path, "PNG");
            // The controls' places in client points; the picture may have more pixels.
            m_problems = checkDisabledControls(
                *m_form, picture.scaled(m_form->client->size(), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation));
            saveScreen();
            m_form->connectButton->click();
        }
        if (m_clock.now() > Clock::TimePoint{} + 120s) {  // never finished: give up
            m_done = true;
            m_form->connectButton->click();
        }
    }

    bool saved() const { return m_saved; }
    bool withinScreen() const { return m_withinScreen; }
    const std::vector<std::string>& problems() const { return m_problems; }

private:
    void saveScreen() {
        const QString path = qEnvironmentVariable("QUARVEL_SCREEN_PICTURE");
        QScreen* screen = m_form->screen();
        if (path.isEmpty() || !screen) return;
        const QRect frame = m_form->frameGeometry();
        const QRect free = screen->availableGeometry();
        m_withinScreen = free.contains(frame);
        std::printf(
            "window %dx%d at %d,%d with its frame, screen's free area %dx%d at %d,%d "
            "(points, scale %.2f): %s\n",
            frame.width(), frame.height(), frame.x(), frame.y(), free.width(), free.height(),
            free.x(), free.y(), m_form->devicePixelRatioF(),
            m_withinScreen ? "within" : "NOT within");
        if (!screen->grabWindow(0).save(path, "PNG")) std::fprintf(stderr, "no screen picture\n");
    }

    const Clock& m_clock;
    QString m_path;
    ui::MainWindow* m_form = nullptr;
    std::optional<Clock::TimePoint> m_finishedAt;
    bool m_done = false;
    bool m_saved = false;
    bool m_withinScreen = true;
    std::vector<std::string> m_problems;
};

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : "screenshot.png";

    VirtualClock clock;
    PicturePump pump(clock, path);
    test::RecordingSound sound;
    PrintedBoxes boxes;
    const bool elm327 = argc > 2 && std::string(argv[2]) == "elm327";
    SimulatedCar car(clock);
    SimulatedElm327 adapter(clock);
    const auto valuesDir = std::filesystem::temp_directory_path() / "quarvel_screenshot";
    std::filesystem::create_directories(valuesDir);

    ui::MainWindow form(ui::MainWindowServices{
        .clock = clock,
        .events = &pump,
        .sound = sound,
        .boxes = boxes,
        .links = test::linksOver(
            clock, [&car](const std::string&) { return BorrowedPort::of(car); },
            [&adapter](const std::string&) { return BorrowedPort::of(adapter); }),
        .listPorts = [](std::vector<std::string>& list) { list.push_back("ttyUSB0"); },
        .valuesFile = valuesDir / "measured_values.txt",
        // Not the user's own: a port's remembered adapter would override the one asked for.
        .settingsFile = valuesDir / "quarvel.ini",
    });
    // As the user does: the port first, then the adapter on it.
    form.portSelector->setCurrentIndex(form.portSelector->findText("Demo"));
    if (elm327) form.adapterSelector->setCurrentIndex(form.adapterSelector->findText("ELM327"));
    form.show();
    pump.watch(&form);
    form.connectButton->click();  // the whole connection runs inside the click

    std::filesystem::remove_all(valuesDir);
    if (!pump.saved()) {
        std::fprintf(stderr, "no picture taken\n");
        return 1;
    }
    std::printf("saved %s: %s km/h, %s s\n", qPrintable(path),
                qPrintable(form.speedReadout->text()), qPrintable(form.timeReadout->text()));
    const std::vector<std::string>& problems = pump.problems();
    for (const std::string& problem : problems)
        std::fprintf(stderr, "not legible: %s\n", problem.c_str());
    if (!problems.empty()) return 2;
    return pump.withinScreen() ? 0 : 3;
}
