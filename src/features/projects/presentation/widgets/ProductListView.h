#pragma once

#include "shared/kit/ChangedRowsListView.h"

#include <QStyledItemDelegate>

// One product row as the catalogue draws it: the gradient tile with the name's first character, the name
// and category, and the three jumps (product images, copy, poster). Painted, not built from widgets, so a
// catalogue of thousands of products costs only the rows in view.
class ProductRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 80;
    static constexpr int kRowGap = 10;
    static constexpr int kPitch = kRowHeight + kRowGap;

    explicit ProductRowDelegate(QObject* parent = nullptr);

    static int jumpCount();
    static QString jumpLabel(int jump);
    // Where a jump is drawn inside the item rectangle the view gives a row.
    static QRect jumpRect(const QRect& item, int jump);
    // The jump under a point of the item, or -1.
    static int jumpAt(const QRect& item, const QPoint& pos);

    // What the view tells the delegate about the pointer and the keyboard.
    void setHover(int row, int jump) {
        m_hoverRow = row;
        m_hoverJump = jump;
    }
    void setCurrentJump(int jump) { m_currentJump = jump; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont m_nameFont;
    QFont m_categoryFont;
    QFont m_jumpFont;
    QFont m_initialFont;
    QFontMetrics m_nameMetrics;
    QFontMetrics m_categoryMetrics;
    int m_hoverRow = -1;
    int m_hoverJump = -1;
    int m_currentJump = 0;
};

// The catalogue list: rows from a ProductListModel, painted by a ProductRowDelegate. Up/Down pick a row,
// Left/Right a jump, Enter or Space opens it; a click on a jump opens it too. The list is as tall as its
// rows up to a cap, beyond which it scrolls by itself.
class ProductListView : public ChangedRowsListView {
    Q_OBJECT
public:
    explicit ProductListView(QWidget* parent = nullptr);

    int currentJump() const { return m_currentJump; }

    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // Where the chosen jump goes, built by the location helpers from the product's id.
    void jumpRequested(const QString& location);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // The part of a row is the jump under the pointer.
    Hover hoverAt(const QPoint& pos) const override;
    void hoverChanged(const Hover& hover) override;

private:
    void activate(const QModelIndex& index, int jump);
    void setCurrentJump(int jump);

    ProductRowDelegate* m_delegate;
    int m_currentJump = 0;
};
