#pragma once

#include <QListView>

// A list view that, when rows change, repaints those rows and nothing else. Qt 6.4's QListView answers any
// dataChanged with a repaint of its whole viewport; for painted rows without editors the changed rows are
// all that need drawing, so a poll that changes one row draws one row.
class ChangedRowsListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    // Repaints one row, when it is in view.
    void updateRow(int row);
};
