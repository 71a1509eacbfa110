#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "archive/readings_file.h"
#include "archive/runs_index.h"
#include "borrowed_port.h"
#include "german_numbers.h"
#include "link_rows.h"
#include "platform/virtual_clock.h"
#include "qt_scripted_pump.h"
#include "recorders.h"
#include "run/units.h"
#include "simcar/simulated_car.h"
#include "step_pump.h"
#include "temporary_directory.h"
#include "ui/main_window.h"
#include "ui/runs_window.h"
#include "ui/slip_table.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A straight run from 0 to 100 km/h in `seconds`, sampled every 0.25 s, as a run file.
std::string runFile(double seconds) {
    std::string text = "ms;km/h\r\n";
    const int samples = static_cast<int>(seconds / 0.25);
    char line[64];
    for (int i = 0; i < samples; ++i) {
        std::snprintf(line, sizeof line, "%.2f;%d\r\n", i * 0.25,
                      1 + static_cast<int>(98.0 * i * 0.25 / seconds));
        text += line;
    }
    std::snprintf(line, sizeof line, "%.2f;%d\r\n", seconds, 101);
    return text + line;
}

RunRecord standing(const std::string& file, double to100) {
    RunRecord r;
    r.finished = file.substr(4, 10) + " " + file.substr(15, 2) + ":" + file.substr(18, 2) + ":" +
                 file.substr(21, 2);
    r.link = "ELM327";
    r.port = "Demo";
    r.kind = RunKind::standingStart;
    r.shownSeconds = to100;
    r.to100 = PreciseTime{to100, 0.02};
    r.to60mph = PreciseTime{to100 - 0.4, 0.02};
    r.topKmh = 101;
    r.file = file;
    return r;
}

class RunsWindowTest : public ::testing::Test {
protected:
    RunsWindowTest() {
        // The numbers these tests expect: a point for the decimals, whatever the desktop's
        // language (one test sets German on purpose).
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        std::filesystem::create_directories(runs);
        // The desktop's trash, inside the test's folder.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
        std::filesystem::create_directories(dir / "data");
    }

    // A Runs window whose save dialog answers at once with the suggested name in saveIn, or
    // asks `ask` instead.
    std::unique_ptr<RunsWindow> makeWindow(RunsWindow::AskSavePath ask = {}) {
        if (!ask)
            ask = [this](const QString&, const QString& suggested, const QString&,
                         const RunsWindow::PathChosen& chosen) {
                suggestedNames.push_back(suggested);
                chosen(QString::fromStdString(
                    (saveIn / savedAs.value_or(suggested.toStdString())).string()));
            };
        auto window = std::make_unique<RunsWindow>(RunsWindow::Services{
            .runsDirectory = runs,
            .settingsFile = dir / "quarvel.ini",
            .askSavePath = std::move(ask),
            .openFolder =
                [this](const QUrl& folder) {
                    opened.push_back(folder);
                    return true;
                },
        });
        window->show();
        QCoreApplication::processEvents();
        return window;
    }

    // The main window on Demo (the simulated car on the K-line cable), keeping its runs in
    // `runs`, its sounds and messages recorded in `sound` and `boxes`.
    ~RunsWindowTest() override { QLocale::setDefault(m_locale); }

    std::unique_ptr<MainWindow> makeDemoForm(VirtualClock& clock, SimulatedCar& car,
                                             RequestPump& events) {
        return std::make_unique<MainWindow>(MainWindowServices{
            .clock = clock,
            .events = &events,
            .sound = sound,
            .boxes = boxes,
            .links = test::linksOver(clock,
                                     [&car](const std::string&) { return BorrowedPort::of(car); }),
            .listPorts = [](std::vector<std::string>&) {},
            .valuesFile = dir / "measured_values.txt",
            .settingsFile = dir / "quarvel.ini",
            .runsDirectory = runs,
        });
    }

    void keep(const std::string& name, double to100, bool indexed = true) {
        writeText(runs / name, runFile(to100));
        if (indexed) {
            ASSERT_TRUE(RunsIndex(runs).add(standing(name, to100)).ok);
        }
    }

    test::TemporaryDirectory dir;
    std::filesystem::path runs = dir / "runs";
    std::filesystem::path saveIn = dir.path();  // where the save dialog's answer lies
    std::vector<QString> suggestedNames;        // the names the save dialog was given
    std::vector<QUrl> opened;
    std::optional<std::string> savedAs;  // the name the user types when asked; else the one offered
    test::RecordingSound sound;
    test::RecordingMessageBoxes boxes;

private:
    QLocale m_locale;  // the default before the test
};

TEST_F(RunsWindowTest, ListsRunsNewestFirstAndADamagedFileAsSuch) {
    keep("run-2026-12-17_14-00-00.txt", 9.1);
    keep("run-2026-12-17_14-05-00.txt", 8.7);
    writeText(runs / "run-2026-12-17_14-10-00.txt", "ms;km/h\r\n0.00;3\r\n\x01\x02garbage");
    const auto window = makeWindow();
    ASSERT_EQ(window->runsList->model()->rowCount(), 3);
    EXPECT_EQ(window->runsList->model()->index(0, 1).data().toString().toStdString(),
              "unreadable file: run-2026-12-17_14-10-00.txt");
    EXPECT_EQ(window->runsList->model()->index(1, 0).data().toString(), "2026-12-17 14:05:00");
    EXPECT_EQ(window->runsList->model()->index(1, 4).data().toString(), "8.70 ± 0.02");
    EXPECT_TRUE(window->runsList->model()->index(1, 2).data().toString().contains("best"));
    EXPECT_EQ(window->runsList->model()->index(2, 0).data().toString(), "2026-12-17 14:00:00");
    // Selecting the damaged run draws nothing and breaks nothing.
    window->runsList->selectRow(0);
    EXPECT_TRUE(window->selected().empty());
}

