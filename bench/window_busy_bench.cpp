// Real-clock figures of a Demo connection run as the program runs it (on a thread of its own,
// the window only showing what it posts) while the window's thread is idle, then busy in three
// ways: a modal box open, the Runs window reading 1,000 kept runs again and again, the main
// window resized again and again. For each, the gaps between the readings as the link took them
// (the tick counts of their passes, not when the window showed them), and the processor time of
// the connection (every thread of the program but the window's) and of the whole program.
//
//   window_busy_bench [seconds per phase, default 15]
//
// Qt's offscreen platform is used unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/connection.h"
#include "app/link_table.h"
#include "platform/system_clock.h"
#include "process_time.h"
#include "ui/main_window.h"
#include "ui/runs_window.h"

namespace {

using namespace quarvel;
using namespace std::chrono;

// What the connection shows, kept as the window's thread receives it: each reading's tick.
class ReadingTicks final : public MeasurementView {
public:
    void ShowBlocked() override {}
    void ShowConnected() override { connected = true; }
    void ShowPidLine(const std::string&) override {}
    void ShowSpeed(const std::string&) override {}
    void ShowTime(const std::string&) override {}
    void PlotSample(const TSample&) override {}
    void ShowDisconnected() override {}
    void ShowReading(int, std::uint32_t tick, const RunClock&) override { ticks.push_back(tick); }

    bool connected = false;
    std::vector<std::uint32_t> ticks;
};

struct Quiet final : MessageBoxes, Sound {
    void showMessage(const std::string& title, const std::string& text) override {
        std::printf("box: %s: %s\n", title.c_str(), text.c_str());
    }
    void showNotice(const std::string& title, const std::string& text) override {
        showMessage(title, text);
    }
    void playAsterisk() override {}
};

// 1,000 kept runs, each with its line in the index, for the Runs window to read.
void keepRuns(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "run-2026-%02d-%02d_%02d-%02d-00.txt", 1 + i / 500,
                      1 + (i / 24) % 20, i % 24, i % 60);
        std::ofstream file(folder / name, std::ios::binary);
        file << "ms;km/h\r\n";
        for (int t = 0; t <= 880; t += 20)
            file << t / 100 << '.' << (t % 100) / 10 << (t % 10) << ';' << (t * 100 / 880)
                 << "\r\n";
    }
}

// Processor time of the calling thread (the window's), in seconds.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// How often the program's threads but the window's (the link, the simulated peer it talks to,
// the thread that writes the files) have gone to sleep and been woken so far: the sum of their
// voluntary context switches, from /proc. What a connection costs is mostly such wake-ups.
long connectionWakeUps() {
    long sum = 0;
    const std::string self = std::to_string(QCoreApplication::applicationPid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;  // the window's thread
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sum += std::atol(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
    }
    return sum;
}

struct Gaps {
    double median = 0, p95 = 0, max = 0;
    std::size_t count = 0;
};

Gaps gapsOf(const std::vector<std::uint32_t>& ticks) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        gaps.push_back(static_cast<double>(static_cast<std::uint32_t>(ticks[i] - ticks[i - 1])));
    if (gaps.empty()) return {};
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](double q) {
        return gaps[static_cast<std::size_t>(q * static_cast<double>(gaps.size() - 1))];
    };
    return Gaps{at(0.5), at(0.95), gaps.back(), gaps.size()};
}

