/*
 * Paints each batch run as a card with a header, a counts line, a progress bar and wrapping
 * product chips, and turns clicks and keys on it into cancel requests. The delegate holds the
 * geometry: painting, height, tooltips and hit tests go through the same chipRects() and
 * cancelRect(), so what is drawn and what reacts agree. The view feeds it the viewport width and
 * the hovered row, and lays out again when heights change. The width must be set before heights
 * are asked for, because chips wrap by it. The view cancels nothing itself; it emits
 * cancelRequested with the run's id.
 */
#include "features/batch_generation/presentation/widgets/BatchRunListView.h"

#include "features/batch_generation/domain/BatchRules.h"
#include "features/batch_generation/presentation/models/BatchRunListModel.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPad = 18;
constexpr int kHeader = 28;
constexpr int kLine = 20;
constexpr int kBar = 6;
constexpr int kChipHeight = 28;
constexpr int kChipGap = 6;
constexpr int kIcon = 14;

// Sized in pixels like the constants above, so the text keeps its proportion to the fixed line
// heights.
QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = AppTheme::light().baseFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Gives null for an invalid index or for another model, a proxy included, and the callers then
// draw or measure nothing. The pointer leads into the model's own rows, so it must not be kept
// beyond the current call.
const BatchRunRow* rowOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const BatchRunListModel*>(index.model());
    return model && index.isValid() ? &model->row(index.row()) : nullptr;
}

// Distance from the card's top to its first chip: 18 + 28 + 8 + 20 + 10 + 6 + 14 = 104. paint()
// adds up the same steps on its own for the counts line and the bar, so a change to a gap has to
// be made in both places.
int chipsTop() {
    return kPad + kHeader + 8 + kLine + 10 + kBar + 14;
}

void paintMark(QPainter* p, BatchItemChip::Mark mark, const QRectF& r) {
    switch (mark) {
    case BatchItemChip::Mark::failed:
        GlyphIcon::paint(*p, u"error"_s, r, AppTheme::error);
        break;
    // The tick's corners are fractions of r, so it scales with the icon size.
    case BatchItemChip::Mark::done: {
        QPainterPath tick;
        tick.moveTo(r.left() + r.width() * 0.18, r.top() + r.height() * 0.52);
        tick.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.76);
        tick.lineTo(r.left() + r.width() * 0.84, r.top() + r.height() * 0.28);
        p->setPen(QPen(AppTheme::brandViolet.lighter(150), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
        break;
    }
    case BatchItemChip::Mark::waiting:
        GlyphIcon::paint(*p, u"clock"_s, r, AppTheme::brandViolet.lighter(150));
        break;
    }
}

} // namespace

// Members are initialised in the order of their declaration, so m_chipFont has to be declared
// ahead of m_chipMetrics, which measures with it.
BatchRunDelegate::BatchRunDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_titleFont(fontOf(15, QFont::Bold))
    , m_statusFont(fontOf(13, QFont::Bold))
    , m_lineFont(fontOf(13, QFont::Normal))
    , m_chipFont(fontOf(12, QFont::DemiBold))
    , m_chipMetrics(m_chipFont) {
    // Chips are as wide as their widest status, so a chip whose status moves keeps its place and its row.
    for (const StudioStatusInfo& status : StudioStatuses::table())
        m_statusWidth = qMax(m_statusWidth, m_chipMetrics.horizontalAdvance(status.label));
}

// Adds up left padding 10, icon, gap 6, the text and 12 on the right. The name and the status are
// measured apart so that the status part can be widened to the widest known label; an unknown,
// longer status still gets its own width.
int BatchRunDelegate::chipWidth(const QString& name, const QString& status) const {
    const auto measure = [this](const QString& text) {
        auto it = m_widths.constFind(text);
        if (it == m_widths.constEnd()) {
            // Names come and go with the catalogue; the cache stays small.
            if (m_widths.size() > 4096)
                m_widths.clear();
            // The cache is emptied before the insert, not after, so the iterator returned here
            // still points to a live entry.
            it = m_widths.insert(text, m_chipMetrics.horizontalAdvance(text));
        }
        return *it;
    };
    return 10 + kIcon + 6 + measure(name + u" · "_s) + qMax(m_statusWidth, measure(status)) + 12;
}

