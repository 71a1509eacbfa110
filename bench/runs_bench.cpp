// The runs archive at ten thousand kept runs: the time to add one run to the index (on the
// thread that polls the car, so it must stay short) and to open the Runs window. Run it
// offscreen: QT_QPA_PLATFORM=offscreen ./runs_bench [runs]
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/runs_index.h"
#include "ui/runs_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A run file name for run n: one a minute from the first of January 2026.
std::string nameOf(int n) {
    char name[64];
    std::snprintf(name, sizeof name, "run-2026-%02d-%02d_%02d-%02d-00.txt", 1 + n / (28 * 1440),
                  1 + (n / 1440) % 28, (n / 60) % 24, n % 60);
    return name;
}

quarvel::RunRecord runOf(int n) {
    quarvel::RunRecord r;
    r.file = nameOf(n);
    r.finished = quarvel::recordFromRunFile(r.file, std::nullopt).finished;
    r.link = "K-line cable";
    r.port = "Demo";
    r.kind = quarvel::RunKind::standingStart;
    r.shownSeconds = 8.7;
    r.to100 = quarvel::PreciseTime{8.65, 0.03};
    r.to60mph = quarvel::PreciseTime{8.2, 0.03};
    r.topKmh = 101;
    r.settings = quarvel::SlipSettings{};
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quarvel-runs-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    std::string runText = "ms;km/h\r\n";
    for (int i = 0; i < 40; ++i)
        runText += std::to_string(i / 4) + ".00;" + std::to_string(i * 2 + 1) + "\r\n";
    runText += "8.70;101\r\n";
    std::vector<quarvel::RunRecord> kept;
    for (int n = 0; n < count; ++n) {
        std::ofstream(dir / nameOf(n), std::ios::binary) << runText;
        kept.push_back(runOf(n));
    }
    std::ofstream(dir / quarvel::RunsIndex::kFileName, std::ios::binary)
        << quarvel::runsIndexText(kept);

    // Adding a run: its line appended to the index.
    std::ofstream(dir / nameOf(count), std::ios::binary) << runText;
    quarvel::RunsIndex index(dir);
    auto start = Clock::now();
    const quarvel::SaveResult added = index.add(runOf(count));
    const double addMs = millisecondsSince(start);

    start = Clock::now();
    quarvel::ui::RunsWindow window(quarvel::ui::RunsWindow::Services{
        .runsDirectory = dir,
        .settingsFile = {},
        .askSavePath = {},
        .openFolder = {},
    });
    window.show();
    QCoreApplication::processEvents();
    const double openMs = millisecondsSince(start);

    std::printf(
        "runs kept: %d\nadd one run: %.1f ms (%s; goal <= 20 ms)\n"
        "open the Runs window: %.1f ms, %zu rows (goal <= 300 ms)\n",
        count, addMs, added.ok ? "written" : added.error.c_str(), openMs, window.runs().size());
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    return added.ok && window.runs().size() == static_cast<std::size_t>(count + 1) ? 0 : 1;
}
