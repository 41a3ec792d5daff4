/*
 * Turns a model's change notice into repaints of just the visible rows it names. The base
 * implementation is not called, so its whole-viewport repaint does not happen and accessibility
 * clients have to be told here.
 */
#include "shared/kit/ChangedRowsListView.h"

#include <QAccessible>

void ChangedRowsListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
    Q_UNUSED(roles);
    if (!topLeft.isValid() || !bottomRight.isValid() || !model())
        return;
    const QRect shown = viewport()->rect();
    // Both ends are included: a change from row 3 to row 3 repaints one row.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QRect rect = visualRect(model()->index(row, 0));
        if (rect.intersects(shown))
            viewport()->update(rect);
    }
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(topLeft.row());
        event.setFirstColumn(0);
        event.setLastRow(bottomRight.row());
        event.setLastColumn(0);
        QAccessible::updateAccessibility(&event);
    }
}

void ChangedRowsListView::updateRow(int row) {
    // Row numbers outside the model are ignored.
    if (model() && row >= 0 && row < model()->rowCount())
        viewport()->update(visualRect(model()->index(row, 0)));
}
