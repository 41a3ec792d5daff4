/*
 * Draws a list of tickable rows and turns clicks and key presses into requests to tick or untick
 * one. The delegate reads the check state, name and subtitle from the model at every paint, and
 * the view keeps no tick state of its own. Both input paths end in toggle(), which only emits the
 * row's id with the opposite of its current state. A row therefore looks different only after the
 * model's check state has changed.
 */
#include "features/batch_generation/presentation/widgets/ProductPoolView.h"

#include "features/batch_generation/presentation/models/ProductPoolModel.h"
#include "shared/theme/AppTheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = AppTheme::light().baseFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

ProductPoolDelegate::ProductPoolDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_titleFont(fontOf(14, QFont::DemiBold))
    , m_subtitleFont(fontOf(12, QFont::Normal)) {}

QSize ProductPoolDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {320, kPitch};
}

void ProductPoolDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The card fills only kRowHeight of the kPitch-high item, so the last 6 of its 62 pixels stay
    // empty as the gap to the next row. The half-pixel inset puts the 1-pixel outline on whole
    // pixels, which keeps it sharp under antialiasing.
    const QRectF row = QRectF(option.rect.left(), option.rect.top(), option.rect.width(), kRowHeight)
                           .adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hovered = option.state & QStyle::State_MouseOver;
    p->setPen(QPen(ticked ? QColor(124, 72, 255, 150) : AppTheme::line, 1));
    p->setBrush(ticked ? QColor(124, 72, 255, 30) : QColor(255, 255, 255, hovered ? 12 : 5));
    p->drawRoundedRect(row, 14, 14);
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(AppTheme::focusRing, 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(row.adjusted(2, 2, -2, -2), 12, 12);
    }

    const QRectF box(row.left() + 14, row.center().y() - 10, 20, 20);
    p->setPen(QPen(ticked ? AppTheme::brandViolet : AppTheme::controlBorder, 1.4));
    p->setBrush(ticked ? AppTheme::brandViolet : AppTheme::controlFill);
    p->drawRoundedRect(box, 6, 6);
    if (ticked) {
        QPainterPath tick;
        tick.moveTo(box.left() + 5, box.top() + 10.5);
        tick.lineTo(box.left() + 8.5, box.top() + 14);
        tick.lineTo(box.left() + 15, box.top() + 6.5);
        p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
    }

    const qreal left = box.right() + 14;
    // For an item 320 wide starting at 0, the row spans 0.5 to 319.5, the box ends at 34.5 and the
    // text starts at 48.5, which leaves 319.5 - 14 - 48.5 = 257 pixels before eliding.
    const qreal width = row.right() - 14 - left;
    p->setFont(m_titleFont);
    p->setPen(AppTheme::heading);
    p->drawText(QRectF(left, row.top() + 8, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(m_titleFont).elidedText(index.data().toString(), Qt::ElideRight, int(width)));
    p->setFont(m_subtitleFont);
    p->setPen(AppTheme::bodyText);
    p->drawText(
        QRectF(left, row.top() + 30, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(m_subtitleFont)
            .elidedText(index.data(ProductPoolModel::SubtitleRole).toString(), Qt::ElideRight, int(width)));
    p->restore();
}

ProductPoolView::ProductPoolView(QWidget* parent)
    : ChangedRowsListView(parent) {
    setItemDelegate(new ProductPoolDelegate(this));
    // Holds because sizeHint() returns the same size for every index; a height that depended on
    // the row would break the layout.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setAttribute(Qt::WA_Hover);
    setUpPaintedRows(320, ProductPoolDelegate::kPitch, ProductPoolDelegate::kGap);
    setAccessibleName(u"选择商品"_s);
    setAccessibleDescription(u"空格键勾选或取消当前商品"_s);
}

void ProductPoolView::toggle(const QModelIndex& index) {
    if (!index.isValid())
        return;
    // Any state other than Checked asks for a tick, a partial one included.
    Q_EMIT toggled(index.data(ProductPoolModel::IdRole).toString(),
                   index.data(Qt::CheckStateRole).toInt() != Qt::Checked);
}

void ProductPoolView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // With no current row the index is invalid and toggle() does nothing, yet the key is still
        // consumed here and never reaches the base class.
        toggle(currentIndex());
        return;
    }
    ChangedRowsListView::keyPressEvent(event);
}

void ProductPoolView::mouseReleaseEvent(QMouseEvent* event) {
    ChangedRowsListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    // The clicked row becomes current, so a following Space acts on the same row.
    setCurrentIndex(index);
    toggle(index);
}
