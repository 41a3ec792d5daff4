#pragma once

#include <QListView>

// A list of painted rows that, when rows change, repaints those rows and nothing else. Qt 6.4's QListView
// answers any dataChanged with a repaint of its whole viewport; for painted rows without editors the changed
// rows are all that need drawing, so a poll that changes one row draws one row.
//
// Pages put such lists inside a scrolling page, so the view is as tall as its rows (up to a cap, beyond which
// it scrolls by itself) and follows rows that come and go. Rows may have parts the pointer picks (a button
// the row draws): the view tracks which row and part the pointer is over and repaints only what that changes.
class ChangedRowsListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

    void setModel(QAbstractItemModel* model) override;
    // The tallest the view grows; more rows than fit scroll inside it.
    void setMaximumVisibleHeight(int height);

    QSize sizeHint() const override;

protected:
    // What the pointer is over: a row and a part of it, -1 for none.
    struct Hover {
        int row = -1;
        int part = -1;
        bool operator==(const Hover&) const = default;
    };

    // Rows painted on the page's own background, each leaving `gap` pixels below itself (the last row's gap
    // lies beyond the view's edge, so the list ends where its last row does): no frame, no fill, no editors,
    // no sideways scrolling, the pointer followed and Tab reaching the list. The view asks for `width` and
    // the height of its rows; rows of one height give `pitch` (their height and gap), others leave it 0 and
    // give rowsHeight().
    void setUpPaintedRows(int width, int pitch, int gap);
    // The height of all rows, gaps included.
    virtual int rowsHeight() const;
    // Rows came, went or changed height: the view's height follows, and a hover on a row gone is dropped.
    virtual void followRows();
    // The height last asked of the layout.
    int shownHeight() const { return m_shownHeight; }

    // What is under a point of the viewport; by default nothing, so the view tracks no hover.
    virtual Hover hoverAt(const QPoint& pos) const;
    // Told of a new hover before the rows it touches repaint, so the delegate can draw it.
    virtual void hoverChanged(const Hover& hover) { Q_UNUSED(hover); }
    const Hover& hover() const { return m_hover; }
    void setHover(const Hover& hover);

    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Repaints one row, when it is in view.
    void updateRow(int row);

private:
    int m_width = 480;
    int m_pitch = 0;
    int m_gap = 0;
    int m_maximumHeight = QWIDGETSIZE_MAX;
    int m_shownHeight = -1;
    Hover m_hover;
};