// Lays the chips out from left to right and wraps them like words. The result has one rectangle
// per item in the same order, which is why callers can use an index into it for row.items.
QList<QRect> BatchRunDelegate::chipRects(const BatchRunRow& row, const QRect& card) const {
    QList<QRect> rects;
    rects.reserve(row.items.size());
    const int left = card.left() + kPad;
    // QRect::right() is the last pixel inside, hence the + 1 further down. A card 400 wide at 0
    // has left = 18 and right = 381, which makes 364 usable pixels.
    const int right = card.right() - kPad;
    int x = left;
    int y = card.top() + chipsTop();
    for (const auto& item : row.items) {
        const int width = qMin(right - left + 1, chipWidth(item.name, item.status));
        // In a card 400 wide a chip of 200 is followed by x = 224: one of 150 ends at 374 and
        // stays, one of 160 would end at 384, beyond 382, and wraps. The first chip of a line is
        // never wrapped, or a chip as wide as the card would leave an empty line above it.
        if (x > left && x + width > right + 1) {
            x = left;
            y += kChipHeight + kChipGap;
        }
        rects.append(QRect(x, y, width, kChipHeight));
        x += width + kChipGap;
    }
    return rects;
}

// One line of chips ends at 104 + 28 = 132, so the card takes 132 + 18 = 150 plus kGap; a second
// line adds 34. Without chips the 14 above them is dropped as well, which gives 90 + 18 = 108 plus
// kGap.
int BatchRunDelegate::heightFor(const BatchRunRow& row) const {
    const QList<QRect> chips = chipRects(row, QRect(0, 0, m_width, 0));
    const int chipsBottom = chips.isEmpty() ? chipsTop() - 14 : chips.last().bottom() + 1;
    return chipsBottom + kPad + kGap;
}

// The square ends at the card's inner padding. It is 32 high against a header of 28, so it starts
// 2 pixels higher to share the header's middle.
QRect BatchRunDelegate::cancelRect(const QRect& card) {
    return {card.right() - kPad - 32 + 1, card.top() + kPad - 2, 32, 32};
}

// Gives -1 for the gaps between chips and for the rest of the card.
int BatchRunDelegate::chipAt(const BatchRunRow& row, const QRect& card, const QPoint& pos) const {
    const QList<QRect> chips = chipRects(row, card);
    for (int i = 0; i < chips.size(); ++i) {
        if (chips[i].contains(pos))
            return i;
    }
    return -1;
}

// The width comes from setWidth() and not from the option, so a hint asked for before the view has
// been resized uses whatever width was set last.
QSize BatchRunDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const BatchRunRow* row = rowOf(index);
    return {m_width, row ? heightFor(*row) : 0};
}

void BatchRunDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const BatchRunRow* row = rowOf(index);
    if (!row)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The item is taller than its card by kGap, which forms the space between cards. helpEvent()
    // takes off the same amount.
    const QRect card(option.rect.left(), option.rect.top(), option.rect.width(), option.rect.height() - kGap);
    // Moved in by half a pixel so that the one pixel border falls on whole pixels instead of being
    // smeared over two.
    const QRectF frame = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);
    p->setPen(QPen(row->failed ? QColor(207, 102, 121, 110) : AppTheme::line, 1));
    p->setBrush(QColor(255, 255, 255, 6));
    p->drawRoundedRect(frame, 18, 18);
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(AppTheme::focusRing, 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(frame.adjusted(2, 2, -2, -2), 16, 16);
    }

    // Header: operation, status, cancel.
    const int left = card.left() + kPad;
    const int top = card.top() + kPad;
    const QFontMetrics titleMetrics(m_titleFont);
    p->setFont(m_titleFont);
    p->setPen(AppTheme::heading);
    const int titleWidth = titleMetrics.horizontalAdvance(row->title);
    p->drawText(QRect(left, top, titleWidth + 2, kHeader), Qt::AlignLeft | Qt::AlignVCenter, row->title);
    p->setFont(m_statusFont);
    p->setPen(row->failed ? AppTheme::error : AppTheme::brandViolet.lighter(150));
    p->drawText(QRect(left + titleWidth + 12, top, 200, kHeader), Qt::AlignLeft | Qt::AlignVCenter,
                row->statusLabel);
    // The button stays while a cancel is on its way, only with a fainter cross. Clicks on it are
    // then turned down by onCancel(), since CancellableRole is false for such a row.
    if (row->cancellable) {
        const QRectF button = cancelRect(card);
        const bool hot = m_hoveredCancel == index.row();
        const QColor red = row->cancelling ? QColor(207, 102, 121, 90) : AppTheme::error;
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(207, 102, 121, hot ? 60 : 24));
        p->drawEllipse(button.adjusted(2, 2, -2, -2));
        const QPointF c = button.center();
        p->setPen(QPen(red, 2, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p->drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
    }

    // Counts line and progress.
    const int right = card.right() - kPad;
    const int lineTop = top + kHeader + 8;
    p->setFont(m_lineFont);
    p->setPen(AppTheme::bodyText);
    p->drawText(QRect(left, lineTop, right - left, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(m_lineFont).elidedText(row->counts, Qt::ElideRight, right - left));
    const QRectF bar(left, lineTop + kLine + 10, right - left, kBar);
    p->setPen(Qt::NoPen);
    p->setBrush(AppTheme::progressTrack);
    p->drawRoundedRect(bar, kBar / 2.0, kBar / 2.0);
    // At zero nothing is filled, so the rounded ends do not leave a speck at the left. The
    // gradient is taken from the whole track and not from the filled part, so the colours keep
    // their place while the bar grows.
    if (row->progress > 0) {
        const QRectF filled(bar.left(), bar.top(), bar.width() * row->progress, bar.height());
        p->setBrush(AppTheme::brandGradient(bar));
        p->drawRoundedRect(filled, kBar / 2.0, kBar / 2.0);
    }

    // One chip per product.
    const QList<QRect> chips = chipRects(*row, card);
    p->setFont(m_chipFont);
    for (int i = 0; i < chips.size(); ++i) {
        const BatchItemChip& chip = row->items[i];
        const bool failed = chip.mark == BatchItemChip::Mark::failed;
        const QRectF r = QRectF(chips[i]).adjusted(0.5, 0.5, -0.5, -0.5);
        p->setPen(QPen(failed ? QColor(207, 102, 121, 120) : QColor(124, 72, 255, 90), 1));
        p->setBrush(failed ? QColor(207, 102, 121, 24) : QColor(124, 72, 255, 22));
        p->drawRoundedRect(r, kChipHeight / 2.0, kChipHeight / 2.0);
        paintMark(p, chip.mark, QRectF(r.left() + 10, r.center().y() - kIcon / 2.0, kIcon, kIcon));
        p->setPen(AppTheme::labelText);
        // For a text of T pixels chipWidth() gives T + 42; the half pixel insets take 1 and the
        // paddings 30 + 10, which leaves T + 1. Changing a padding here without the sum there cuts
        // the text off.
        const QRectF textRect = r.adjusted(10 + kIcon + 6, 0, -10, 0);
        // Chips are measured to fit their text; only one clamped to the card's width needs eliding.
        const bool clamped = chips[i].width() < chipWidth(chip.name, chip.status);
        // Elided in the middle because the status stands at the end: a long name loses its inner
        // part and the status stays readable.
        p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                    clamped ? m_chipMetrics.elidedText(chip.text(), Qt::ElideMiddle, int(textRect.width()))
                            : chip.text());
    }
    p->restore();
}

