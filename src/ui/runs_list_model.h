#pragma once

#include <QAbstractTableModel>
#include <optional>
#include <string>
#include <vector>

#include "run/run_record.h"

namespace quarvel::ui {

// The kept runs as the Runs window lists them, one row a run in the order given (newest
// first): the finish, the link and port, the kind of start (the best standing start marked),
// the shown time (or how far a short run got) and the precise times, in the user's number
// format. A cell's text is made when the view asks for it, so thousands of runs list at once
// and one run put in changes one row.
class RunsListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { finished, link, start, shown, to100, to60, columns };

    explicit RunsListModel(QObject* parent = nullptr);

    const std::vector<RunRecord>& runs() const { return m_runs; }
    // The file of the run marked best: the standing start with the shortest precise 0-100 km/h
    // time; none when no run has one.
    const std::optional<std::string>& best() const { return m_best; }

    // Lists these runs instead.
    void setRuns(std::vector<RunRecord> runs);
    // Puts a run in at `row` (0..rowCount), or in place of the one at `row`.
    void insertRun(int row, RunRecord run);
    void replaceRun(int row, RunRecord run);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QString text(const RunRecord& run, int column) const;
    // Works out the best run again; the rows whose mark changed are shown anew.
    void markBest();

    std::vector<RunRecord> m_runs;
    std::optional<std::string> m_best;
};

}  // namespace quarvel::ui