// A launch kept short is listed with how far it got in place of a time, and is never the best;
// its 0-60 mph is listed when it reached 60 mph.
TEST_F(RunsWindowTest, ListsALaunchKeptShortWithHowFarItGot) {
    keep("run-2026-12-17_14-00-00.txt", 9.1);
    writeText(runs / "run-2026-12-17_14-05-00.txt",
              "ms;km/h\r\n0.00;3\r\n3.00;62\r\n5.60;99\r\nend;stopped short\r\n");
    RunRecord r = standing("run-2026-12-17_14-05-00.txt", 9.1);
    r.end = RunEnd::stoppedShort;
    r.shownSeconds.reset();
    r.to100.reset();
    r.to60mph = PreciseTime{5.41, 0.04};
    r.topKmh = 99;
    ASSERT_TRUE(RunsIndex(runs).add(r).ok);
    const auto window = makeWindow();
    ASSERT_EQ(window->runsList->model()->rowCount(), 2);
    EXPECT_EQ(window->runsList->model()->index(0, 3).data().toString(), "stopped short at 99 km/h");
    EXPECT_EQ(window->runsList->model()->index(0, 4).data().toString(), "");
    EXPECT_EQ(window->runsList->model()->index(0, 5).data().toString(), "5.41 ± 0.04");
    EXPECT_FALSE(window->runsList->model()->index(0, 2).data().toString().contains("best"));
    EXPECT_TRUE(window->runsList->model()->index(1, 2).data().toString().contains("best"));
}

// Two selected runs are drawn over each other, each in its colour, on the main chart's scale.
TEST_F(RunsWindowTest, DrawsTheSelectedCurvesOverEachOther) {
    keep("run-2026-12-17_14-00-00.txt", 12.0);
    keep("run-2026-12-17_14-05-00.txt", 6.0);
    const auto window = makeWindow();
    window->runsList->selectAll();
    ASSERT_EQ(window->selected().size(), 2u);
    const QImage picture = window->overlayChart->picture();
    // At 3 s the slow run is near 25 km/h, the fast one near 50: both curves pass there.
    auto colourNear = [&](const TSample& s, const QColor& colour) {
        const QPoint p = RunsChart::pointOf(s);
        for (int dy = -3; dy <= 3; ++dy)
            if (picture.pixelColor(p.x(), p.y() + dy) == colour) return true;
        return false;
    };
    // The newest first in the list, so the fast run has the first colour.
    EXPECT_TRUE(colourNear({300, 1 + static_cast<int>(98.0 * 3.0 / 6.0)}, RunsChart::colourOf(0)));
    EXPECT_TRUE(colourNear({300, 1 + static_cast<int>(98.0 * 3.0 / 12.0)}, RunsChart::colourOf(1)));
    EXPECT_FALSE(
        colourNear({300, 1 + static_cast<int>(98.0 * 3.0 / 12.0)}, RunsChart::colourOf(0)));
}

TEST_F(RunsWindowTest, ExportsTheSelectedRunsAsCsvAndTheChartAsPng) {
    keep("run-2026-12-17_14-00-00.txt", 9.0);
    keep("run-2026-12-17_14-05-00.txt", 8.0);
    const auto window = makeWindow();
    window->runsList->selectAll();
    window->exportCsvButton->click();
    const std::string csv = readText(dir / RunsWindow::kCsvName);
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "time (s),speed 2026-12-17 14:05:00 (km/h),speed 2026-12-17 14:00:00 (km/h)");
    EXPECT_NE(csv.find("\r\n0.00,1,1\r\n"), std::string::npos);
    EXPECT_NE(csv.find("\r\n8.00,101,"), std::string::npos);  // only the faster one finished
    EXPECT_NE(csv.find("\r\n9.00,,101\r\n"), std::string::npos);

    window->exportPngButton->click();
    QImage png(QString::fromStdString((dir / RunsWindow::kPngName).string()));
    EXPECT_EQ(png.size(), RunsChart::kSize);
    EXPECT_TRUE(window->problemLine->text().isEmpty());
}

