#include "ui/runs_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "archive/csv.h"
#include "archive/readings_file.h"
#include "estimate/run_slip.h"
#include "platform/path_text.h"
#include "run/readout_format.h"
#include "run/slip.h"
#include "run/units.h"
#include "ui/qt_path.h"
#include "ui/runs_list_model.h"
#include "ui/slip_table.h"

namespace quarvel::ui {

namespace {

const QString kKmh = QString::fromLatin1(kKmhName);
const QString kMph = QString::fromLatin1(kMphName);
const QString kUnitKey = QStringLiteral("runs/speedUnit");
const QString kSelectFirst = QStringLiteral("Select the runs to export first.");

std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Works out a run's figures from its readings at its own settings, as the session does when
// the run is over: the slip, and the precise times of the list from it.
void workOut(RunRecord& run, const std::vector<SpeedReading>& readings) {
    run.slip = computeSlip(readings, run.settings.value_or(SlipSettings{}));
    run.to100 = (*run.slip)[SlipMeasure::to100kmh].time;
    run.to60mph = (*run.slip)[SlipMeasure::to60mph].time;
}

// The trash's note on where a file came from, beside the file in the trash on the desktops
// that keep one (Trash/info/<name>.trashinfo for Trash/files/<name>): gone with the file.
void forgetTrashInfo(const QString& inTrash) {
    const QFileInfo file(inTrash);
    QFile::remove(file.dir().absoluteFilePath("../info/" + file.fileName() + ".trashinfo"));
}

std::optional<std::vector<TSample>> samplesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parseRunFile(text.str());
}

}  // namespace

