/*
 * Paints saved plans as tiles and keeps one of them highlighted as the chosen plan. A click or
 * arrow key moves the current index, which currentChanged() reports as planChosen; the highlight
 * moves only when setChosenId() is called with the new id. That call starts a short fade, and on
 * each step applyEmphasis() gives the delegate a strength for the chosen and the previous row and
 * updates both. followRows() looks the chosen id up again in the model and settles the highlight
 * without a fade.
 */
#include "features/product_copy/presentation/widgets/CopyPlanListView.h"

#include "features/product_copy/presentation/models/CopyPlanListModel.h"
#include "shared/theme/AppTheme.h"

#include <QPainter>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPad = 16;

QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = AppTheme::light().baseFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Draws `text` in at most `lines` lines within `rect`, the last one elided; returns the height used.
qreal drawLines(QPainter* p, const QRectF& rect, const QString& text, const QFont& font, int lines) {
    // Only the left, top and width of `rect` are used; the height is limited by `lines` alone.
    const QFontMetricsF metrics(font);
    const qreal leading = metrics.lineSpacing() + 2;
    // Newlines become spaces so that only the width breaks lines. The layout's offsets below index
    // this flattened string, not `text`.
    QString flat = text;
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font);
    layout.beginLayout();
    qreal y = 0;
    int shown = 0;
    while (shown < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        const bool last = shown == lines - 1;
        // With lines = 2, the first pass takes what the layout fitted, and the second takes
        // everything from its start to the end, as mid() with -1 has no limit. Eliding needs that
        // whole remainder: given just the fitted part, it would find nothing to cut and show no
        // ellipsis.
        const QString part = flat.mid(line.textStart(), last ? -1 : line.textLength());
        const QString drawn = last ? metrics.elidedText(part, Qt::ElideRight, rect.width()) : part;
        p->drawText(QRectF(rect.left(), rect.top() + y, rect.width(), leading),
                    Qt::AlignLeft | Qt::AlignVCenter, drawn);
        y += leading;
        ++shown;
        if (last)
            break;
    }
    layout.endLayout();
    return y;
}

// Linear in each channel, alpha included: t = 0 gives `from`, t = 1 gives `to`. For the tile's
// fill, alpha runs from 6 to 46, so t = 0.5 gives 26.
QColor blend(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

CopyPlanDelegate::CopyPlanDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_titleFont(fontOf(15, QFont::Bold))
    , m_summaryFont(fontOf(13, QFont::Normal))
    , m_pillFont(fontOf(12, QFont::DemiBold)) {}

// Ignores the index because rows share one height, 150 for the tile plus 10 for the gap. The
// view's setUniformItemSizes(true) depends on this.
QSize CopyPlanDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {320, kPitch};
}

void CopyPlanDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const int row = index.row();
    // The chosen row is tested first, so it wins if both numbers name the same row. Rows that are
    // neither get 0, the resting look.
    const qreal emphasis = row == m_chosenRow ? m_chosen : row == m_previousRow ? m_previous : 0;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The tile takes the top 150 pixels of the row and leaves the gap below it. The half-pixel
    // inset puts the 1-pixel resting border on pixel centres, so antialiasing does not smear it
    // over two.
    const QRectF tile = QRectF(option.rect.left(), option.rect.top(), option.rect.width(), kTileHeight)
                            .adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hovered = option.state & QStyle::State_MouseOver;
    QColor border =
        blend(hovered ? QColor(124, 72, 255, 120) : AppTheme::line, AppTheme::brandViolet, emphasis);
    p->setPen(QPen(border, 1 + emphasis * 0.5));
    p->setBrush(blend(QColor(255, 255, 255, 6), QColor(124, 72, 255, 46), emphasis));
    p->drawRoundedRect(tile, 18, 18);
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(AppTheme::focusRing, 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(tile.adjusted(2, 2, -2, -2), 16, 16);
    }

    const QRectF text = tile.adjusted(kPad, 14, -kPad, -12);
    p->setPen(AppTheme::heading);
    const qreal titleHeight =
        drawLines(p, text, index.data(CopyPlanListModel::TitleRole).toString(), m_titleFont, 2);
    p->setPen(AppTheme::bodyText);
    // Starts 4 pixels below the height the title really used, so a one-line title pulls the
    // summary up.
    drawLines(p, QRectF(text.left(), text.top() + titleHeight + 4, text.width(), text.height()),
              index.data(CopyPlanListModel::SummaryRole).toString(), m_summaryFont, 2);

    // Pills along the tile's foot, as many as fit.
    const QFontMetrics pillMetrics(m_pillFont);
    p->setFont(m_pillFont);
    qreal x = text.left();
    const qreal pillHeight = 24;
    // Measured from the tile's bottom, so the pills stay put however many lines the text took. For
    // a row at 0 the bottom is 149.5, and the pills span 113.5 to 137.5.
    const qreal y = tile.bottom() - 12 - pillHeight;
    for (const QString& pill : index.data(CopyPlanListModel::PillsRole).toStringList()) {
        const qreal width = pillMetrics.horizontalAdvance(pill) + 20;
        // Stops at the first pill that does not fit, even if a later one would. In a row 320 wide
        // the text area runs from 16.5 to 303.5; with pills 120 wide, the second ends at 262.5,
        // and the third would end at 388.5 and is left out.
        if (x + width > text.right() + 1)
            break;
        const QRectF r(x, y, width, pillHeight);
        p->setPen(QPen(QColor(124, 72, 255, 90), 1));
        p->setBrush(QColor(124, 72, 255, 28));
        p->drawRoundedRect(r, pillHeight / 2, pillHeight / 2);
        p->setPen(AppTheme::labelText);
        p->drawText(r, Qt::AlignCenter, pill);
        x += width + 6;
    }
    p->restore();
}

