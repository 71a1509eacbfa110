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
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "archive/csv.h"
#include "archive/readings_file.h"
#include "platform/path_text.h"
#include "run/readout_format.h"
#include "run/slip.h"
#include "run/units.h"
#include "ui/qt_path.h"
#include "ui/slip_table.h"

namespace quarvel::ui {

namespace {

const QString kKmh = QString::fromLatin1(kKmhName);
const QString kMph = QString::fromLatin1(kMphName);
const QString kUnitKey = QStringLiteral("runs/speedUnit");
const QString kSelectFirst = QStringLiteral("Select the runs to export first.");

enum Column { finished, link, start, shown, to100, to60, columns };

// A precise time in the list: "8.74 ± 0.03" (the column names the unit), with a point in
// every language, as the index writes it.
QString seconds(const std::optional<PreciseTime>& t) {
    if (!t) return {};
    return QString::fromStdString(preciseTimeText(*t, ".", ""));
}

QString kindText(RunKind kind) {
    return QString::fromUtf8(runKindText(kind));
}

std::optional<std::vector<TSample>> samplesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parseRunFile(text.str());
}

// The best result: the standing start with the shortest precise 0-100 km/h time.
std::optional<std::string> bestRun(const std::vector<RunRecord>& runs) {
    const RunRecord* best = nullptr;
    for (const RunRecord& r : runs)
        if (r.kind == RunKind::standingStart && r.to100 &&
            (!best || r.to100->seconds < best->to100->seconds))
            best = &r;
    if (!best) return std::nullopt;
    return best->file;
}

}  // namespace