RunsWindow::RunsWindow(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), m_services(std::move(services)) {
    setWindowTitle("Quarvel - Runs");
    auto* layout = new QVBoxLayout(this);

    runsList = new QTableView(this);
    m_list = new RunsListModel(this);
    runsList->setModel(m_list);
    runsList->setSelectionBehavior(QAbstractItemView::SelectRows);
    runsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    runsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    runsList->setTabKeyNavigation(false);  // Tab leaves the list for the next control
    runsList->verticalHeader()->hide();
    runsList->horizontalHeader()->setStretchLastSection(true);
    runsList->setMinimumHeight(90);
    layout->addWidget(runsList, 1);

    overlayChart = new RunsChart(this);
    layout->addWidget(overlayChart, 2);
    slipTable = new SlipTable(m_services.settingsFile, this);
    layout->addWidget(slipTable);

    auto* buttons = new QHBoxLayout;
    unitSelector = new QComboBox(this);
    unitSelector->addItems({kKmh, kMph});
    exportCsvButton = new QPushButton("Export CSV...", this);
    exportPngButton = new QPushButton("Export PNG...", this);
    deleteButton = new QPushButton("Delete", this);
    folderButton = new QPushButton("Open folder", this);
    undoButton = new QPushButton("Undo delete", this);
    undoButton->setEnabled(false);
    rebuildButton = new QPushButton("Rebuild facts", this);
    rebuildButton->setToolTip("Work out every run's facts again from its own files");
    for (QWidget* w :
         std::initializer_list<QWidget*>{unitSelector, exportCsvButton, exportPngButton,
                                         deleteButton, undoButton, rebuildButton, folderButton})
        buttons->addWidget(w);
    layout->addLayout(buttons);
    problemLine = new QLabel(this);
    problemLine->setWordWrap(true);
    layout->addWidget(problemLine);

    if (!m_services.settingsFile.empty()) {
        QSettings settings(qStringOf(m_services.settingsFile), QSettings::IniFormat);
        unitSelector->setCurrentText(settings.value(kUnitKey, kKmh).toString() == kMph ? kMph
                                                                                       : kKmh);
    }
    overlayChart->setMph(unitSelector->currentText() == kMph);
    slipTable->setMph(unitSelector->currentText() == kMph);

    connect(runsList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
    connect(unitSelector, &QComboBox::currentTextChanged, this, [this] { unitsChanged(); });
    connect(exportCsvButton, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(exportPngButton, &QPushButton::clicked, this, [this] { exportPng(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(folderButton, &QPushButton::clicked, this, [this] { openRunsFolder(); });
    connect(undoButton, &QPushButton::clicked, this, [this] { undoDelete(); });
    connect(rebuildButton, &QPushButton::clicked, this, [this] { rebuildFacts(); });
    // The Delete key in the list deletes the runs selected, as the button does.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, runsList);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] { deleteSelected(); });
    // Escape closes the window, as it does a dialog.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // The keyboard reaches the list, the unit and every button in the order they are shown.
    setTabOrder(runsList, slipTable->correctionBox);
    setTabOrder(slipTable->correctionBox, slipTable->rolloutBox);
    setTabOrder(slipTable->rolloutBox, slipTable->copyButton);
    setTabOrder(slipTable->copyButton, slipTable->resultsTable);
    setTabOrder(slipTable->resultsTable, unitSelector);
    setTabOrder(unitSelector, exportCsvButton);
    setTabOrder(exportCsvButton, exportPngButton);
    setTabOrder(exportPngButton, deleteButton);
    setTabOrder(deleteButton, undoButton);
    setTabOrder(undoButton, rebuildButton);
    setTabOrder(rebuildButton, folderButton);
    // The widest cell of a few hundred rows sets a column's width: thousands of runs open at
    // once.
    runsList->horizontalHeader()->setResizeContentsPrecision(200);
    const char* names[] = {"runsList",        "overlayChart", "unitSelector", "exportCsvButton",
                           "exportPngButton", "deleteButton", "folderButton", "undoButton",
                           "rebuildButton",   "problemLine"};
    QWidget* widgets[] = {runsList,        overlayChart, unitSelector, exportCsvButton,
                          exportPngButton, deleteButton, folderButton, undoButton,
                          rebuildButton,   problemLine};
    for (std::size_t i = 0; i < std::size(widgets); ++i) widgets[i]->setObjectName(names[i]);
}

const std::vector<RunRecord>& RunsWindow::runs() const {
    return m_list->runs();
}

RunsIndex RunsWindow::runsIndex() const {
    RunsIndex index(m_services.runsDirectory);
    index.workOutWith(workOut);
    return index;
}

void RunsWindow::showEvent(QShowEvent* event) {
    reload();
    QWidget::showEvent(event);
}

// The runs selected and the current one, by their files: they stay so whatever is added or
// removed.
RunsWindow::Selection RunsWindow::selection() const {
    Selection s;
    const std::vector<RunRecord>& listed = runs();
    for (const int row : selectedRows())
        s.selected.insert(QString::fromStdString(listed[static_cast<std::size_t>(row)].file));
    const int current = runsList->currentIndex().row();
    if (current >= 0 && current < int(listed.size()))
        s.current = QString::fromStdString(listed[std::size_t(current)].file);
    return s;
}

void RunsWindow::reload() {
    const Selection kept = selection();
    showRuns(runsIndex().load(), kept);
}

void RunsWindow::putRun(const RunRecord& run) {
    if (run.file.empty()) return;
    const Selection kept = selection();
    const std::vector<RunRecord>& listed = runs();
    const auto same = std::find_if(listed.begin(), listed.end(),
                                   [&](const RunRecord& r) { return r.file == run.file; });
    const QSignalBlocker quiet(runsList->selectionModel());
    if (same != listed.end()) {
        m_list->replaceRun(static_cast<int>(same - listed.begin()), run);
    } else {
        // The list is newest first (a run kept just now goes first, one brought back from the
        // trash to its place). One row is added; the others stay as they are.
        const auto at = std::find_if(listed.begin(), listed.end(), [&](const RunRecord& r) {
            return isNewerRunFile(run.file, r.file);
        });
        m_list->insertRun(static_cast<int>(at - listed.begin()), run);
    }
    selectAgain(kept);
}

void RunsWindow::showRuns(std::vector<RunRecord> listed, const Selection& kept) {
    const QSignalBlocker quiet(runsList->selectionModel());
    m_list->setRuns(std::move(listed));
    runsList->resizeColumnsToContents();
    selectAgain(kept);
}

void RunsWindow::selectAgain(const Selection& kept) {
    const QSignalBlocker quiet(runsList->selectionModel());
    runsList->clearSelection();
    QItemSelection reselected;
    const std::vector<RunRecord>& listed = runs();
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QString file = QString::fromStdString(listed[static_cast<std::size_t>(row)].file);
        if (file == kept.current)
            runsList->selectionModel()->setCurrentIndex(runsList->model()->index(row, 0),
                                                        QItemSelectionModel::NoUpdate);
        if (kept.selected.contains(file))
            reselected.select(runsList->model()->index(row, 0),
                              runsList->model()->index(row, RunsListModel::columns - 1));
    }
    runsList->selectionModel()->select(reselected, QItemSelectionModel::Select);
    selectionChanged();
}

std::vector<int> RunsWindow::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : runsList->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::pair<RunRecord, std::vector<TSample>>> RunsWindow::wholeRuns() const {
    std::vector<std::pair<RunRecord, std::vector<TSample>>> runs;
    for (auto& [record, samples] : selected()) {
        const auto text = readText(m_services.runsDirectory / readingsFileName(record.file));
        const auto readings = text ? parseReadingsFile(*text) : std::nullopt;
        if (!readings || readings->empty()) {
            runs.emplace_back(record, std::move(samples));
            continue;
        }
        std::vector<TSample> whole;
        for (const SpeedReading& r : *readings) {
            // The middle of the reading's moment, in hundredths from the first movement.
            const auto middle = std::chrono::duration<double>(
                (r.earliest.time_since_epoch() + r.latest.time_since_epoch()) / 2);
            whole.push_back(TSample{static_cast<std::int32_t>(std::lround(middle.count() * 100)),
                                    static_cast<std::int32_t>(r.kmh)});
        }
        runs.emplace_back(record, std::move(whole));
    }
    return runs;
}

std::vector<std::pair<RunRecord, std::vector<TSample>>> RunsWindow::selected() const {
    std::vector<std::pair<RunRecord, std::vector<TSample>>> selected;
    for (const int row : selectedRows()) {
        const RunRecord& r = runs()[static_cast<std::size_t>(row)];
        if (!r.readable) continue;
        auto samples = samplesOf(m_services.runsDirectory / r.file);
        if (samples) selected.emplace_back(r, std::move(*samples));
    }
    return selected;
}

void RunsWindow::selectionChanged() {
    const auto& best = m_list->best();
    std::vector<RunsChart::Curve> curves;
    for (auto& [record, samples] : selected())
        curves.push_back({legendText(record), std::move(samples), best && *best == record.file});
    // The request to select runs first has been answered.
    if (!curves.empty() && problemLine->text() == kSelectFirst) problemLine->clear();
    overlayChart->setCurves(std::move(curves));

    // The slip of the first run selected, from its readings file, at the run's own settings.
    std::optional<std::vector<SpeedReading>> readings;
    std::optional<SlipSettings> measuredWith;
    for (const int row : selectedRows()) {
        const RunRecord& r = runs()[static_cast<std::size_t>(row)];
        if (!r.readable) continue;
        if (const auto text = readText(m_services.runsDirectory / readingsFileName(r.file)))
            readings = parseReadingsFile(*text);
        measuredWith = r.settings;
        break;
    }
    slipTable->setReadings(std::move(readings), measuredWith);
}

// The run's finish, date and time, as its file is named ("run-2026-12-17_14-05-09.txt"); the
// second run finished in the same second ("...-09-2.txt") reads "2026-12-17 14:05:09 (2)".
QString RunsWindow::legendText(const RunRecord& record) {
    const RunRecord named = recordFromRunFile(record.file, std::nullopt);
    QString text =
        QString::fromStdString(named.finished.empty() ? record.finished : named.finished);
    constexpr int kPlainName = 27;  // "run-" date "_" time ".txt"
    const QString file = QString::fromStdString(record.file);
    if (!named.finished.empty() && file.size() > kPlainName)
        text += " (" + file.mid(kPlainName - 3, file.size() - kPlainName - 1) + ")";
    return text;
}

void RunsWindow::unitsChanged() {
    overlayChart->setMph(unitSelector->currentText() == kMph);
    slipTable->setMph(unitSelector->currentText() == kMph);
    if (m_services.settingsFile.empty()) return;
    QSettings settings(qStringOf(m_services.settingsFile), QSettings::IniFormat);
    settings.setValue(kUnitKey, unitSelector->currentText());
}

QString RunsWindow::speedUnit() const {
    return unitSelector->currentText();
}

RunsWindow::AskSavePath RunsWindow::saveDialog(QWidget* parent) {
    return [parent](const QString& title, const QString& suggested, const QString& filter,
                    PathChosen chosen) {
        auto* dialog = new QFileDialog(parent, title, suggested, filter);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Qt's own dialog asks before replacing a file with a message box of its own loop; the
        // question is asked here instead, without blocking.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        QObject::connect(dialog, &QFileDialog::fileSelected, parent,
                         [parent, chosen = std::move(chosen)](const QString& path) {
                             if (path.isEmpty()) return;
                             if (!QFileInfo::exists(path)) {
                                 chosen(path);
                                 return;
                             }
                             auto* replace = new QMessageBox(
                                 QMessageBox::Question, "Quarvel",
                                 QDir::toNativeSeparators(path) + " already exists. Replace it?",
                                 QMessageBox::Yes | QMessageBox::No, parent);
                             replace->setAttribute(Qt::WA_DeleteOnClose);
                             replace->setDefaultButton(QMessageBox::No);
                             QObject::connect(replace, &QMessageBox::finished, parent,
                                              [chosen, path](int answer) {
                                                  if (answer == QMessageBox::Yes) chosen(path);
                                              });
                             replace->open();
                         });
        dialog->open();  // modal to the Runs window only, and returns at once
    };
}

std::string RunsWindow::curvesCsv(
    const std::vector<std::pair<RunRecord, std::vector<TSample>>>& runs, bool mph,
    const QLocale& locale) {
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    const char separator = numbers.decimalPoint() == QStringLiteral(",") ? ';' : ',';
    // A field with the separator, a quote or a line break is quoted (RFC 4180).
    const auto field = [separator](const std::string& text) { return csvField(text, separator); };
    const auto number = [&numbers](double value, int decimals) {
        return numbers.toString(value, 'f', decimals).toStdString();
    };

    std::string text = field("time (s)");
    for (const auto& [record, samples] : runs)
        text += separator + field("speed " + record.finished + (mph ? " (mph)" : " (km/h)"));
    text += "\r\n";
    // Each run's samples by time; a run holds at most one sample per hundredth.
    std::map<std::int32_t, std::vector<std::optional<int>>> lines;
    for (std::size_t n = 0; n < runs.size(); ++n) {
        for (const TSample& s : runs[n].second) {
            auto& line = lines[s.Time];
            line.resize(runs.size());
            line[n] = s.Speed;
        }
    }
    for (const auto& [time, speeds] : lines) {
        text += number(time / 100.0, 2);
        for (std::size_t n = 0; n < runs.size(); ++n) {
            text += separator;
            if (n < speeds.size() && speeds[n])
                text += mph ? number(*speeds[n] / kKmhPerMph, 1) : std::to_string(*speeds[n]);
        }
        text += "\r\n";
    }
    return text;
}

QString RunsWindow::refusedTarget(const QString& path) const {
    const std::filesystem::path target = pathOf(path);
    std::error_code error;
    const auto folder = std::filesystem::weakly_canonical(m_services.runsDirectory, error);
    if (error) return {};
    const auto where = std::filesystem::weakly_canonical(target, error);
    if (error) return {};
    // The index under another spelling (a name that differs in case on Windows, a link).
    const std::filesystem::path index = m_services.runsDirectory / RunsIndex::kFileName;
    const bool isIndex = std::filesystem::exists(target, error) &&
                         std::filesystem::exists(index, error) &&
                         std::filesystem::equivalent(target, index, error) && !error;
    if (!isIndex && where.parent_path() != folder) return {};
    const std::string name = pathText(where.filename());
    if (isIndex || name == RunsIndex::kFileName || name == RunsIndex::kLockFileName)
        return "Not exported: " + path +
               " is the runs index, which Quarvel reads back. Choose another name.";
    // A run's file, or the readings kept beside it (run-....readings.csv for run-....txt).
    constexpr std::string_view kReadingsEnd = ".readings.csv";
    const bool isReadings =
        name.size() > kReadingsEnd.size() && name.ends_with(kReadingsEnd) &&
        isRunFileName(name.substr(0, name.size() - kReadingsEnd.size()) + ".txt");
    if (isRunFileName(name) || isReadings)
        return "Not exported: " + path + " is a kept run. Choose another name.";
    return {};
}

// Asks where to export (without blocking) and writes there with `write`, which says what went
// wrong (empty: nothing). A name typed without an extension gets the one the file's kind has,
// so that it opens, and what is refused is the name with it.
void RunsWindow::exportAs(const QString& title, const char* suggested, const QString& filter,
                          const QString& extension,
                          std::function<QString(const QString& path)> write) {
    m_services.askSavePath(title, suggested, filter,
                           [this, extension, write = std::move(write)](QString path) {
                               if (QFileInfo(path).suffix().isEmpty()) path += "." + extension;
                               QString problem = refusedTarget(path);
                               if (problem.isEmpty()) problem = write(path);
                               problemLine->setText(problem);
                           });
}

void RunsWindow::exportCsv() {
    auto runs = wholeRuns();
    if (runs.empty()) {
        problemLine->setText(kSelectFirst);
        return;
    }
    // The runs as selected now: the dialog stays open while the list may change.
    const std::string text = curvesCsv(runs, speedUnit() == kMph);
    exportAs("Export runs as CSV", kCsvName, "CSV (*.csv)", "csv", [text](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()) ||
            !file.flush())
            return "Could not write " + path + ": " + file.errorString();
        return QString();
    });
}

void RunsWindow::exportPng() {
    // The chart as drawn now.
    const QImage picture = overlayChart->picture();
    exportAs("Export the chart as PNG", kPngName, "PNG (*.png)", "png",
             [picture](const QString& path) {
                 if (!picture.save(path, "PNG")) return "Could not write " + path + ".";
                 return QString();
             });
}

void RunsWindow::deleteSelected() {
    std::vector<RunRecord> chosen;
    for (const int row : selectedRows()) chosen.push_back(runs()[static_cast<std::size_t>(row)]);
    if (chosen.empty()) return;
    std::vector<Deleted> deleted;
    QStringList failed;
    for (const RunRecord& run : chosen) {
        if (!isRunFileName(run.file)) continue;  // only run files of this folder, never a path
        // A run's files go together: the run file, then the readings kept beside it.
        Deleted gone{run, {}};
        for (const std::string& name : {run.file, readingsFileName(run.file)}) {
            const QString path = qStringOf(m_services.runsDirectory / name);
            if (!QFileInfo::exists(path)) continue;
            QString inTrash;
            if (QFile::moveToTrash(path, &inTrash)) {
                gone.moved.emplace_back(inTrash, path);
            } else {
                failed << QString::fromStdString(name);
            }
        }
        if (!gone.moved.empty()) deleted.push_back(std::move(gone));
    }
    const SaveResult rewritten = runsIndex().rewrite();
    QStringList problems;
    if (!failed.isEmpty()) problems << "Could not move to the trash: " + failed.join(", ");
    if (!rewritten.ok)
        problems << "The runs index could not be rewritten: " +
                        QString::fromStdString(rewritten.error);
    if (!rewritten.notice.empty()) problems << QString::fromStdString(rewritten.notice);
    m_deleted = std::move(deleted);
    undoButton->setEnabled(!m_deleted.empty());
    const Selection kept = selection();
    std::vector<RunRecord> left = runs();
    std::erase_if(left, [this](const RunRecord& r) {
        return !QFileInfo::exists(qStringOf(m_services.runsDirectory / r.file));
    });
    showRuns(std::move(left), kept);
    if (!m_deleted.empty())
        problems.prepend(QString("Moved %1 run(s) to the trash; Undo delete brings them back.")
                             .arg(m_deleted.size()));
    problemLine->setText(problems.join("\n"));
}

void RunsWindow::undoDelete() {
    QStringList failed;
    RunsIndex index = runsIndex();
    QStringList problems;
    for (const Deleted& gone : m_deleted) {
        bool back = true;
        for (const auto& [inTrash, where] : gone.moved) {
            // Never over a file that has come in its place since.
            if (QFile::rename(inTrash, where)) {
                forgetTrashInfo(inTrash);
            } else {
                back = false;
                failed << QFileInfo(where).fileName();
            }
        }
        if (!back) continue;
        const SaveResult indexed = index.add(gone.run);
        if (!indexed.ok) problems << QString::fromStdString(indexed.error);
        if (!indexed.notice.empty()) problems << QString::fromStdString(indexed.notice);
        putRun(gone.run);
    }
    m_deleted.clear();
    undoButton->setEnabled(false);
    if (!failed.isEmpty())
        problems.prepend("Could not bring back from the trash: " + failed.join(", "));
    problemLine->setText(problems.join("\n"));
}

void RunsWindow::rebuildFacts() {
    const SaveResult rebuilt = runsIndex().rebuild();
    reload();
    QString text =
        rebuilt.ok
            ? QString("The facts of %1 run(s) were worked out again from their files.")
                  .arg(runs().size())
            : "The runs index could not be rewritten: " + QString::fromStdString(rebuilt.error);
    if (!rebuilt.notice.empty()) text += "\n" + QString::fromStdString(rebuilt.notice);
    problemLine->setText(text);
}

void RunsWindow::openRunsFolder() {
    QDir().mkpath(qStringOf(m_services.runsDirectory));
    const QUrl folder = QUrl::fromLocalFile(qStringOf(m_services.runsDirectory));
    problemLine->setText(m_services.openFolder(folder)
                             ? QString()
                             : "No file manager could open " + folder.toLocalFile());
}

}  // namespace quarvel::ui