TEST_F(RunsWindowTest, ThePngGetsItsExtensionAndTheLegendTellsRunsOfOneSecondApart) {
    keep("run-2026-12-17_14-00-00.txt", 9.0);
    keep("run-2026-12-17_14-00-00-2.txt", 8.0);
    const auto window = makeWindow();
    // Asked to export before selecting: the window says so until runs are selected.
    window->exportCsvButton->click();
    EXPECT_EQ(window->problemLine->text(), "Select the runs to export first.");
    window->runsList->selectAll();
    EXPECT_TRUE(window->problemLine->text().isEmpty());

    std::vector<QString> labels;
    for (const RunsChart::Curve& curve : window->overlayChart->curves())
        labels.push_back(curve.label);
    EXPECT_EQ(labels, (std::vector<QString>{"2026-12-17 14:00:00 (2)", "2026-12-17 14:00:00"}));

    savedAs = "chart";  // typed without an extension
    window->exportPngButton->click();
    EXPECT_TRUE(QImage(QString::fromStdString((dir / "chart.png").string())).size() ==
                RunsChart::kSize);
    EXPECT_FALSE(std::filesystem::exists(dir / "chart"));
    savedAs = "chart.v2.png";  // a name with its extension stays as typed
    window->exportPngButton->click();
    EXPECT_TRUE(std::filesystem::exists(dir / "chart.v2.png"));

    // The CSV export alike.
    savedAs = "curves";
    window->exportCsvButton->click();
    EXPECT_NE(readText(dir / "curves.csv").find("time (s)"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "curves"));
    savedAs = "curves.v2.csv";
    window->exportCsvButton->click();
    EXPECT_TRUE(std::filesystem::exists(dir / "curves.v2.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "curves.v2.csv.csv"));
    EXPECT_TRUE(window->problemLine->text().isEmpty());
}

// Escape closes the window; Tab walks from the list through every enabled control in the order
// shown.
TEST_F(RunsWindowTest, TheKeyboardReachesEveryControlAndEscapeCloses) {
    keep("run-2026-12-17_14-00-00.txt", 9.0);
    const auto window = makeWindow();
    QApplication::setActiveWindow(window.get());
    window->runsList->setFocus();
    const QWidget* order[] = {window->slipTable->correctionBox,
                              window->slipTable->rolloutBox,
                              window->slipTable->copyButton,
                              window->slipTable->resultsTable,
                              window->unitSelector,
                              window->exportCsvButton,
                              window->exportPngButton,
                              window->deleteButton,
                              window->undoButton,
                              window->rebuildButton,
                              window->folderButton,
                              window->runsList};
    for (const QWidget* next : order) {
        if (!next->isEnabled()) continue;  // e.g. Copy slip, with no slip to copy
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
    }
    QTest::keyClick(window->runsList, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// On a 1280x1024 screen at twice the scale, 640x512 points: the window fits, frame and all.
TEST_F(RunsWindowTest, ShrinksToFitAScreenAtTwiceTheScale) {
    keep("run-2026-12-17_14-00-00.txt", 9.0);
    const auto window = makeWindow();
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(least.width(), 620);
    EXPECT_LE(least.height(), 460);
    window->resize(least);
    QCoreApplication::processEvents();
    // The chart still shows whole, only smaller: its axis labels are drawn in its own area.
    EXPECT_GE(window->overlayChart->width(), RunsChart::kSize.width() / 2);
    const QImage shown = window->overlayChart->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) dark += qGray(shown.pixel(x, y)) < 80;
    EXPECT_GT(dark, 200);  // axes, ticks and labels
}

// The export follows the language's convention, so that a spreadsheet there opens it as
// columns: German (a decimal comma) gets ';' between fields and ',' in numbers.
TEST(RunsCsvTest, FollowsTheLanguagesConvention) {
    RunRecord a;
    a.finished = "2026-12-17 14:05:00";
    RunRecord b;
    b.finished = "2026-12-17 14:10:00";
    const std::vector<std::pair<RunRecord, std::vector<TSample>>> runs = {
        {a, {{0, 1}, {125, 40}, {1234, 101}}}, {b, {{0, 2}, {125, 41}}}};
    struct Case {
        QLocale locale;
        bool mph;
        std::string expected;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), false,
         "time (s),speed 2026-12-17 14:05:00 (km/h),speed 2026-12-17 14:10:00 (km/h)\r\n"
         "0.00,1,2\r\n1.25,40,41\r\n12.34,101,\r\n"},
        {QLocale(QLocale::German, QLocale::Germany), false,
         "time (s);speed 2026-12-17 14:05:00 (km/h);speed 2026-12-17 14:10:00 (km/h)\r\n"
         "0,00;1;2\r\n1,25;40;41\r\n12,34;101;\r\n"},
        {QLocale(QLocale::French, QLocale::France), true,
         "time (s);speed 2026-12-17 14:05:00 (mph);speed 2026-12-17 14:10:00 (mph)\r\n"
         "0,00;0,6;1,2\r\n1,25;24,9;25,5\r\n12,34;62,8;\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunsWindow::curvesCsv(runs, c.mph, c.locale), c.expected)
            << c.locale.name().toStdString();
}

// Accepting the suggested name in the runs folder writes the export beside the index and
// leaves the index whole; the index itself (or a run file) is refused with a clear message.
TEST_F(RunsWindowTest, AnExportNeverReplacesTheIndex) {
    keep("run-2026-12-17_14-00-00.txt", 9.0);
    const std::string index = readText(runs / RunsIndex::kFileName);
    saveIn = runs;
    const auto window = makeWindow();
    window->runsList->selectAll();
    window->exportCsvButton->click();
    EXPECT_NE(readText(runs / suggestedNames.at(0).toStdString()).find("time (s)"),
              std::string::npos);
    EXPECT_EQ(readText(runs / RunsIndex::kFileName), index);

    // The run's readings, kept beside its file.
    const std::filesystem::path readings = runs / "run-2026-12-17_14-00-00.readings.csv";
    writeText(readings, "kept readings\r\n");

    // Each name as the user typed it; a name without an extension is refused by the one the
    // export gives it ("runs" is the index for a CSV, a harmless runs.png for a picture).
    struct Case {
        const char* typed;
        bool csvRefused;
        bool pngRefused;
    };
    const Case cases[] = {
        {RunsIndex::kFileName, true, true},
        {"run-2026-12-17_14-00-00.txt", true, true},
        {"run-2026-12-17_14-00-00.readings.csv", true, true},
        {"runs", true, false},
    };
    for (const Case& c : cases) {
        const auto refusing = makeWindow([&](const QString&, const QString&, const QString&,
                                             const RunsWindow::PathChosen& chosen) {
            chosen(QString::fromStdString((runs / c.typed).string()));
        });
        refusing->runsList->selectAll();
        refusing->exportCsvButton->click();
        EXPECT_EQ(refusing->problemLine->text().startsWith("Not exported"), c.csvRefused)
            << c.typed;
        refusing->problemLine->clear();
        refusing->exportPngButton->click();
        EXPECT_EQ(refusing->problemLine->text().contains("Choose another name"), c.pngRefused)
            << c.typed;
    }
    EXPECT_EQ(readText(runs / RunsIndex::kFileName), index);
    EXPECT_EQ(readText(runs / "run-2026-12-17_14-00-00.txt"), runFile(9.0));
    EXPECT_EQ(readText(readings), "kept readings\r\n");
}

TEST_F(RunsWindowTest, SpeedsInMphAreRemembered) {
    keep("run-2026-12-17_14-00-00.txt", 9.0);
    {
        const auto window = makeWindow();
        window->unitSelector->setCurrentText("mph");
        window->runsList->selectAll();
        EXPECT_NE(RunsWindow::curvesCsv(window->selected(), true).find("62.8"),  // 101 km/h
                  std::string::npos);
    }
    const auto again = makeWindow();
    EXPECT_EQ(again->unitSelector->currentText(), "mph");
}

// Delete (the button or the Delete key in the list) moves a run's files together to the
// trash, leaving none of them in the folder; Undo brings them back and lists the run again
// with its facts.
TEST_F(RunsWindowTest, DeletesARunsFilesToTheTrashAndUndoBringsThemBack) {
    keep("run-2026-12-17_14-00-00.txt", 9.0);
    keep("run-2026-12-17_14-05-00.txt", 8.0);
    writeText(runs / "run-2026-12-17_14-00-00.readings.csv",
              "time (s),speed (km/h),request sent (s),answer began (s)\r\n0.000,0,0.000,0.000\r\n");
    const auto window = makeWindow();
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Delete key" : "Delete button");
        window->runsList->selectRow(1);  // the older one
        if (byKey) {
            QTest::keyClick(window->runsList, Qt::Key_Delete);
        } else {
            window->deleteButton->click();
        }
        for (const char* name :
             {"run-2026-12-17_14-00-00.txt", "run-2026-12-17_14-00-00.readings.csv"}) {
            EXPECT_FALSE(std::filesystem::exists(runs / name)) << name;
            EXPECT_TRUE(std::filesystem::exists(dir / "data" / "Trash" / "files" / name)) << name;
        }
        ASSERT_EQ(window->runsList->model()->rowCount(), 1);
        EXPECT_EQ(readText(runs / RunsIndex::kFileName).find("14-00-00"), std::string::npos);
        EXPECT_TRUE(window->problemLine->text().contains("Undo"))
            << window->problemLine->text().toStdString();

        ASSERT_TRUE(window->undoButton->isEnabled());
        window->undoButton->click();
        EXPECT_TRUE(std::filesystem::exists(runs / "run-2026-12-17_14-00-00.txt"));
        EXPECT_TRUE(std::filesystem::exists(runs / "run-2026-12-17_14-00-00.readings.csv"));
        EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Trash" / "files" /
                                             "run-2026-12-17_14-00-00.txt"));
        EXPECT_FALSE(window->undoButton->isEnabled());
        ASSERT_EQ(window->runsList->model()->rowCount(), 2);
        EXPECT_EQ(window->runs()[1].file, "run-2026-12-17_14-00-00.txt");
        const auto indexed = RunsIndex(runs).load();
        ASSERT_EQ(indexed.size(), 2u);
        ASSERT_TRUE(indexed[1].to100);  // its line again, not facts from its file alone
        EXPECT_EQ(indexed[1].to100->seconds, 9.0);
    }
}