RunsWindow::RunsWindow(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), m_services(std::move(services)) {
    setWindowTitle("Quarvel - Runs");
    auto* layout = new QVBoxLayout(this);

    runsList = new QTableWidget(0, columns, this);
    // The precise times' columns are named as the runs index names them.
    const auto column = [](SlipMeasure measure) {
        return QString::fromStdString(slipColumnName(measure, SlipField::time));
    };
    runsList->setHorizontalHeaderLabels({"Finished", "Link", "Start", "Shown (s)",
                                         column(SlipMeasure::to100kmh),
                                         column(SlipMeasure::to60mph)});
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
    for (QWidget* w : std::initializer_list<QWidget*>{unitSelector, exportCsvButton,
                                                      exportPngButton, deleteButton, folderButton})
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

    connect(runsList, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(unitSelector, &QComboBox::currentTextChanged, this, [this] { unitsChanged(); });
    connect(exportCsvButton, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(exportPngButton, &QPushButton::clicked, this, [this] { exportPng(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(folderButton, &QPushButton::clicked, this, [this] { openRunsFolder(); });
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
    setTabOrder(deleteButton, folderButton);
    reload();
}

void RunsWindow::showEvent(QShowEvent* event) {
    reload();
    QWidget::showEvent(event);
}

// The runs selected and the current one, by their files: they stay so whatever is added or
// removed.
RunsWindow::Selection RunsWindow::selection() const {
    Selection s;
    for (const int row : selectedRows())
        s.selected.insert(QString::fromStdString(m_runs[static_cast<std::size_t>(row)].file));
    if (runsList->currentRow() >= 0 && runsList->currentRow() < int(m_runs.size()))
        s.current = QString::fromStdString(m_runs[std::size_t(runsList->currentRow())].file);
    return s;
}

void RunsWindow::reload() {
    const Selection kept = selection();
    m_runs = RunsIndex(m_services.runsDirectory).load();
    showRuns(kept);
}

void RunsWindow::putRun(const RunRecord& run) {
    if (run.file.empty()) return;
    const Selection kept = selection();
    const auto same = std::find_if(m_runs.begin(), m_runs.end(),
                                   [&](const RunRecord& r) { return r.file == run.file; });
    if (same != m_runs.end()) {
        *same = run;
    } else {
        // A run kept just now is the newest: the list is newest first.
        m_runs.insert(m_runs.begin(), run);
    }
    showRuns(kept);
}

void RunsWindow::showRuns(const Selection& kept) {
    const auto best = bestRun(m_runs);
    const QSignalBlocker quiet(runsList);
    runsList->clearSelection();
    runsList->clearContents();
    runsList->setRowCount(static_cast<int>(m_runs.size()));
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        const RunRecord& r = m_runs[i];
        const int row = static_cast<int>(i);
        auto set = [&](int column, const QString& text) {
            runsList->setItem(row, column, new QTableWidgetItem(text));
        };
        set(finished, QString::fromStdString(r.finished.empty() ? r.file : r.finished));
        if (!r.readable) {
            set(link, "unreadable file: " + QString::fromStdString(r.file));
            continue;
        }
        set(link, QString::fromStdString(r.link.empty() ? "unknown" : r.link + " " + r.port));
        set(start, kindText(r.kind) + (best && *best == r.file ? "  (best)" : ""));
        if (r.end == RunEnd::finished) {
            set(shown, r.shownSeconds ? QString::number(*r.shownSeconds, 'f', 1) : QString());
        } else {
            // No time of its own: how far the launch got ("stopped short at 99 km/h").
            set(shown, QString::fromUtf8(runEndName(r.end)) +
                           (r.topKmh ? QString(" at %1 km/h").arg(*r.topKmh) : QString()));
        }
        set(to100, seconds(r.to100));
        set(to60, seconds(r.to60mph));
    }
    QItemSelection reselected;
    for (int row = 0; row < runsList->rowCount(); ++row) {
        const QString file = QString::fromStdString(m_runs[static_cast<std::size_t>(row)].file);
        if (file == kept.current)
            runsList->selectionModel()->setCurrentIndex(runsList->model()->index(row, 0),
                                                        QItemSelectionModel::NoUpdate);
        if (kept.selected.contains(file))
            reselected.select(runsList->model()->index(row, 0),
                              runsList->model()->index(row, columns - 1));
    }
    runsList->selectionModel()->select(reselected, QItemSelectionModel::Select);
    runsList->resizeColumnsToContents();
    selectionChanged();
}

std::vector<int> RunsWindow::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : runsList->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<std::pair<RunRecord, std::vector<TSample>>> RunsWindow::selected() const {
    std::vector<std::pair<RunRecord, std::vector<TSample>>> selected;
    for (const int row : selectedRows()) {
        const RunRecord& r = m_runs[static_cast<std::size_t>(row)];
        if (!r.readable) continue;
        auto samples = samplesOf(m_services.runsDirectory / r.file);
        if (samples) selected.emplace_back(r, std::move(*samples));
    }
    return selected;
}

void RunsWindow::selectionChanged() {
    const auto best = bestRun(m_runs);
    std::vector<RunsChart::Curve> curves;
    for (auto& [record, samples] : selected())
        curves.push_back({legendText(record), std::move(samples), best && *best == record.file});
    // The request to select runs first has been answered.
    if (!curves.empty() && problemLine->text() == kSelectFirst) problemLine->clear();
    overlayChart->setCurves(std::move(curves));

    // The slip of the first run selected, from its readings file.
    std::optional<std::vector<SpeedReading>> readings;
    for (const int row : selectedRows()) {
        const RunRecord& r = m_runs[static_cast<std::size_t>(row)];
        if (!r.readable) continue;
        std::ifstream in(m_services.runsDirectory / readingsFileName(r.file), std::ios::binary);
        std::ostringstream text;
        if (in) text << in.rdbuf();
        if (in) readings = parseReadingsFile(text.str());
        break;
    }
    slipTable->setReadings(std::move(readings));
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
    auto runs = selected();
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
    std::vector<std::string> files;
    for (const int row : selectedRows())
        files.push_back(m_runs[static_cast<std::size_t>(row)].file);
    QStringList failed;
    for (const std::string& name : files) {
        if (!isRunFileName(name)) continue;  // only run files of this folder, never a path
        const QString path = qStringOf(m_services.runsDirectory / name);
        if (!QFile::moveToTrash(path)) failed << QString::fromStdString(name);
    }
    RunsIndex(m_services.runsDirectory).rewrite();
    reload();
    problemLine->setText(failed.isEmpty() ? QString()
                                          : "Could not move to the trash: " + failed.join(", "));
}

void RunsWindow::openRunsFolder() {
    QDir().mkpath(qStringOf(m_services.runsDirectory));
    const QUrl folder = QUrl::fromLocalFile(qStringOf(m_services.runsDirectory));
    problemLine->setText(m_services.openFolder(folder)
                             ? QString()
                             : "No file manager could open " + folder.toLocalFile());
}

}  // namespace quarvel::ui