// Shows a tip for the cancel button first, then for the chip under the pointer. The rectangle
// passed along makes Qt close the tip when the pointer leaves that part, so moving to the next
// chip brings up its own.
bool BatchRunDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    const BatchRunRow* row = rowOf(index);
    if (!row || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRect card(option.rect.left(), option.rect.top(), option.rect.width(), option.rect.height() - kGap);
    if (row->cancellable && cancelRect(card).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), u"取消未开始项"_s, view->viewport(), cancelRect(card));
        return true;
    }
    const int chip = chipAt(*row, card, event->pos());
    if (chip >= 0) {
        QToolTip::showText(event->globalPos(), row->items[chip].tip, view->viewport(),
                           chipRects(*row, card)[chip]);
        return true;
    }
    // Over the bare card an earlier tip is taken down. Returning true keeps the default handling
    // from showing anything else.
    QToolTip::hideText();
    event->ignore();
    return true;
}

BatchRunListView::BatchRunListView(QWidget* parent)
    : ChangedRowsListView(parent)
    , m_delegate(new BatchRunDelegate(this)) {
    setItemDelegate(m_delegate);
    // With uniform sizes Qt would take one item's height for all of them, but a card's height
    // depends on how many lines its chips fill.
    setUniformItemSizes(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUpPaintedRows(480, 0, BatchRunDelegate::kGap);
    setAccessibleName(u"批量任务"_s);
}

// The full height of the cards, each with the gap below it, from the same heightFor() that
// sizeHint() uses. It is 0 without a model of the expected type.
int BatchRunListView::rowsHeight() const {
    const auto* runs = qobject_cast<const BatchRunListModel*>(model());
    int height = 0;
    if (runs) {
        for (const auto& row : runs->rows())
            height += m_delegate->heightFor(row);
    }
    return height;
}

void BatchRunListView::resizeEvent(QResizeEvent* event) {
    // The delegate must know the new width before the layout below asks for heights, or the cards
    // would be measured with the old wrapping.
    m_delegate->setWidth(viewport()->width());
    ChangedRowsListView::resizeEvent(event);
    // Chips wrap by the width: the cards' heights follow it.
    doItemsLayout();
    followRows();
}

void BatchRunListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    // Cards keep their height while their products move on (chips are as wide as any status); a card that
    // grew anyway lays the list out again.
    if (sizeHint().height() != shownHeight()) {
        // Cards below the changed one have moved too, so the whole viewport is repainted and the
        // base class's handling of the changed rows is skipped.
        doItemsLayout();
        followRows();
        viewport()->update();
        return;
    }
    ChangedRowsListView::dataChanged(topLeft, bottomRight, roles);
}

// CancellableRole is already false while a cancel is under way, so hover and click both stop
// reacting then. The item's rectangle includes the gap below the card, which does no harm here
// because cancelRect() reads only the right and top edges.
bool BatchRunListView::onCancel(const QModelIndex& index, const QPoint& pos) const {
    return index.isValid() && index.data(BatchRunListModel::CancellableRole).toBool() &&
           BatchRunDelegate::cancelRect(visualRect(index)).contains(pos);
}

ChangedRowsListView::Hover BatchRunListView::hoverAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!onCancel(index, pos))
        return {};
    // Part 0 is the cancel button, the one part of a card that reacts to hovering.
    return {index.row(), 0};
}

// The delegate gets a row number only while the button is hovered, and -1 otherwise, which matches
// no row in paint().
void BatchRunListView::hoverChanged(const Hover& hover) {
    m_delegate->setHoveredCancel(hover.part >= 0 ? hover.row : -1);
}

void BatchRunListView::mouseReleaseEvent(QMouseEvent* event) {
    ChangedRowsListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // The position is looked up after the base class has handled the release, so the id sent
    // belongs to the card now under the pointer.
    const QModelIndex index = indexAt(pos);
    if (onCancel(index, pos))
        Q_EMIT cancelRequested(index.data(BatchRunListModel::IdRole).toString());
}

// Delete and Backspace are used up whenever a card is current, even if its run can no longer be
// cancelled. Without a current card they go on to the base class, as other keys do.
void BatchRunListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && current.isValid()) {
        if (current.data(BatchRunListModel::CancellableRole).toBool())
            Q_EMIT cancelRequested(current.data(BatchRunListModel::IdRole).toString());
        return;
    }
    ChangedRowsListView::keyPressEvent(event);
}
