/*
 * Paints image tiles of one fixed size and turns clicks and keys on them into signals. The
 * delegate holds the tile geometry, and painting, hit testing and the view's height all derive
 * from it, so they stay in step when a size changes. The view stores no tick: it emits the wanted
 * value and draws what TickedRole reports. Its height is fixed to fit its rows at the present
 * width and is worked out again on a resize, a model reset, or when rows are inserted or removed.
 * Until setTileModel has run, the height is 0 and input emits nothing.
 */
#include "features/product_images/presentation/widgets/MaterialTileView.h"

#include "features/product_images/presentation/models/ResultAssetModel.h"
#include "shared/kit/TileGrid.h"
#include "shared/theme/AppTheme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCaption = 18;
constexpr int kTick = 22;
constexpr int kSpacing = 4;

} // namespace

// Stacks picture, caption and check-box row with a gap between them and padding at both ends: 6 +
// 118 + 4 + 18 + 4 + 22 + 6 gives a tile of 132 x 178. A part added to paint() needs its height
// added here and, if it sits above the check box, in tickRect() too.
QSize ImageMaterialDelegate::tileSize() const {
    return {kWidth, kPadding + kPicture + kSpacing + kCaption + kSpacing + kTick + kPadding};
}

// Repeats the vertical sum of tileSize() down to the last row, so the area starts 150 px below the
// tile's top. It spans the full inner width of 120 px, which makes the label beside the box
// clickable as well.
QRect ImageMaterialDelegate::tickRect(const QRect& tile) const {
    return {tile.left() + kPadding, tile.top() + kPadding + kPicture + kSpacing + kCaption + kSpacing,
            kWidth - 2 * kPadding, kTick};
}

QSize ImageMaterialDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return tileSize();
}

void ImageMaterialDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    using ImageState = ResultAssetModel::ImageState;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Only the top left corner comes from the view; the size comes from tileSize(), as it does in
    // the view's tickRect(), so the drawn box and the clickable one coincide.
    const QRect tile(option.rect.topLeft(), tileSize());
    const bool ticked = index.data(ResultAssetModel::TickedRole).toBool();
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;

    // 2 px accent when ticked, 1 px grey otherwise; the focused tile in cyan.
    const qreal border = ticked ? 2 : 1;
    QPainterPath frame;
    // A pen is centred on its path, so the frame is inset by half the border: 1 px for a ticked
    // tile, 0.5 px otherwise. Without that the stroke would spill over the tile's edge.
    frame.addRoundedRect(QRectF(tile).adjusted(border / 2, border / 2, -border / 2, -border / 2), 14, 14);
    painter->fillPath(frame, QColor(255, 255, 255, 6));
    painter->setPen(QPen(focused  ? AppTheme::brandCyan
                         : ticked ? AppTheme::brandViolet
                                  : AppTheme::controlBorder,
                         border));
    painter->drawPath(frame);

    const QRect picture(tile.left() + kPadding, tile.top() + kPadding, kPicture, kPicture);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(picture), 10, 10);
    const auto state = ImageState(index.data(ResultAssetModel::ImageStateRole).toInt());
    const QPixmap pixmap = index.data(ResultAssetModel::ImageRole).value<QPixmap>();
    if (!pixmap.isNull()) {
        // The inner save and restore confine the rounded clip to the picture; left in place, it
        // would cut off the caption and check box drawn later.
        painter->save();
        painter->setClipPath(rounded);
        const QSizeF source = pixmap.deviceIndependentSize();
        // The larger of the two ratios makes the picture cover the square, and the clip removes
        // the excess. A 200 x 100 picture gives max(0.59, 1.18), so it is drawn at 236 x 118 and
        // loses its left and right ends.
        const qreal scale = std::max(picture.width() / source.width(), picture.height() / source.height());
        const QSizeF cover = source * scale;
        const QRectF target(picture.center().x() - cover.width() / 2 + 0.5,
                            picture.center().y() - cover.height() / 2 + 0.5, cover.width(), cover.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        painter->restore();
    } else {
        painter->fillPath(rounded, QColor(255, 255, 255, 14));
        // With no pixmap, only the failed state gets the text; in other states the plain rounded
        // fill stands alone.
        if (state == ImageState::failed) {
            painter->setPen(option.palette.color(QPalette::WindowText));
            painter->drawText(picture, Qt::AlignCenter, u"暂无图片"_s);
        }
    }

    QFont small = option.font;
    small.setPixelSize(12);
    painter->setFont(small);
    painter->setPen(option.palette.color(QPalette::WindowText));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap.
    const QRect caption(picture.left(), picture.bottom() + 1 + kSpacing, kPicture, kCaption);
    const QString title = index.data(ResultAssetModel::TitleRole).toString();
    painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(title, Qt::ElideRight, kPicture));

    // The check box as the client draws its own (a style-sheet indicator loses its tick on the dark theme).
    const QRect tickArea = tickRect(tile);
    // Half of 17 is taken off the centre line, which centres the box vertically in its row.
    const QRectF box(tickArea.left() + 1, tickArea.center().y() - 8.5, 17, 17);
    if (ticked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::brandViolet);
        painter->drawRoundedRect(box, 5, 5);
        painter->setPen(QPen(AppTheme::onBrandViolet, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF o = box.topLeft();
        painter->drawPolyline(
            QPolygonF{o + QPointF(4.2, 8.8), o + QPointF(7.3, 11.8), o + QPointF(12.8, 5.8)});
    } else {
        painter->setPen(QPen(AppTheme::controlBorder, 1));
        painter->setBrush(AppTheme::controlFill);
        // Inset by half of the 1 px pen, so the outlined box takes up the same 17 px as the filled
        // one.
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(QRect(int(box.right()) + 7, tickArea.top(), tickArea.width(), tickArea.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, u"选用"_s);
    painter->restore();
}

// Selection is off because the tick comes from the model; the current index still serves the
// keyboard and the focus frame. The size policy announces height-for-width, so a layout can ask
// heightForWidth() how tall the grid becomes.
MaterialTileView::MaterialTileView(QWidget* parent)
    : QListView(parent)
    , m_delegate(new ImageMaterialDelegate(this)) {
    setItemDelegate(m_delegate);
    setUpTileGrid(this, ImageMaterialDelegate::kGap / 2);
    setSelectionMode(QAbstractItemView::NoSelection);
    setDragEnabled(false);
    setStyleSheet(u"QListView { background: transparent; border: none; }"_s);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Needs a non-null model, which it dereferences at once. m_model is set first because followRows()
// counts its rows through it.
void MaterialTileView::setTileModel(ResultAssetModel* model) {
    m_model = model;
    setModel(model);
    const qreal dpr = devicePixelRatioF();
    // The size is given in device pixels: at a ratio of 1.5 the 118 px square asks for 177 x 177,
    // which keeps pictures sharp on a scaled screen.
    model->setImageSize(
        QSize(qRound(ImageMaterialDelegate::kPicture * dpr), qRound(ImageMaterialDelegate::kPicture * dpr)));
    const auto follow = [this] { followRows(); };
    connect(model, &QAbstractItemModel::modelReset, this, follow);
    connect(model, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model, &QAbstractItemModel::rowsRemoved, this, follow);
    followRows();
}

// Rounds the rows up to full lines. With a spacing of 6, a width of 600 holds 600 / 144 = 4
// columns, so 10 images need 3 lines and 3 * 190 + 2 = 572 px. A width below one tile still counts
// as one column, which also avoids a division by zero.
int MaterialTileView::heightForWidth(int width) const {
    const int rows = m_model ? m_model->rowCount() : 0;
    if (rows == 0)
        return 0;
    const QSize tile = m_delegate->tileSize();
    const int gap = 2 * spacing();
    const int columns = qMax(1, width / (tile.width() + gap));
    const int lines = (rows + columns - 1) / columns;
    return lines * (tile.height() + gap) + 2;
}

QSize MaterialTileView::sizeHint() const {
    // Before the view has a width, six tiles side by side are assumed.
    const int w = width() > 0 ? width() : 6 * (ImageMaterialDelegate::kWidth + 2 * spacing());
    return {w, heightForWidth(w)};
}

// Gives an empty rectangle when there is no model or the row is out of range.
QRect MaterialTileView::tickRect(int row) const {
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    const QRect tile = visualRect(m_model->index(row));
    return m_delegate->tickRect(QRect(tile.topLeft(), m_delegate->tileSize()));
}

// setFixedHeight() resizes the view, and resizeEvent() calls back into this method. The second
// pass finds the height already right and stops, so the comparison is what ends the recursion.
void MaterialTileView::followRows() {
    const int h = heightForWidth(viewport()->width() > 0 ? width() : sizeHint().width());
    if (h != height() || minimumHeight() != h) {
        setFixedHeight(h);
        updateGeometry();
    }
}

// Emits the opposite of the present tick and changes nothing itself; the tile looks different only
// once the model reports the new value.
void MaterialTileView::toggle(const QModelIndex& index) {
    if (!index.isValid() || !m_model)
        return;
    Q_EMIT tickToggled(m_model->assetAt(index.row()).id, !index.data(ResultAssetModel::TickedRole).toBool());
}

// Handled keys return before the base class sees them, so Space and Enter do not also trigger the
// list view's own key handling.
void MaterialTileView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && m_model) {
        if (event->key() == Qt::Key_Space) {
            toggle(current);
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            Q_EMIT previewRequested(m_model->assetAt(current.row()));
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// The base class runs first and finishes its own mouse handling before a signal goes out. The
// release position alone decides which tile is meant and whether its check box was hit.
void MaterialTileView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_model)
        return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid())
        return;
    if (tickRect(index.row()).contains(at))
        toggle(index);
    else
        Q_EMIT previewRequested(m_model->assetAt(index.row()));
}

void MaterialTileView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    followRows();
}

// Does not call the base class. Rows scrolled or laid out beyond the viewport are skipped, and an
// invalid corner means there is nothing to repaint.
void MaterialTileView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    // Tiles have one size and no editors: the changed tiles are all that need drawing.
    Q_UNUSED(roles);
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const QRect shown = viewport()->rect();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QRect rect = visualRect(model()->index(row, 0));
        if (rect.intersects(shown))
            viewport()->update(rect);
    }
}
