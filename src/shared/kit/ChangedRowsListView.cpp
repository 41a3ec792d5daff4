/*
 * Keeps a list view's height, hover and repaints in step with its rows. Model changes lead to
 * followRows(), which drops a hover past the end and asks for a new layout only if the height
 * changed. Pointer events pass through hoverAt() to setHover(), which repaints the rows involved.
 * Subclasses supply row heights and hit testing through the virtual methods.
 */
#include "shared/kit/ChangedRowsListView.h"

#include <QAccessible>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

void ChangedRowsListView::setUpPaintedRows(int width, int pitch, int gap) {
    m_width = width;
    m_pitch = pitch;
    m_gap = gap;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(u"QListView { background: transparent; border: none; }"_s);
    viewport()->setAutoFillBackground(false);
    // The negative margin makes the viewport taller than the view by one gap. Three rows of pitch
    // 50 with gap 10 give a view of 140 and a viewport of 150, so the trailing gap adds nothing to
    // scroll.
    setViewportMargins(0, 0, 0, -gap);
    updateGeometry();
}

void ChangedRowsListView::setModel(QAbstractItemModel* model) {
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, [this] { followRows(); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { followRows(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { followRows(); });
    followRows();
}

void ChangedRowsListView::setMaximumVisibleHeight(int height) {
    if (height == m_maximumHeight)
        return;
    m_maximumHeight = height;
    // Recorded here so that the next followRows() does not ask the layout again for the same
    // height.
    m_shownHeight = sizeHint().height();
    updateGeometry();
}

int ChangedRowsListView::rowsHeight() const {
    return model() ? model()->rowCount() * m_pitch : 0;
}

QSize ChangedRowsListView::sizeHint() const {
    // Without the floor at 0, an empty list would ask for a height of minus one gap.
    return {m_width, qMin(qMax(0, rowsHeight() - m_gap), m_maximumHeight)};
}

void ChangedRowsListView::followRows() {
    // Row -1, meaning no hover, never passes this test, even with an empty model.
    if (m_hover.row >= (model() ? model()->rowCount() : 0))
        setHover({});
    const int height = sizeHint().height();
    if (height != m_shownHeight) {
        m_shownHeight = height;
        updateGeometry();
    }
}

ChangedRowsListView::Hover ChangedRowsListView::hoverAt(const QPoint& pos) const {
    Q_UNUSED(pos);
    return {};
}

void ChangedRowsListView::setHover(const Hover& hover) {
    if (hover == m_hover)
        return;
    const int previous = m_hover.row;
    // Stored before hoverChanged() runs, so hover() already gives the new value there. The old row
    // is repainted to erase its highlight, and a move between parts of one row repaints that row
    // once.
    m_hover = hover;
    hoverChanged(hover);
    updateRow(previous);
    if (hover.row != previous)
        updateRow(hover.row);
    viewport()->setCursor(hover.part >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ChangedRowsListView::mouseMoveEvent(QMouseEvent* event) {
    setHover(hoverAt(event->position().toPoint()));
    QListView::mouseMoveEvent(event);
}

void ChangedRowsListView::leaveEvent(QEvent* event) {
    setHover({});
    QListView::leaveEvent(event);
}

void ChangedRowsListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                      const QList<int>& roles) {
    Q_UNUSED(roles);
    if (!topLeft.isValid() || !bottomRight.isValid() || !model())
        return;
    // QListView's own handler is not called, since it would repaint the whole viewport; the
    // accessibility event at the end has to be sent here for the same reason.
    const QRect shown = viewport()->rect();
    // Rows stacked top to bottom: once one starts below the view, so do all after it.
    const bool stacked = viewMode() == QListView::ListMode && flow() == QListView::TopToBottom;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QRect rect = visualRect(model()->index(row, 0));
        if (stacked && rect.top() > shown.bottom())
            break;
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
    // The range check lets setHover() pass -1, or a row that has just been removed.
    if (model() && row >= 0 && row < model()->rowCount())
        viewport()->update(visualRect(model()->index(row, 0)));
}
