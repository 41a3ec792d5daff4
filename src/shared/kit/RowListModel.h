#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>

// A list model over plain rows, for lists whose answers are mostly the same rows again (polls, reloads).
// `Row` has an `id` (a QString) and compares field by field. A new answer is told to the views as the
// smallest story that turns the old rows into the new ones: rows gone are removed, rows that kept their id
// but changed place are moved, new rows are inserted and rows whose fields changed get dataChanged. So a
// view keeps its selection, current row and scroll position through a poll, and a view that repaints only
// changed rows (ChangedRowsListView) draws one row for a poll that changed one row. The model resets only
// when no row stayed, or when ids repeat within a list (then rows cannot be told apart).
template <class Row>
class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    const QList<Row>& rows() const { return m_rows; }
    const Row& row(int index) const { return m_rows.at(index); }

    // The row with that id, or -1.
    int indexOf(const QString& id) const {
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].id == id)
                return int(i);
        }
        return -1;
    }

protected:
    void replaceRows(QList<Row> next) {
        QHash<QString, qsizetype> nextAt;
        nextAt.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            nextAt.insert(next[i].id, i);
        QHash<QString, qsizetype> oldAt;
        oldAt.reserve(m_rows.size());
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            oldAt.insert(m_rows[i].id, i);
        bool anyKept = false;
        for (const Row& row : m_rows)
            anyKept = anyKept || nextAt.contains(row.id);
        const bool repeated = nextAt.size() != next.size() || oldAt.size() != m_rows.size();
        if (repeated || (!anyKept && !m_rows.isEmpty() && !next.isEmpty())) {
            beginResetModel();
            m_rows = std::move(next);
            endResetModel();
            return;
        }
        removeGone(nextAt);
        moveKept(next, nextAt, oldAt);
        insertNew(next, oldAt);
        changeFields(next);
    }

private:
    // Removes rows whose id is not in the answer, one run of neighbours at a time, from the end.
    void removeGone(const QHash<QString, qsizetype>& nextAt) {
        for (qsizetype last = m_rows.size() - 1; last >= 0;) {
            if (nextAt.contains(m_rows[last].id)) {
                --last;
                continue;
            }
            qsizetype first = last;
            while (first > 0 && !nextAt.contains(m_rows[first - 1].id))
                --first;
            beginRemoveRows({}, int(first), int(last));
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
            last = first - 1;
        }
    }

    // Puts the kept rows in the answer's order. The longest run of rows already in order stays; each other
    // row moves to just after the row the answer puts before it, so a row that moved is one move.
    void moveKept(const QList<Row>& next, const QHash<QString, qsizetype>& nextAt,
                  const QHash<QString, qsizetype>& oldAt) {
        const qsizetype n = m_rows.size();
        QList<qsizetype> target(n);
        for (qsizetype i = 0; i < n; ++i)
            target[i] = nextAt.value(m_rows[i].id);
        if (std::is_sorted(target.cbegin(), target.cend()))
            return;
        // Longest increasing subsequence of target positions (patience sorting).
        QList<qsizetype> tails; // index into m_rows of the smallest tail of each length
        QList<qsizetype> before(n, -1);
        for (qsizetype i = 0; i < n; ++i) {
            const auto at =
                std::lower_bound(tails.begin(), tails.end(), target[i],
                                 [&](qsizetype row, qsizetype value) { return target[row] < value; });
            if (at != tails.begin())
                before[i] = *(at - 1);
            if (at == tails.end())
                tails.append(i);
            else
                *at = i;
        }
        QSet<QString> staying;
        for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = before[i])
            staying.insert(m_rows[i].id);

        // Kept rows in the answer's order.
        QList<QString> order;
        order.reserve(n);
        for (const Row& row : next) {
            if (oldAt.contains(row.id))
                order.append(row.id);
        }
        for (qsizetype k = 0; k < order.size(); ++k) {
            if (staying.contains(order[k]))
                continue;
            const int from = indexOf(order[k]);
            int to = 0;
            if (k > 0) {
                const int previous = indexOf(order[k - 1]);
                to = from < previous ? previous : previous + 1;
            }
            if (to == from)
                continue;
            beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            m_rows.move(from, to);
            endMoveRows();
        }
    }

    // Inserts the answer's new rows, one run of neighbours at a time; the kept rows are already in order.
    void insertNew(const QList<Row>& next, const QHash<QString, qsizetype>& oldAt) {
        for (qsizetype i = 0; i < next.size();) {
            if (oldAt.contains(next[i].id)) {
                ++i;
                continue;
            }
            qsizetype last = i;
            while (last + 1 < next.size() && !oldAt.contains(next[last + 1].id))
                ++last;
            beginInsertRows({}, int(i), int(last));
            for (qsizetype k = i; k <= last; ++k)
                m_rows.insert(k, next[k]);
            endInsertRows();
            i = last + 1;
        }
    }

    // Tells of rows whose fields changed, one run of neighbours at a time.
    void changeFields(QList<Row>& next) {
        for (qsizetype i = 0; i < next.size();) {
            if (m_rows[i] == next[i]) {
                ++i;
                continue;
            }
            const qsizetype first = i;
            for (; i < next.size() && !(m_rows[i] == next[i]); ++i)
                m_rows[i] = std::move(next[i]);
            Q_EMIT this->dataChanged(this->index(int(first)), this->index(int(i - 1)));
        }
    }

    QList<Row> m_rows;
};
