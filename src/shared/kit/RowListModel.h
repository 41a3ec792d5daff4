#pragma once

#include <QAbstractListModel>
#include <QList>

// A list model over plain rows, for lists whose answers are mostly the same rows again (polls, reloads).
// `Row` has an `id` and compares field by field. An answer with the same ids in the same order tells the
// view only which rows changed, so a view that repaints just those (see ProductListView::dataChanged) draws
// one row for a poll that changed one row; any other answer resets the model.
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
        bool sameIds = next.size() == m_rows.size();
        for (qsizetype i = 0; sameIds && i < next.size(); ++i)
            sameIds = next[i].id == m_rows[i].id;
        if (!sameIds) {
            beginResetModel();
            m_rows = std::move(next);
            endResetModel();
            return;
        }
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

private:
    QList<Row> m_rows;
};
