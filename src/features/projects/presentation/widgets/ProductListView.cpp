/*
 * Draws the product catalogue as painted rows and turns keys and clicks into a request to open one
 * of a product's jumps. The order of the jump table gives each jump its place on screen, the index
 * that hover, focus and keys use, and the function that builds its target. Painting and hit
 * testing take their geometry from the same static delegate functions, so what is drawn and what
 * can be clicked agree. The view works out the hover and the current jump and copies both into the
 * delegate, where paint reads them.
 */
#include "features/projects/presentation/widgets/ProductListView.h"

#include "features/projects/presentation/models/ProductListModel.h"
#include "shared/navigation/Locations.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace {

struct Jump {
    QString label;
    QString icon;
    QString (*location)(const QString& productId);
};

// Built on the first call and then kept. The table is indexed without a check, so a jump from
// outside has to be tested against jumpCount first, as jumpLabel and activate do.
const QList<Jump>& jumps() {
    static const QList<Jump> table{
        {u"商品图"_s, u"mosaic"_s, &Locations::productImagesFor},
        {u"文案"_s, u"note"_s, &Locations::productCopyFor},
        {u"海报"_s, u"palette"_s, &Locations::posterEditorFor},
    };
    return table;
}

constexpr int kJumpWidth = 84;
constexpr int kJumpHeight = 36;
constexpr int kTile = 56;

QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = AppTheme::light().baseFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Cuts the gap off the bottom of an item: of the 90 pixels in a pitch, the top 80 are the row. The
// jumps are placed from this, so a click in the gap opens nothing.
QRect rowRectOf(const QRect& item) {
    return {item.left(), item.top(), item.width(), ProductRowDelegate::kRowHeight};
}

} // namespace

// Fonts and metrics are made once here instead of on each paint. The metrics are built from the
// font members, so the fonts must stay declared before them in the class.
ProductRowDelegate::ProductRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_nameFont(fontOf(15, QFont::Bold))
    , m_categoryFont(fontOf(12, QFont::Normal))
    , m_jumpFont(fontOf(13, QFont::DemiBold))
    , m_initialFont(fontOf(22, QFont::Bold))
    , m_nameMetrics(m_nameFont)
    , m_categoryMetrics(m_categoryFont) {}

int ProductRowDelegate::jumpCount() {
    return int(jumps().size());
}

QString ProductRowDelegate::jumpLabel(int jump) {
    return jump >= 0 && jump < jumpCount() ? jumps()[jump].label : QString();
}

// Counts from the right edge inwards. For an item at 0,0 and 480 wide, QRect::right() is 479, so
// jump 2 ends at 467 and starts at 384, jump 1 starts at 296 and jump 0 at 208. The + 1 is needed
// because QRect counts its right edge as inside.
QRect ProductRowDelegate::jumpRect(const QRect& item, int jump) {
    const QRect r = rowRectOf(item);
    const int right = r.right() - 12 - (jumpCount() - 1 - jump) * (kJumpWidth + 4);
    return {right - kJumpWidth + 1, r.center().y() - kJumpHeight / 2, kJumpWidth, kJumpHeight};
}

// The 4 pixels between two jumps belong to neither, so a point there gives -1 like the rest of the
// row.
int ProductRowDelegate::jumpAt(const QRect& item, const QPoint& pos) {
    for (int j = 0; j < jumpCount(); ++j) {
        if (jumpRect(item, j).contains(pos))
            return j;
    }
    return -1;
}

QSize ProductRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The gap belongs to the row above it, so that every row has the same size and the view can place
    // any row by arithmetic alone.
    return {480, kPitch};
}

void ProductRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const int rowIndex = index.row();
    const QString name = index.data(ProductListModel::NameRole).toString();
    const QString category = index.data(ProductListModel::CategoryRole).toString();
    const QString initial = index.data(ProductListModel::InitialRole).toString();

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect item = option.rect;
    // Half a pixel in on each side lets the 1 pixel outline cover whole pixels; otherwise
    // antialiasing would smear it over two.
    const QRectF r = QRectF(rowRectOf(item)).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hovered = m_hoverRow == rowIndex;
    p->setPen(QPen(hovered ? QColor(124, 72, 255, 150) : AppTheme::line, 1));
    p->setBrush(QColor(255, 255, 255, hovered ? 10 : 6));
    p->drawRoundedRect(r, 18, 18);

    const QRectF tile(r.left() + 14, r.center().y() - kTile / 2.0, kTile, kTile);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 16, 16);
    p->fillPath(tilePath, AppTheme::brandGradient(tile));
    p->setFont(m_initialFont);
    p->setPen(Qt::white);
    p->drawText(tile, Qt::AlignCenter, initial);

    const qreal textLeft = tile.right() + 14;
    // Text stops 12 pixels before the first jump. An item 480 wide leaves 84.5 to 196, so 111.5
    // pixels; in a very narrow one the width stays at 0 instead of going negative.
    const qreal textRight = jumpRect(item, 0).left() - 12;
    const QRectF nameRect(textLeft, r.top() + 17, qMax<qreal>(0, textRight - textLeft), 24);
    p->setFont(m_nameFont);
    p->setPen(AppTheme::heading);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                m_nameMetrics.elidedText(name, Qt::ElideRight, int(nameRect.width())));
    const QRectF categoryRect(textLeft, nameRect.bottom() + 2, nameRect.width(), 20);
    p->setFont(m_categoryFont);
    p->setPen(AppTheme::bodyText);
    p->drawText(categoryRect, Qt::AlignLeft | Qt::AlignVCenter,
                m_categoryMetrics.elidedText(category, Qt::ElideRight, int(categoryRect.width())));

    // The focus ring marks the jump that Enter opens, only while the list has the keyboard.
    const int focusedJump = (option.state & QStyle::State_HasFocus) ? m_currentJump : -1;
    const QColor jumpColour = AppTheme::brandViolet.lighter(140);
    p->setFont(m_jumpFont);
    for (int j = 0; j < jumpCount(); ++j) {
        const QRectF button = jumpRect(item, j);
        const bool hot = hovered && m_hoverJump == j;
        const bool focused = focusedJump == j;
        // Pointer and keyboard can mark different jumps at once: both get the fill, only the
        // focused one gets the outline.
        if (hot || focused) {
            p->setPen(focused ? QPen(AppTheme::brandViolet, 1.2) : Qt::NoPen);
            p->setBrush(QColor(124, 72, 255, 31));
            p->drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        }
        const Jump& jump = jumps()[j];
        const QRectF iconRect(button.left() + 12, button.center().y() - 8, 16, 16);
        GlyphIcon::paint(*p, jump.icon, iconRect, jumpColour);
        p->setPen(jumpColour);
        p->drawText(button.adjusted(32, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, jump.label);
    }
    p->restore();
}

ProductListView::ProductListView(QWidget* parent)
    : ChangedRowsListView(parent)
    , m_delegate(new ProductRowDelegate(this)) {
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUpPaintedRows(480, ProductRowDelegate::kPitch, ProductRowDelegate::kRowGap);
    setAccessibleName(u"我的商品"_s);
    // setCurrentJump returns early for the jump already set, so the first description has to be
    // given here.
    setAccessibleDescription(ProductRowDelegate::jumpLabel(m_currentJump));
}

ChangedRowsListView::Hover ProductListView::hoverAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    return {index.row(), ProductRowDelegate::jumpAt(visualRect(index), pos)};
}

void ProductListView::hoverChanged(const Hover& hover) {
    m_delegate->setHover(hover.row, hover.part);
}

// The view keeps the jump for the keys and the delegate keeps it for painting; both start at 0 and
// change together here. The choice belongs to the list, not to a row, so it survives a move to
// another product.
void ProductListView::setCurrentJump(int jump) {
    if (jump == m_currentJump)
        return;
    m_currentJump = jump;
    m_delegate->setCurrentJump(jump);
    updateRow(currentIndex().row());
    // Screen readers hear which jump Enter opens.
    setAccessibleDescription(ProductRowDelegate::jumpLabel(jump));
}

void ProductListView::activate(const QModelIndex& index, int jump) {
    if (!index.isValid() || jump < 0 || jump >= ProductRowDelegate::jumpCount())
        return;
    Q_EMIT jumpRequested(jumps()[jump].location(index.data(ProductListModel::IdRole).toString()));
}

// Left and Right stop at the first and last jump and do not wrap. Enter and Space without a
// current row go on to the base class.
void ProductListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Left:
        setCurrentJump(qMax(0, m_currentJump - 1));
        return;
    case Qt::Key_Right:
        setCurrentJump(qMin(ProductRowDelegate::jumpCount() - 1, m_currentJump + 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current.isValid()) {
            activate(current, m_currentJump);
            return;
        }
        break;
    default:
        break;
    }
    ChangedRowsListView::keyPressEvent(event);
}

void ProductListView::mouseReleaseEvent(QMouseEvent* event) {
    ChangedRowsListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const int jump = index.isValid() ? ProductRowDelegate::jumpAt(visualRect(index), pos) : -1;
    if (jump < 0)
        return;
    // The row is made current before the jump changes, because setCurrentJump repaints the current
    // row.
    setCurrentIndex(index);
    setCurrentJump(jump);
    activate(index, jump);
}

void ProductListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    ChangedRowsListView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    // While the list is as tall as its rows, the page scrolls as a whole: keep the chosen row in its view.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        // Only the nearest scroll area is moved. The row's centre is mapped into that area's
        // content and kept 80 pixels from the top and bottom edges, which covers the 45 pixels on
        // either side of the centre of a 90 pixel item.
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            if (area->widget()) {
                const QPoint centre = viewport()->mapTo(area->widget(), visualRect(current).center());
                area->ensureVisible(centre.x(), centre.y(), 0, ProductRowDelegate::kRowHeight);
            }
            break;
        }
    }
}