// A delete whose index cannot be rewritten says so.
TEST_F(RunsWindowTest, SaysWhenTheIndexCouldNotBeRewrittenAfterADelete) {
    keep("run-2026-12-17_14-00-00.txt", 9.0, false);
    keep("run-2026-12-17_14-05-00.txt", 8.0, false);
    std::filesystem::create_directories(runs / RunsIndex::kFileName);  // no file to read
    const auto window = makeWindow();
    window->runsList->selectRow(1);
    window->deleteButton->click();
    EXPECT_FALSE(std::filesystem::exists(runs / "run-2026-12-17_14-00-00.txt"));
    EXPECT_TRUE(window->problemLine->text().contains("runs index could not be rewritten"))
        << window->problemLine->text().toStdString();
}

// Every run file of a folder of hundreds is listed, whether its index has a line for it or not.
TEST_F(RunsWindowTest, ListsEveryRunFileOfAFullFolder) {
    for (int i = 0; i < 241; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "run-2026-12-%02d_%02d-%02d-00.txt", 1 + i / 24, i % 24,
                      i % 60);
        keep(name, 8.0 + i / 100.0, i % 2 == 0);
    }
    const auto window = makeWindow();
    EXPECT_EQ(window->runsList->model()->rowCount(), 241);
}

TEST_F(RunsWindowTest, OpensTheFolder) {
    const auto window = makeWindow();

    window->folderButton->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), runs.string());
}

// Tried as a new user would: five Demo runs with Reset between them, then the Runs window
// shows five runs with their precise times, two of them drawn over each other and exported.
class TrialPump final : public RequestPump {
public:
    TrialPump(const Clock& clock, SimulatedCar& car) : m_clock(clock), m_car(car) {}
    MainWindow* form = nullptr;
    int runs = 0;
    int stopAfter = 5;  // runs, then Disconnect

    std::function<void()> onPass;  // called at every pass, after the window's events

    void takePendingRequests() override {
        QCoreApplication::processEvents();
        if (onPass) onPass();
        if (!form || m_done) return;
        if (!m_settled && !form->preciseTimeLine->text().isEmpty()) {
            m_settled = true;
            ++runs;
        }
        // Once the car has stood for a second after a run (a reading taken while it still
        // rolled would start the next run moving): Reset for the next, or Disconnect after
        // five.
        if (m_settled && m_car.speedAt(m_clock.now()) == 0.0 &&
            m_car.speedAt(m_clock.now() - 1s) == 0.0) {
            m_settled = false;
            if (runs == stopAfter) {
                m_done = true;
                form->connectButton->click();
            } else {
                form->resetButton->click();
            }
        }
        if (m_clock.now() > Clock::TimePoint{} + 600s) {
            m_done = true;
            form->connectButton->click();
        }
    }

private:
    const Clock& m_clock;
    SimulatedCar& m_car;
    bool m_settled = false;
    bool m_done = false;
};