// Runs one Demo connection over `link` through the phases; prints a line per phase.
void measure(QApplication& app, const char* linkName, std::size_t link, int phaseSeconds,
             const std::filesystem::path& runs) {
    SystemClock clock;
    Quiet quiet;
    ReadingTicks view;
    QObject window;  // the window's thread, as the main window posts to it
    Connection connection(Connection::Parts{
        .clock = clock,
        .links = linkKinds(clock),
        .valuesFile = runs.parent_path() / "measured_values.txt",
        .view = ConnectionView{.window = view, .boxes = quiet, .sound = quiet},
        .post =
            [&window](std::function<void()> call) {
                QMetaObject::invokeMethod(&window, std::move(call), Qt::QueuedConnection);
            },
    });
    ui::RunsWindow runsWindow(ui::RunsWindow::Services{
        .runsDirectory = runs,
        .settingsFile = {},
        .askSavePath = [](const QString&, const QString&, const QString&,
                          ui::RunsWindow::PathChosen) {},
        .openFolder = [](const QUrl&) { return true; },
    });
    ui::MainWindow mainWindow(ui::MainWindowServices{
        .clock = clock,
        .sound = quiet,
        .boxes = quiet,
        .links = linkKinds(clock),
        .listPorts = [](std::vector<std::string>&) {},
        .valuesFile = runs.parent_path() / "unused.txt",
    });
    mainWindow.show();
    runsWindow.show();

    connection.start(ConnectionChoice{.portName = "Demo", .link = link});
    // Until the link is up and the car is polled.
    QTimer look;
    QEventLoop waiting;
    QObject::connect(&look, &QTimer::timeout, &waiting, [&] {
        if (view.connected) waiting.quit();
    });
    look.start(50);
    waiting.exec();

    struct Phase {
        const char* name;
        std::function<void(steady_clock::time_point until)> busy;
    };
    const Phase phases[] = {
        {"idle window",
         [&](steady_clock::time_point until) {
             QEventLoop idle;
             QTimer::singleShot(duration_cast<milliseconds>(until - steady_clock::now()), &idle,
                                &QEventLoop::quit);
             idle.exec();
         }},
        {"modal box open",
         [&](steady_clock::time_point until) {
             QMessageBox box(QMessageBox::NoIcon, "Error", "A box the user has not answered");
             QTimer::singleShot(duration_cast<milliseconds>(until - steady_clock::now()), &box,
                                &QMessageBox::accept);
             box.exec();
         }},
        {"Runs window reloading 1,000 runs",
         [&](steady_clock::time_point until) {
             while (steady_clock::now() < until) {
                 runsWindow.reload();
                 app.processEvents();
             }
         }},
        {"main window resized",
         [&](steady_clock::time_point until) {
             for (int i = 0; steady_clock::now() < until; ++i) {
                 mainWindow.fitInto(QSize(400 + i % 300, 300 + i % 100));
                 app.processEvents();
             }
             mainWindow.fitInto(QSize(1920, 1080));
         }},
    };
    for (const Phase& phase : phases) {
        app.processEvents();
        const std::size_t first = view.ticks.size();
        const double cpuBefore = bench::processCpuSeconds();
        const double windowCpuBefore = threadCpuSeconds();
        const long wakeUpsBefore = connectionWakeUps();
        const auto began = steady_clock::now();
        phase.busy(began + seconds(phaseSeconds));
        // The readings taken during the phase that the window had not yet received.
        app.processEvents();
        const double wall = duration<double>(steady_clock::now() - began).count();
        const double cpu = bench::processCpuSeconds() - cpuBefore;
        const double windowCpu = threadCpuSeconds() - windowCpuBefore;
        const long wakeUps = connectionWakeUps() - wakeUpsBefore;
        const std::vector<std::uint32_t> ticks(view.ticks.begin() + static_cast<long>(first),
                                               view.ticks.end());
        const Gaps g = gapsOf(ticks);
        std::printf(
            "%-13s %-34s %4zu gaps: median %6.1f ms, p95 %6.1f ms, max %6.1f ms; "
            "CPU of a core: connection %.2f%%, program %.2f%%; wake-ups a reading %.1f\n",
            linkName, phase.name, g.count, g.median, g.p95, g.max, 100.0 * (cpu - windowCpu) / wall,
            100.0 * cpu / wall,
            g.count ? static_cast<double>(wakeUps) / static_cast<double>(g.count) : 0.0);
    }
    connection.requestDisconnect();
    QObject::connect(&look, &QTimer::timeout, &waiting, [&] {
        if (!connection.running()) waiting.quit();
    });
    waiting.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int phaseSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("window_busy_bench_" + std::to_string(QCoreApplication::applicationPid()));
    keepRuns(folder / "runs", 1000);
    std::printf("Demo connections on the real clock, %d s per phase\n", phaseSeconds);
    measure(app, "K-line cable", 0, phaseSeconds, folder / "runs");
    measure(app, "ELM327 (CAN)", 1, phaseSeconds, folder / "runs");
    std::filesystem::remove_all(folder);
    return 0;
}
