#include "ui/runs_list_model.h"

#include <QLocale>

#include "run/readout_format.h"
#include "run/slip.h"

namespace quarvel::ui {

namespace {

// A precise time in the list: "8.74 ± 0.03" (the column names the unit), in the user's
// number format, as the slip shows it.
QString seconds(const std::optional<PreciseTime>& t) {
    if (!t) return {};
    return QString::fromStdString(preciseTimeText(*t, QLocale().decimalPoint().toStdString(), ""));
}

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

RunsListModel::RunsListModel(QObject* parent) : QAbstractTableModel(parent) {}

void RunsListModel::setRuns(std::vector<RunRecord> runs) {
    beginResetModel();
    m_runs = std::move(runs);
    m_best = bestRun(m_runs);
    endResetModel();
}

void RunsListModel::insertRun(int row, RunRecord run) {
    beginInsertRows({}, row, row);
    m_runs.insert(m_runs.begin() + row, std::move(run));
    endInsertRows();
    markBest();
}

void RunsListModel::replaceRun(int row, RunRecord run) {
    m_runs[static_cast<std::size_t>(row)] = std::move(run);
    emit dataChanged(index(row, 0), index(row, columns - 1));
    markBest();
}

void RunsListModel::markBest() {
    const auto best = bestRun(m_runs);
    if (best == m_best) return;
    m_best = best;
    emit dataChanged(index(0, start), index(rowCount() - 1, start));
}

int RunsListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_runs.size());
}

int RunsListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

QVariant RunsListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return text(m_runs[static_cast<std::size_t>(index.row())], index.column());
}

QString RunsListModel::text(const RunRecord& r, int column) const {
    if (column == finished) return QString::fromStdString(r.finished.empty() ? r.file : r.finished);
    if (!r.readable)
        return column == link ? "unreadable file: " + QString::fromStdString(r.file) : QString();
    switch (column) {
        case link:
            return QString::fromStdString(r.link.empty() ? "unknown" : r.link + " " + r.port);
        case start:
            return QString::fromUtf8(runKindText(r.kind)) +
                   (m_best && *m_best == r.file ? "  (best)" : "");
        case shown:
            if (r.end == RunEnd::finished)
                return r.shownSeconds ? QLocale().toString(*r.shownSeconds, 'f', 1) : QString();
            // No time of its own: how far the launch got ("stopped short at 99 km/h").
            return QString::fromUtf8(runEndName(r.end)) +
                   (r.topKmh ? QString(" at %1 km/h").arg(*r.topKmh) : QString());
        case to100:
            return seconds(r.to100);
        case to60:
            return seconds(r.to60mph);
        default:
            return {};
    }
}

QVariant RunsListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    // The precise times' columns are named as the runs index names them.
    const auto precise = [](SlipMeasure measure) {
        return QString::fromStdString(slipColumnName(measure, SlipField::time));
    };
    switch (section) {
        case finished:
            return QStringLiteral("Finished");
        case link:
            return QStringLiteral("Link");
        case start:
            return QStringLiteral("Start");
        case shown:
            return QStringLiteral("Shown (s)");
        case to100:
            return precise(SlipMeasure::to100kmh);
        case to60:
            return precise(SlipMeasure::to60mph);
        default:
            return {};
    }
}

}  // namespace quarvel::ui