// A run that finishes while the window is open is listed at once and again with its facts;
// the run selected before stays selected, also when Runs... is clicked again; the window
// closes with the main window.
TEST_F(RunsWindowTest, ListsARunFinishingWhileOpenAndKeepsTheSelection) {
    keep("run-2020-01-01_10-00-00.txt", 9.0);
    VirtualClock clock;
    SimulatedCar car(clock);
    test::StepPump pump;
    const std::unique_ptr<MainWindow> form = makeDemoForm(clock, car, pump);
    const auto window = makeWindow();
    form->setRunsWindow(window.get());
    form->show();
    window->runsList->selectRow(0);
    // A run file that comes into the folder behind the window's back: the window lists the
    // runs the connection keeps without reading the folder again, so it shows only after a
    // reload.
    writeText(runs / "run-2019-01-01_10-00-00.txt", runFile(9.5));

    int rowsAtFinish = 0;
    QString preciseListed;
    std::vector<int> selectedAtSettle;
    bool done = false;
    const auto selectedRows = [&] {
        std::vector<int> rows;
        for (const QModelIndex& index : window->runsList->selectionModel()->selectedRows())
            rows.push_back(index.row());
        return rows;
    };
    pump.step = [&] {
        if (done) return;
        if (rowsAtFinish == 0 && form->timeReadout->text() != "0")
            rowsAtFinish = window->runsList->model()->rowCount();
        if (!form->preciseTimeLine->text().isEmpty()) {
            preciseListed = window->runsList->model()->index(0, 4).data().toString();
            selectedAtSettle = selectedRows();
            done = true;
            form->connectButton->click();
        }
        if (clock.now() > Clock::TimePoint{} + 300s) {
            done = true;
            form->connectButton->click();
        }
    };
    form->connectButton->click();  // Connect on Demo; returns when the step has disconnected

    EXPECT_EQ(rowsAtFinish, 2);                           // the new run, listed as it finished
    EXPECT_EQ(window->runsList->model()->rowCount(), 2);  // no other run file was read for it
    EXPECT_TRUE(preciseListed.contains("±")) << preciseListed.toStdString();
    EXPECT_EQ(selectedAtSettle, std::vector<int>{1});  // still the older run
    ASSERT_EQ(window->overlayChart->curves().size(), 1u);
    EXPECT_EQ(window->overlayChart->curves()[0].label, "2020-01-01 10:00:00");
    form->runsButton->click();  // shows the window and reads the folder again
    EXPECT_EQ(window->runsList->model()->rowCount(), 3);
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    EXPECT_TRUE(boxes.shown.empty());

    EXPECT_TRUE(window->isVisible());
    form->close();
    EXPECT_FALSE(window->isVisible());
}

// Launches through the window that never reach 100 km/h, on a car whose speed is given by the
// clock: standing until 15 s, then 12 km/h a second.
struct ShortLaunch {
    const char* name;
    // The car's speed after it left standstill at 15 s; and when the cable is pulled.
    std::function<double(double secondsMoving)> speed;
    std::optional<std::chrono::seconds> pulledAt;
    RunEnd end;
    const char* listed;          // how the Runs window's time column begins
    const char* dashKind;        // how the Dash's line for it begins
    int lowestTop;               // the top speed read is at least this (km/h)
    std::optional<double> to60;  // the car's own 1 km/h -> 60 mph time, s
};

class ShortLaunchThroughTheWindow : public RunsWindowTest,
                                    public testing::WithParamInterface<ShortLaunch> {};