CopyPlanListView::CopyPlanListView(QWidget* parent)
    : ChangedRowsListView(parent)
    , m_delegate(new CopyPlanDelegate(this)) {
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAttribute(Qt::WA_Hover);
    setUpPaintedRows(320, CopyPlanDelegate::kPitch, CopyPlanDelegate::kGap);
    m_fade.setDuration(160);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { applyEmphasis(); });
}

void CopyPlanListView::followRows() {
    ChangedRowsListView::followRows();
    // The chosen plan keeps its highlight across a reload, without fading in again.
    const auto* plans = qobject_cast<CopyPlanListModel*>(model());
    // Rows may have moved, so the position is looked up from the id; it is -1 when the plan is
    // gone. The id itself is kept, so the highlight returns if a later call finds the plan again.
    m_chosenRow = plans ? plans->indexOf(m_chosenId) : -1;
    m_previousRow = -1;
    m_fade.stop();
    // stop() leaves the animation where it was; this moves it to its end. The rows are already
    // set, so a valueChanged sent from here works with the final ones.
    m_fade.setCurrentTime(m_fade.duration());
    applyEmphasis();
    if (m_chosenRow >= 0 && currentIndex().row() != m_chosenRow) {
        // setCurrentIndex() runs currentChanged() before it returns. The flag keeps that call from
        // reporting the view's own move as a choice by the user.
        m_following = true;
        setCurrentIndex(model()->index(m_chosenRow, 0));
        m_following = false;
    }
}

void CopyPlanListView::setChosenId(const QString& id) {
    const auto* plans = qobject_cast<CopyPlanListModel*>(model());
    const int row = plans ? plans->indexOf(id) : -1;
    // The row is compared too, so a repeated id still gets through when its plan now sits in
    // another row.
    if (id == m_chosenId && row == m_chosenRow)
        return;
    m_chosenId = id;
    // The old chosen row becomes the one that fades out, so this must run before m_chosenRow is
    // overwritten.
    m_previousRow = m_chosenRow;
    m_chosenRow = row;
    m_fade.stop();
    m_fade.start();
    applyEmphasis();
    if (row >= 0 && currentIndex().row() != row) {
        m_following = true;
        setCurrentIndex(model()->index(row, 0));
        m_following = false;
    }
}

void CopyPlanListView::applyEmphasis() {
    // When no fade is running, the highlight counts as complete. At 40 of the 160 ms, t is 0.25:
    // the chosen row gets 0.25 and the previous one 0.75.
    const qreal t = m_fade.state() == QAbstractAnimation::Running ? m_fade.currentValue().toReal() : 1.0;
    m_delegate->setEmphasis(m_chosenRow, t, m_previousRow, 1.0 - t);
    updateRow(m_chosenRow);
    updateRow(m_previousRow);
}

void CopyPlanListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    ChangedRowsListView::currentChanged(current, previous);
    if (!current.isValid() || m_following)
        return;
    const QString id = current.data(CopyPlanListModel::IdRole).toString();
    // Landing on the plan already chosen emits nothing. m_chosenId is left alone here and changes
    // only through setChosenId().
    if (id != m_chosenId)
        Q_EMIT planChosen(id);
}
