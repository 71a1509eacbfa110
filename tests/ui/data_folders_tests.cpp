#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "archive/runs_index.h"
#include "demo_window.h"
#include "platform/path_text.h"
#include "platform/virtual_clock.h"
#include "qt_scripted_pump.h"
#include "recorders.h"
#include "simcar/simulated_car.h"
#include "simcar/simulated_elm327.h"
#include "temporary_directory.h"
#include "ui/data_folders.h"
#include "ui/main_window.h"
#include "ui/qt_path.h"
#include "ui/runs_window.h"

namespace quarvel::ui {
namespace {

using namespace std::chrono_literals;

// A name of a folder as UTF-8 text, and the same name spelt by the system. The path is made
// from char8_t text, without Qt, so that the helpers are held to the standard library.
struct FolderName {
    const char* utf8;
    std::filesystem::path path() const {
        const std::string text = utf8;
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    }
};

class QtPathTest : public ::testing::TestWithParam<FolderName> {};

// A name goes from Qt to the system and back unchanged: the folder Qt names is the one the
// core makes, and the name the core reads is the one Qt shows.
TEST_P(QtPathTest, AFolderNameCrossesBothWaysUnchanged) {
    const QString name = QString::fromUtf8(GetParam().utf8);
    test::TemporaryDirectory dir;
    const QString parent = qStringOf(dir.path());
    EXPECT_EQ(pathOf(parent), dir.path());

    // Made by the core under the name Qt gives it: Qt finds it under that name.
    const std::filesystem::path made = pathOf(QDir(parent).filePath(name));
    EXPECT_EQ(made, dir.path() / GetParam().path());
    ASSERT_TRUE(std::filesystem::create_directory(made));
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{name});
    EXPECT_EQ(pathText(made.filename()), GetParam().utf8);

    // Made by Qt: the core finds it, and its name reads back as Qt spells it.
    const QString byQt = QDir(parent).filePath(name + " 2");
    ASSERT_TRUE(QDir().mkdir(byQt));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / (GetParam().path() += " 2")));
    EXPECT_EQ(qStringOf(dir.path() / GetParam().path()), QDir(parent).filePath(name));
    EXPECT_EQ(qStringOf(pathOf(byQt)), byQt);
}

INSTANTIATE_TEST_SUITE_P(Names, QtPathTest,
                         ::testing::Values(FolderName{"Quarvel"},
                                           FolderName{"J\u00fcrgen Gro\u00df"},
                                           FolderName{"\u0141\u00f3d\u017a"},
                                           FolderName{"\u042f\u0440\u043e\u0441\u043b\u0430\u0432"},
                                           FolderName{"\u6771\u4eac"}));

// The user's home, the data and configuration folders pointed at a home of another name for
// as long as the object lives; the program's name "Quarvel", as main sets it.
class HomeFolder {
public:
    explicit HomeFolder(const QString& home) {
        for (const char* name : kVariables) m_saved.push_back(saved(name));
        m_application = QCoreApplication::applicationName();
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/.local/share"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
        QCoreApplication::setApplicationName("Quarvel");
    }
    ~HomeFolder() {
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (m_saved[i])
                qputenv(kVariables[i], *m_saved[i]);
            else
                qunsetenv(kVariables[i]);
        }
        QCoreApplication::setApplicationName(m_application);
    }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    static std::optional<QByteArray> saved(const char* name) {
        if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
        return qgetenv(name);
    }
    std::vector<std::optional<QByteArray>> m_saved;
    QString m_application;
};

// A user whose home has letters outside ASCII: a Demo run on the virtual clock is kept in
// that home's data folder, the connection's log beside it, the adapter chosen in its
// configuration; the Runs window lists the run and opens that folder.
TEST(DataFoldersTest, ADemoRunIsKeptAndListedInAHomeWithANonAsciiName) {
    test::TemporaryDirectory dir;
    const std::filesystem::path home = dir.path() / FolderName{"J\u00fcrgen Gro\u00df"}.path();
    const QString homeText = QDir(qStringOf(dir.path())).filePath("J\u00fcrgen Gro\u00df");
    ASSERT_TRUE(QDir().mkpath(homeText));
    const HomeFolder user(homeText);

    const DataFolders folders = userDataFolders();
    const std::filesystem::path data = home / ".local" / "share" / "Quarvel";
    EXPECT_EQ(folders.runsDirectory, data / "runs");
    EXPECT_EQ(folders.logsDirectory, data / "logs");
    EXPECT_EQ(folders.settingsFile, home / ".config" / "Quarvel" / "quarvel.ini");
    EXPECT_TRUE(std::filesystem::is_directory(home / ".config" / "Quarvel"));

    VirtualClock clock;
    test::QtScriptedPump pump{clock};
    test::RecordingSound sound;
    test::RecordingMessageBoxes boxes;
    SimulatedCar car(clock);
    SimulatedElm327 adapter(clock);
    MainWindowServices services =
        test::demoServices(clock, pump, sound, boxes, car, adapter, dir.path());
    services.runsDirectory = folders.runsDirectory;
    services.logsDirectory = folders.logsDirectory;
    services.settingsFile = folders.settingsFile;
    MainWindow form(std::move(services));
    std::vector<QUrl> opened;
    RunsWindow runs(RunsWindow::Services{.runsDirectory = folders.runsDirectory,
                                         .settingsFile = folders.settingsFile,
                                         .askSavePath = {},
                                         .openFolder = [&](const QUrl& folder) {
                                             opened.push_back(folder);
                                             return true;
                                         }});
    form.setRunsWindow(&runs);
    form.show();
    test::chooseDemoOverElm327(form);

    // Disconnect three seconds after the car reached 100 km/h.
    std::function<void()> watch = [&] {
        const auto up = adapter.linkUpTime();
        if (up && clock.now() > *up + adapter.driveCycle().run(0).reached100 + 3s) {
            form.connectButton->click();
            return;
        }
        if (clock.now() < Clock::TimePoint{} + 120s) pump.after(100ms, watch);
    };
    pump.after(0ms, watch);
    form.connectButton->click();
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().second;

    // On the disk, looked up by the standard library alone.
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(data / "runs")) {
        const std::string name = pathText(entry.path().filename());
        if (isRunFileName(name)) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(data / "runs" / RunsIndex::kFileName));
    EXPECT_FALSE(std::filesystem::is_empty(data / "logs"));
    EXPECT_NE(test::readFileBytes(folders.settingsFile).find("=ELM327"), std::string::npos);

    form.runsButton->click();
    ASSERT_EQ(runs.runsList->model()->rowCount(), 1);
    EXPECT_EQ(runs.runs().front().file, kept.front());
    runs.folderButton->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().toLocalFile(), homeText + "/.local/share/Quarvel/runs");
}

}  // namespace
}  // namespace quarvel::ui