TEST_P(ShortLaunchThroughTheWindow, IsKeptListedAndToldOnTheDash) {
    const ShortLaunch& c = GetParam();
    VirtualClock clock;
    EcuScenario scenario = EcuScenario::demo();
    scenario.speed = [&c](Clock::TimePoint t) {
        const double s = std::chrono::duration<double>(t - Clock::TimePoint{}).count() - 15.0;
        return s <= 0 ? 0.0 : c.speed(s);
    };
    if (c.pulledAt) {
        scenario.silentFrom = Clock::TimePoint{} + *c.pulledAt;
        scenario.silence = EcuScenario::Silence::cablePulled;
    }
    SimulatedCar car(clock, scenario);
    test::QtScriptedPump pump(clock);
    const std::unique_ptr<MainWindow> form = makeDemoForm(clock, car, pump);
    const auto window = makeWindow();
    form->setRunsWindow(window.get());
    form->show();
    if (!c.pulledAt) pump.at(Clock::TimePoint{} + 45s, [&] { form->connectButton->click(); });
    form->connectButton->click();  // returns when the connection has ended
    QCoreApplication::processEvents();

    if (c.pulledAt) {
        // The Dash says so within half a second of the pull, its clock stopped.
        EXPECT_LT(clock.now(), Clock::TimePoint{} + *c.pulledAt + 500ms);
        EXPECT_EQ(form->dashState().view(0).word, "Link lost");
        EXPECT_FALSE(form->dashState().view(0).time.empty());
        EXPECT_EQ(form->dashState().view(0).time, form->dashState().view(99'000).time);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].second.rfind("No Signal", 0), 0u);
    } else {
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().second;
    }
    const std::string dashKind = form->dashState().view(0).kind;
    EXPECT_EQ(dashKind.rfind(c.dashKind, 0), 0u) << dashKind;
    EXPECT_EQ(form->timeReadout->text(), "0");  // the readout keeps the clock's rules
    EXPECT_FALSE(std::filesystem::exists(dir / "measured_values.txt"));

    const auto runs = RunsIndex(this->runs).load();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].end, c.end);
    ASSERT_TRUE(runs[0].topKmh);
    EXPECT_GE(*runs[0].topKmh, c.lowestTop);
    EXPECT_NE(dashKind.find(std::to_string(*runs[0].topKmh) + " km/h"), std::string::npos);
    EXPECT_EQ(runs[0].to60mph.has_value(), c.to60.has_value());
    if (c.to60 && runs[0].to60mph) {
        EXPECT_NEAR(runs[0].to60mph->seconds, *c.to60, 0.15);
    }
    form->runsButton->click();
    ASSERT_EQ(window->runsList->model()->rowCount(), 1);
    EXPECT_TRUE(window->runsList->model()->index(0, 3).data().toString().startsWith(c.listed))
        << window->runsList->model()->index(0, 3).data().toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Launches, ShortLaunchThroughTheWindow,
    testing::Values(
        // The cable pulled at 60 km/h, 5 s into the launch.
        ShortLaunch{"PulledAt60", [](double s) { return 12.0 * s; }, 20s, RunEnd::cutShort,
                    "cut short at ", "cut short at ", 55, std::nullopt},
        // A US driver's pull to 62 mph (99.8 km/h), a second at that speed, then braking.
        ShortLaunch{"To62MphAndStop",
                    [](double s) {
                        const double top = 62 * kKmhPerMph;
                        const double reached = top / 12.0;
                        if (s < reached) return 12.0 * s;
                        if (s < reached + 1) return top;
                        return std::max(0.0, top - 20.0 * (s - reached - 1));
                    },
                    std::nullopt, RunEnd::stoppedShort, "stopped short at 99 km/h",
                    "stopped at 99 km/h: 0-60 mph ", 99, (k60MphInKmh - 1) / 12.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunsWindowTest, FiveDemoRunsWithResetBetweenShowInTheRunsWindow) {
    VirtualClock clock;
    SimulatedCar car(clock);
    TrialPump pump(clock, car);
    const std::unique_ptr<MainWindow> form = makeDemoForm(clock, car, pump);
    const auto window = makeWindow();
    form->setRunsWindow(window.get());
    form->show();
    pump.form = form.get();
    form->connectButton->click();  // Connect on Demo; returns when the trial has disconnected
    EXPECT_EQ(pump.runs, 5);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(form->windowIcon().isNull());

    form->runsButton->click();
    ASSERT_EQ(window->runsList->model()->rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        EXPECT_TRUE(
            window->runsList->model()->index(row, 2).data().toString().startsWith("standing start"))
            << row;
        EXPECT_TRUE(window->runsList->model()->index(row, 4).data().toString().contains("±"))
            << row;
    }
    window->runsList->selectRow(0);
    window->runsList->setSelectionMode(QAbstractItemView::MultiSelection);
    window->runsList->selectRow(3);
    const auto selected = window->selected();
    ASSERT_EQ(selected.size(), 2u);
    const QImage picture = window->overlayChart->picture();
    int first = 0;
    int second = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 60; x < 460; ++x) {
            first += picture.pixelColor(x, y) == RunsChart::colourOf(0);
            second += picture.pixelColor(x, y) == RunsChart::colourOf(1);
        }
    EXPECT_GT(first, 100);
    EXPECT_GT(second, 100);

    window->exportCsvButton->click();
    // Every reading of both runs, to the standstill, is in its column of the export.
    const auto whole = window->wholeRuns();
    ASSERT_EQ(whole.size(), 2u);
    std::istringstream csv(readText(dir / RunsWindow::kCsvName));
    std::string line;
    std::getline(csv, line);
    std::size_t filled[2] = {0, 0};
    std::size_t lines = 1;
    while (std::getline(csv, line)) {
        ++lines;
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        filled[0] += second > first + 1;
        filled[1] += line.find_first_not_of("\r", second + 1) != std::string::npos;
    }
    EXPECT_EQ(filled[0], whole[0].second.size());
    EXPECT_EQ(filled[1], whole[1].second.size());
    // The readings go on past 100 km/h to the standstill: more than the run file's samples.
    EXPECT_GT(whole[0].second.size(), selected[0].second.size());
    EXPECT_EQ(whole[0].second.back().Speed, 0);
    // The README's picture of the Runs window: QUARVEL_RUNS_SCREENSHOT=docs/screenshot_runs.png
    if (const QByteArray path = qgetenv("QUARVEL_RUNS_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(path), "PNG"));
    }
    std::printf("trial: %d runs, newest precise time %s, CSV %zu lines\n", pump.runs,
                window->runsList->model()->index(0, 4).data().toString().toStdString().c_str(),
                lines);
}

// Under a German desktop (LANG=de_DE.UTF-8: Qt sets the C library's numbers from it, and
// QLocale's) two Demo runs give an index of one field a column, and the Runs window reads
// every fact of both back.
TEST_F(RunsWindowTest, TwoDemoRunsUnderGermanKeepEveryFactInTheIndex) {
    test::GermanNumbers german;
    if (!german.set()) GTEST_SKIP() << "no decimal-comma language installed";
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{before};

    VirtualClock clock;
    SimulatedCar car(clock);
    TrialPump pump(clock, car);
    pump.stopAfter = 2;
    const std::unique_ptr<MainWindow> form = makeDemoForm(clock, car, pump);
    const auto window = makeWindow();
    form->setRunsWindow(window.get());
    form->show();
    pump.form = form.get();
    form->connectButton->click();  // Connect on Demo; returns when the trial has disconnected
    ASSERT_EQ(pump.runs, 2);
    EXPECT_TRUE(boxes.shown.empty());

    // One field a column on every line: as many commas as the header has, a point decimal.
    std::istringstream index(readText(runs / RunsIndex::kFileName));
    std::string header;
    std::getline(index, header);
    const auto commas = std::count(header.begin(), header.end(), ',');
    int lines = 0;
    for (std::string line; std::getline(index, line); ++lines) {
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), commas) << line;
        EXPECT_NE(line.find(",standing,"), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 2);

    form->runsButton->click();
    ASSERT_EQ(window->runs().size(), 2u);
    for (const RunRecord& r : window->runs()) {
        EXPECT_EQ(r.link, "K-line cable") << r.file;
        EXPECT_EQ(r.port, "Demo") << r.file;
        EXPECT_EQ(r.kind, RunKind::standingStart) << r.file;
        ASSERT_TRUE(r.shownSeconds && r.to100 && r.to60mph && r.topKmh) << r.file;
        EXPECT_GT(r.to100->seconds, 5.0) << r.file;
        EXPECT_LT(r.to100->plusMinus, 1.0) << r.file;
    }
    EXPECT_TRUE(window->runsList->model()->index(0, 4).data().toString().contains("±"));
}

// Exports during a Demo run through the save dialog as the program shows it. A dialog or a
// question with an event loop of its own would hold every request to the unit until it
// closed: a timer posted before each click notices when it fires before the click has
// returned, and closes the dialog so that the test fails instead of hanging.
class ExportDuringRunPump final : public RequestPump {
public:
    ExportDuringRunPump(const Clock& clock, SimulatedCar& car) : m_clock(clock), m_car(car) {}
    MainWindow* form = nullptr;
    RunsWindow* runsWindow = nullptr;
    std::filesystem::path target;   // what the user picks: a file that exists
    bool blocked = false;           // a dialog ran a loop of its own
    Clock::Duration openFor{};      // how long the link ran with the dialog open
    bool settledWhileOpen = false;  // the run finished and got its precise time meanwhile
    bool replaced = false;          // the replace question was answered

    std::function<void()> onPass;  // called at every pass, after the window's events

    void takePendingRequests() override {
        QCoreApplication::processEvents();
        if (onPass) onPass();
        if (!form || m_done) return;
        auto* dialog = runsWindow->findChild<QFileDialog*>();
        if (!m_clicked && m_car.speedAt(m_clock.now()) > 30.0) {
            m_clicked = true;
            m_openedAt = m_clock.now();
            runsWindow->runsList->selectRow(0);
            click([&] { runsWindow->exportCsvButton->click(); });
        } else if (m_clicked && !m_answered && dialog && dialog->isVisible()) {
            openFor = m_clock.now() - m_openedAt;
            if (!form->preciseTimeLine->text().isEmpty()) {
                settledWhileOpen = true;
                m_answered = true;
                click([&] {
                    // Typed into the name field, as a user would.
                    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                    ASSERT_TRUE(name);
                    name->setText(QString::fromStdString(target.string()));
                    static_cast<QDialog*>(dialog)->accept();  // the Save button
                });
            }
        } else if (m_answered && !replaced) {
            for (auto* box : runsWindow->findChildren<QMessageBox*>()) {
                if (!box->isVisible()) continue;
                replaced = true;
                click([&] { box->button(QMessageBox::Yes)->click(); });
                break;
            }
        }
        if (replaced || m_clock.now() > Clock::TimePoint{} + 120s) {
            m_done = true;
            form->connectButton->click();  // Disconnect
        }
    }

private:
    template <typename F>
    void click(F action) {
        const auto returned = std::make_shared<bool>(false);
        QTimer::singleShot(0, runsWindow, [this, returned] {
            if (*returned) return;
            blocked = true;
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        action();
        *returned = true;
        QCoreApplication::processEvents();  // the timer fires now, its click returned
    }

    const Clock& m_clock;
    SimulatedCar& m_car;
    bool m_clicked = false;
    bool m_answered = false;
    bool m_done = false;
    Clock::TimePoint m_openedAt{};
};

TEST_F(RunsWindowTest, ExportingNeverHoldsTheLink) {
    keep("run-2026-12-17_14-00-00.txt", 9.0);
    const std::filesystem::path target = dir / "mine.csv";
    writeText(target, "an older export");
    VirtualClock clock;
    SimulatedCar car(clock);
    ExportDuringRunPump pump(clock, car);
    const std::unique_ptr<MainWindow> form = makeDemoForm(clock, car, pump);
    RunsWindow* self = nullptr;
    const auto window = makeWindow([&self](const QString& title, const QString& suggested,
                                           const QString& filter, RunsWindow::PathChosen chosen) {
        RunsWindow::saveDialog(self)(title, suggested, filter, std::move(chosen));
    });
    self = window.get();
    form->show();
    pump.form = form.get();
    pump.runsWindow = window.get();
    pump.target = target;
    form->connectButton->click();  // Connect on Demo; returns when the pump has disconnected

    EXPECT_FALSE(pump.blocked);
    EXPECT_TRUE(pump.settledWhileOpen);
    EXPECT_GE(pump.openFor, 3s);
    EXPECT_TRUE(pump.replaced);
    EXPECT_EQ(readText(target).rfind("time (s),speed 2026-12-17 14:00:00 (km/h)\r\n", 0), 0u);
    // The run measured while the dialog was open kept its precise time.
    const auto kept = RunsIndex(runs).load();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].kind, RunKind::standingStart);
    EXPECT_TRUE(kept[0].to100);
    EXPECT_TRUE(boxes.shown.empty());
}

// A Demo run measured at +3 % with the Runs window open: its line says +3 %, its slip arrives
// in the window when its readings are written (the run stays selected, nothing is reselected)
// and is shown at +3 % "as measured"; changing the box works it out again and says so.
TEST_F(RunsWindowTest, ARunMeasuredAtThreePercentShowsItEverywhere) {
    {
        QSettings ini(QString::fromStdString((dir / "quarvel.ini").string()), QSettings::IniFormat);
        ini.setValue("slip/speedCorrectionPercent", 3.0);
    }
    VirtualClock clock;
    SimulatedCar car(clock);
    TrialPump pump(clock, car);
    pump.stopAfter = 1;
    const std::unique_ptr<MainWindow> form = makeDemoForm(clock, car, pump);
    const auto window = makeWindow();
    form->setRunsWindow(window.get());
    form->show();
    pump.form = form.get();
    bool selected = false;
    pump.onPass = [&] {
        if (!selected && window->runsList->model()->rowCount() == 1) {
            window->runsList->selectRow(0);  // as the run is listed, before its readings
            selected = true;
            EXPECT_FALSE(window->slipTable->shown());
        }
    };
    form->connectButton->click();
    ASSERT_EQ(pump.runs, 1);
    ASSERT_TRUE(selected);
    EXPECT_TRUE(boxes.shown.empty());

    // Arrived without a reselection or a reload.
    ASSERT_TRUE(window->slipTable->shown());
    ASSERT_EQ(window->runs().size(), 1u);
    const RunRecord& run = window->runs()[0];
    ASSERT_TRUE(run.settings && run.slip);
    EXPECT_EQ(run.settings->correctionPercent, 3.0);
    EXPECT_EQ(window->slipTable->noteLine->text(), "at +3.0 %, rollout off, as measured");
    EXPECT_DOUBLE_EQ(window->slipTable->correctionBox->value(), 3.0);
    const Slip shown = *window->slipTable->shown();  // a copy: the table works it out anew
    ASSERT_TRUE(shown[SlipMeasure::to100kmh].time && (*run.slip)[SlipMeasure::to100kmh].time);
    EXPECT_EQ(shown[SlipMeasure::to100kmh].time->seconds,
              (*run.slip)[SlipMeasure::to100kmh].time->seconds);
    // The line in the index: its settings, and its slip at them.
    const std::string index = readText(runs / RunsIndex::kFileName);
    EXPECT_NE(index.find(",3.000,off\r\n"), std::string::npos) << index;
    const auto indexed = RunsIndex(runs).load();
    ASSERT_EQ(indexed.size(), 1u);
    ASSERT_TRUE(indexed[0].slip && (*indexed[0].slip)[SlipMeasure::metres100].time) << index;
    ASSERT_TRUE(shown[SlipMeasure::metres100].time);
    EXPECT_NEAR((*indexed[0].slip)[SlipMeasure::metres100].time->seconds,
                shown[SlipMeasure::metres100].time->seconds, 0.0005);
    // The readings file says what the run was measured with.
    const std::string readings = readText(runs / readingsFileName(run.file));
    EXPECT_EQ(readings.rfind("link,K-line cable\r\nport,Demo\r\nstart,standing\r\n"
                             "speed correction (%),3.0\r\nrollout,off\r\n",
                             0),
              0u)
        << readings.substr(0, 200);

    window->slipTable->correctionBox->setValue(0.0);
    EXPECT_EQ(window->slipTable->noteLine->text(),
              "recomputed at 0.0 %, rollout off; measured at +3.0 %, rollout off");
    ASSERT_TRUE(window->slipTable->shown()->lines[1].time);
    EXPECT_GT((*window->slipTable->shown())[SlipMeasure::to100kmh].time->seconds,
              shown[SlipMeasure::to100kmh].time->seconds);
}

// runs.csv as a spreadsheet under a German desktop saves it: a byte-order mark, semicolons,
// decimal commas.
std::string asGermanSpreadsheet(const std::string& index) {
    std::string out = "\xEF\xBB\xBF";
    std::string field;
    bool quoted = false;
    const auto flush = [&] {
        const bool number =
            !field.empty() && field.find_first_not_of("-0123456789.") == std::string::npos;
        if (number) std::replace(field.begin(), field.end(), '.', ',');
        out += number ? field : "\"" + field + "\"";
        field.clear();
    };
    for (const char c : index) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            flush();
            out += ';';
        } else if (c == '\n') {
            if (!field.empty() && field.back() == '\r') field.pop_back();
            flush();
            out += "\r\n";
        } else {
            field += c;
        }
    }
    return out;
}

