#pragma once

#include <QLocale>
#include <QSet>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "archive/runs_index.h"
#include "run/run_state.h"
#include "ui/runs_chart.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QUrl;

namespace quarvel::ui {

class RunsListModel;
class SlipTable;

// Every kept run, newest first, with its date, link, start, shown and precise times (the
// index's figures, in the user's number format); the curves of the selected runs drawn over
// each other; the slip of the first one at the settings it was measured with; speeds in km/h
// or mph (remembered); the selected runs exported as CSV (one time column and one speed column
// a run, every reading to the standstill) and the chart as PNG; a run's files deleted together
// to the desktop's trash (the Delete button or key), and the last delete undone; the facts of
// every run worked out again from its files; the runs folder opened in the file manager. A
// run file that cannot be read is listed as such. The window does not block: it works while a
// connection runs, and so do its exports' save dialogs. An export never replaces the runs index
// or a run file.
class RunsWindow final : public QWidget {
    Q_OBJECT
public:
    // Called with the path chosen for an export; never called when the user cancels.
    using PathChosen = std::function<void(const QString& path)>;
    // Asks where to save an export (title, suggested name, filter) without blocking: it
    // returns at once and calls `chosen` later, from the event loop. A connection runs inside
    // the Connect click and its waits handle the window's events, so a dialog with a loop of
    // its own (a modal exec) would hold every request to the unit until it closed.
    using AskSavePath = std::function<void(const QString& title, const QString& suggested,
                                           const QString& filter, PathChosen chosen)>;
    // The desktop's save dialog, shown without blocking (QFileDialog::open), over `parent`.
    static AskSavePath saveDialog(QWidget* parent);
    // Opens a folder in the file manager; false when it could not.
    using OpenFolder = std::function<bool(const QUrl& folder)>;

    struct Services {
        std::filesystem::path runsDirectory;
        std::filesystem::path settingsFile;  // where km/h or mph is remembered; empty: nowhere
        AskSavePath askSavePath;
        OpenFolder openFolder;
    };

    explicit RunsWindow(Services services, QWidget* parent = nullptr);

    // Reads the runs folder again; the runs selected stay selected.
    void reload();
    // Lists one run as it was just kept or brought up to date (its line in the index), without
    // reading any file again: a new run goes first, a known one is replaced. The runs selected
    // stay selected; a selected run shows its slip again.
    void putRun(const RunRecord& run);
    void exportCsv();
    void exportPng();
    // Moves the selected runs' files (run file, readings file) to the trash together and
    // rewrites the index; says so when the index could not be rewritten. Undo brings them back.
    void deleteSelected();
    // Moves the files of the last delete back from the trash and lists their runs again.
    void undoDelete();
    // Writes the index anew from every run's own files (see RunsIndex::rebuild).
    void rebuildFacts();
    void openRunsFolder();

    QTableView* runsList = nullptr;  // the runs, newest first (listModel behind it)
    RunsChart* overlayChart = nullptr;
    SlipTable* slipTable = nullptr;     // the slip of the first run selected
    QComboBox* unitSelector = nullptr;  // "km/h" or "mph"
    QPushButton* exportCsvButton = nullptr;
    QPushButton* exportPngButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* folderButton = nullptr;
    QPushButton* undoButton = nullptr;     // undoes the last delete; enabled after one
    QPushButton* rebuildButton = nullptr;  // "Rebuild facts"
    QLabel* problemLine = nullptr;         // what went wrong last (an export, a delete); empty else

    const std::vector<RunRecord>& runs() const;
    // The samples of the runs selected, in the list's order.
    std::vector<std::pair<RunRecord, std::vector<TSample>>> selected() const;
    // The runs selected as the export holds them: every reading of the run's readings file
    // (from before the start to the standstill, at the middle of its moment, from the run's
    // first movement), or the run file's samples where no readings were kept.
    std::vector<std::pair<RunRecord, std::vector<TSample>>> wholeRuns() const;

    // The CSV of selected runs for a spreadsheet: "time (s)" and one speed column a run, named
    // by its finish; one line per moment any run has a sample, the other runs' fields empty
    // there. In the language's convention: with a decimal comma (German, French...) ';'
    // between fields and ',' in numbers, else ',' and '.'; no thousands separators.
    static std::string curvesCsv(
        const std::vector<std::pair<RunRecord, std::vector<TSample>>>& runs, bool mph,
        const QLocale& locale = QLocale());

    // The export's suggested file names (never the runs index's).
    static constexpr char kCsvName[] = "runs-export.csv";
    static constexpr char kPngName[] = "runs.png";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectionChanged();
    void exportAs(const QString& title, const char* suggested, const QString& filter,
                  const QString& extension, std::function<QString(const QString& path)> write);
    struct Selection {
        QSet<QString> selected;  // the files of the runs selected
        QString current;         // the file of the current run; empty: none
    };
    Selection selection() const;
    void showRuns(std::vector<RunRecord> runs, const Selection& kept);
    void selectAgain(const Selection& kept);
    // The runs index of the folder, working out what it rebuilds as the slip does.
    RunsIndex runsIndex() const;
    // The rows selected in the list, top to bottom.
    std::vector<int> selectedRows() const;
    // Why `path` must not be written by an export (the runs index, a run file); empty: it may.
    QString refusedTarget(const QString& path) const;
    void unitsChanged();
    QString speedUnit() const;
    static QString legendText(const RunRecord& record);

    Services m_services;
    RunsListModel* m_list = nullptr;  // the runs listed, newest first
    // What the last delete moved to the trash: each run and where its files went.
    struct Deleted {
        RunRecord run;
        std::vector<std::pair<QString, QString>> moved;  // (in the trash, where it was)
    };
    std::vector<Deleted> m_deleted;
};

}  // namespace quarvel::ui
