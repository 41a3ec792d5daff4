/*
 * Places items left to right in rows and derives the height from the width. Measuring and placing
 * share arrange(): heightForWidth() runs it without moving anything and caches the result, while
 * setGeometry() runs it to position the items. Changes to the item list must reset the cached
 * width, or a stale height would be returned.
 */
#include "shared/kit/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int spacing)
    : FlowLayout(parent, spacing, spacing) {}

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_gap(hSpacing)
    , m_rowGap(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

int FlowLayout::heightForWidth(int width) const {
    if (width != m_cachedWidth) {
        m_cachedHeight = arrange(QRect(0, 0, width, 0), false);
        m_cachedWidth = width;
    }
    return m_cachedHeight;
}

void FlowLayout::invalidate() {
    m_cachedWidth = -1;
    QLayout::invalidate();
}

void FlowLayout::clearAll() {
    while (QLayoutItem* item = takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deferred deletion lets a widget be cleared from within one of its own signal
            // handlers; hiding it takes it off screen meanwhile.
            widget->deleteLater();
        }
        delete item;
    }
    invalidate();
}

FlowLayout::~FlowLayout() {
    // The layout owns its items but not their widgets, which are left to their parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    m_cachedWidth = -1;
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // The largest single item sets the minimum, so the layout can shrink to one item per row; the
    // height of the wrapped rows comes from heightForWidth().
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // The items of the row being filled with their sizes; placed once the row's height is known.
    QList<std::pair<QLayoutItem*, QRect>> row;
    const auto place = [&] {
        if (apply) {
            for (auto& [item, r] : row) {
                const int free = rowHeight - r.height();
                // In a row 40 high, an item 30 high moves down 10 for bottom alignment and 5 for
                // centre.
                const int shift = m_rowAlignment & Qt::AlignBottom    ? free
                                  : m_rowAlignment & Qt::AlignVCenter ? free / 2
                                                                      : 0;
                item->setGeometry(r.translated(0, shift));
            }
        }
        row.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(qMax(1, area.width()), QWIDGETSIZE_MAX));
        // QRect::right() is one less than the true edge, hence the +1. With width 100 and gap 8,
        // items of 60 and 40 wrap, as 68 + 40 exceeds 100. The first test keeps a row from being
        // closed while empty.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            place();
            x = area.x();
            y += rowHeight + m_rowGap;
            rowHeight = 0;
        }
        row.append({item, QRect(QPoint(x, y), hint)});
        x += hint.width() + m_gap;
        rowHeight = qMax(rowHeight, hint.height());
    }
    // The last row has no following item to close it, so it is placed here.
    place();
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}