// A Demo run, then runs.csv re-saved as a German spreadsheet does, then a second Demo run:
// the first run's precise 0-100 km/h is still in the index, and so are its settings.
TEST_F(RunsWindowTest, AnIndexReSavedByAGermanSpreadsheetKeepsTheFirstRunsPreciseTime) {
    std::optional<RunRecord> first;
    for (int round = 0; round < 2; ++round) {
        VirtualClock clock;
        SimulatedCar car(clock);
        TrialPump pump(clock, car);
        pump.stopAfter = 1;
        const std::unique_ptr<MainWindow> form = makeDemoForm(clock, car, pump);
        pump.form = form.get();
        form->connectButton->click();
        ASSERT_EQ(pump.runs, 1);
        if (round == 0) {
            const auto runs0 = RunsIndex(runs).load();
            ASSERT_EQ(runs0.size(), 1u);
            first = runs0[0];
            ASSERT_TRUE(first->to100);
            const std::string german = asGermanSpreadsheet(readText(runs / RunsIndex::kFileName));
            ASSERT_NE(german.find(';'), std::string::npos);
            writeText(runs / RunsIndex::kFileName, german);
        }
    }
    EXPECT_TRUE(boxes.shown.empty());
    const auto back = parseRunsIndex(readText(runs / RunsIndex::kFileName));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    const auto same = std::find_if(back->begin(), back->end(),
                                   [&](const RunRecord& r) { return r.file == first->file; });
    ASSERT_NE(same, back->end());
    ASSERT_TRUE(same->to100);
    EXPECT_NEAR(same->to100->seconds, first->to100->seconds, 0.0005);
    EXPECT_NEAR(same->to100->plusMinus, first->to100->plusMinus, 0.0005);
    ASSERT_TRUE(same->settings);
    EXPECT_EQ(same->settings->correctionPercent, 0.0);
}

}  // namespace
}  // namespace quarvel::ui
