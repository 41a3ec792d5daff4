/*
 * Draws materials as a grid of square picture tiles with name and type beneath. setMaterials()
 * turns assets into rows; painting a tile asks the model for its picture at the exact pixel size,
 * and a miss in the shared cache starts a fetch and draws a placeholder. When the fetch ends,
 * dataChanged repaints the tile and the next paint looks in the cache again. The view works out
 * the tile width from its own width and the column count and hands it to the delegate, whose size
 * hint and painting must agree with the view's grid cells.
 */
#include "features/materials/presentation/models/MaterialGrid.h"

#include "core/logging/GuardedZone.h"
#include "features/materials/domain/MaterialRules.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/kit/NetworkImage.h"
#include "shared/kit/TileGrid.h"
#include "shared/theme/AppTheme.h"
#include "shared/widgets/GlyphIcon.h"

#include <QCoroTask>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// The size is part of the key, so a tile that grows asks for its picture again, first with a key
// ending in @198x198 and then @248x248.
QString requestKey(const QUrl& url, QSize size) {
    return url.toString() + u'@' + QString::number(size.width()) + u'x' + QString::number(size.height());
}

QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = AppTheme::light().baseFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Up to `lines` lines of `text` in `width`, the last one cut with an ellipsis when the text goes on.
QStringList wrapLines(const QString& text, const QFont& font, int width, int lines) {
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int consumed = 0;
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int length = line.textLength();
        // The last line takes all the remaining text and lets eliding cut it: if the second of two
        // lines starts at 25 and holds 22 of a name's 60 characters, it ends at 47, so everything
        // from 25 on is elided to the width.
        if (out.size() == lines - 1 && start + length < text.size())
            out.append(QFontMetrics(font).elidedText(text.mid(start), Qt::ElideRight, width));
        else
            out.append(text.mid(start, length));
        consumed = start + length;
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    return out;
}

} // namespace

MaterialGridModel::MaterialGridModel(Resolve resolve, QObject* parent)
    : RowListModel<MaterialTileRow>(parent)
    , m_resolve(std::move(resolve)) {}

void MaterialGridModel::setMaterials(const QList<StudioAsset>& materials) {
    QList<Row> next;
    next.reserve(materials.size());
    for (const StudioAsset& asset : materials) {
        // The thumbnail when there is one, else the picture itself.
        const auto& address =
            asset.thumbnailUrl && !asset.thumbnailUrl->isEmpty() ? asset.thumbnailUrl : asset.publicUrl;
        next.append({asset.id, asset.fileName, asset.assetType,
                     QUrl(m_resolve ? m_resolve(address) : address.value_or(QString()))});
    }
    replaceRows(std::move(next));
}

// Called while painting, so it never waits: it answers from the cache, or starts a fetch and
// returns a null image. Each path sets *state, which must not be null; a row out of range counts
// as failed.
QImage MaterialGridModel::picture(int row, QSize size, Picture* state) const {
    const QUrl url = row >= 0 && row < rowCount() ? this->row(row).imageUrl : QUrl();
    if (url.isEmpty() || m_failed.contains(url)) {
        *state = Picture::failed;
        return {};
    }
    const QImage image = ImageCache::shared().cached(url, size, /*cover=*/true);
    if (!image.isNull()) {
        *state = Picture::ready;
        return image;
    }
    *state = Picture::loading;
    fetch(url, size);
    return {};
}

void MaterialGridModel::fetch(const QUrl& url, QSize size) const {
    const QString key = requestKey(url, size);
    if (m_requested.contains(key))
        return;
    // Marked before the fetch starts, so repaints during loading do not start it again.
    m_requested.insert(key);
    auto* self = const_cast<MaterialGridModel*>(this);
    // The lambda captures nothing and takes arguments instead: arguments are copied into the
    // coroutine and survive its suspension, while captures would die with the temporary lambda at
    // the end of this statement.
    GuardedZone::runDetached(
        [](QPointer<MaterialGridModel> model, QUrl url, QSize size) -> QCoro::Task<void> {
            bool failed = false;
            try {
                auto loading = ImageCache::shared().image(url, size, true);
                co_await std::move(loading);
            } catch (...) {
                failed = true;
            }
            if (!model)
                co_return;
            if (failed)
                model->m_failed.insert(url);
            // Rows are matched by URL rather than by a remembered number, because setMaterials()
            // may have replaced them during the wait. Tiles that share a picture all repaint.
            for (int i = 0; i < model->rowCount(); ++i) {
                if (model->row(i).imageUrl == url)
                    Q_EMIT model->dataChanged(model->index(i), model->index(i));
            }
        }(self, url, size));
}

QVariant MaterialGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = this->row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString(row.fileName + u"，"_s + row.assetType);
    case FileNameRole:
        return row.fileName;
    case AssetTypeRole:
        return row.assetType;
    case ImageUrlRole:
        return row.imageUrl;
    default:
        return {};
    }
}

MaterialTileDelegate::MaterialTileDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

QSize MaterialTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The whole grid cell, gap included: a smaller item would be centred in its cell, off the row's edge.
    return {m_tileWidth + MaterialRules::kTileGap, m_tileWidth + kTextHeight + MaterialRules::kTileGap};
}

void MaterialTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto* model = qobject_cast<const MaterialGridModel*>(index.model());
    const int w = m_tileWidth;
    const QRect tile(option.rect.topLeft(), QSize(w, w + kTextHeight));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    const bool focused = option.state & QStyle::State_HasFocus;
    p->setPen(QPen(focused ? AppTheme::focusRing : AppTheme::line, focused ? 1.4 : 1));
    p->setBrush(AppTheme::surface);
    p->drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

    const QRectF square(tile.left() + 1, tile.top() + 1, w - 2, w - 2);
    QPainterPath clip;
    clip.addRoundedRect(square, 17, 17);
    p->save();
    p->setClipPath(clip);
    p->fillRect(square, AppTheme::controlFill);
    MaterialGridModel::Picture state = MaterialGridModel::Picture::loading;
    // A tile of 200 on a screen with ratio 1.5 has a square of 198 and asks for 297 by 297 device
    // pixels, so the picture stays sharp.
    const qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (square.size() * ratio).toSize();
    const QImage image = model ? model->picture(index.row(), pixels, &state) : QImage();
    if (!image.isNull()) {
        // Covers the square and lets the clip cut the overhang: 400 by 300 in a square of 198
        // becomes 264 by 198, 33 over at each side.
        const QSizeF shown = QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF where(square.center().x() - shown.width() / 2, square.center().y() - shown.height() / 2,
                           shown.width(), shown.height());
        p->drawImage(where, image);
    } else {
        QColor tone = AppTheme::bodyText;
        tone.setAlpha(state == MaterialGridModel::Picture::failed ? 110 : 60);
        const qreal side = qMin<qreal>(48, square.width() / 3);
        GlyphIcon::paint(*p, state == MaterialGridModel::Picture::failed ? u"image-off"_s : u"media"_s,
                         QRectF(square.center().x() - side / 2, square.center().y() - side / 2, side, side),
                         tone);
    }
    // Drops the clip, which would otherwise hide the text below the picture.
    p->restore();

    const int textLeft = tile.left() + 14;
    const int textWidth = w - 28;
    const QFont nameFont = fontOf(13, QFont::DemiBold);
    p->setFont(nameFont);
    p->setPen(AppTheme::heading);
    const QStringList lines =
        wrapLines(index.data(MaterialGridModel::FileNameRole).toString(), nameFont, textWidth, 2);
    int y = tile.top() + w + 8;
    for (const QString& line : lines) {
        p->drawText(QRect(textLeft, y, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += 20;
    }
    const QFont typeFont = fontOf(12, QFont::Normal);
    p->setFont(typeFont);
    p->setPen(AppTheme::brandCyan);
    // A fixed place, so types line up across a row whether the name took one line or two: two
    // lines end at w + 48, and this runs from w + 50 to w + 68, inside the text height of 76.
    p->drawText(QRect(textLeft, tile.top() + w + 50, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(typeFont).elidedText(index.data(MaterialGridModel::AssetTypeRole).toString(),
                                                  Qt::ElideRight, textWidth));
    p->restore();
}

MaterialGridView::MaterialGridView(QWidget* parent)
    : QListView(parent)
    , m_delegate(new MaterialTileDelegate(this)) {
    setItemDelegate(m_delegate);
    setUpTileGrid(this, 0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // The fixed vertical policy holds the list at its sizeHint(), so a change of rows or tile size
    // has to call updateGeometry().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(u"素材库"_s);
    AppTheme::applyRole(this, AppTheme::Role::PlainList);
    viewport()->setAutoFillBackground(false);
    // Each grid cell carries the gap at its right and bottom; the last column's and row's gaps lie outside
    // the list, so the tiles span exactly the width the page gives.
    setViewportMargins(0, 0, -MaterialRules::kTileGap, -MaterialRules::kTileGap);
}

void MaterialGridView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (model) {
        // The height depends on the number of rows, not on their content, so dataChanged is left
        // out.
        for (auto rowsCame : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, rowsCame, this, [this] { updateGeometry(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
    }
    updateGeometry();
}

void MaterialGridView::setColumns(int columns) {
    // At least 1, because relayout() and sizeHint() divide by it.
    columns = qMax(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    relayout();
}

void MaterialGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // relayout() can change the list's height; reacting to width alone keeps that from calling it
    // again.
    if (event->size().width() != event->oldSize().width())
        relayout();
}

void MaterialGridView::relayout() {
    const int width = this->width();
    const int tile = MaterialRules::tileWidthFor(width, m_columns);
    m_delegate->setTileWidth(tile);
    // Each cell as wide as its share of the row plus its gap, so rounding never pushes a tile to the next
    // row.
    const int cell = (width + MaterialRules::kTileGap) / m_columns;
    setGridSize(QSize(cell, tile + MaterialTileDelegate::kTextHeight + MaterialRules::kTileGap));
    updateGeometry();
    viewport()->update();
}

QSize MaterialGridView::sizeHint() const {
    const int count = model() ? model()->rowCount() : 0;
    // Rounds up: 9 tiles in 4 columns make (9 + 3) / 4 = 3 rows. With tiles of 248 that is 3 * 340
    // - 16 = 1004, the last gap taken off; an empty list is 0 high, not -16.
    const int rows = (count + m_columns - 1) / m_columns;
    const int rowHeight = m_delegate->tileWidth() + MaterialTileDelegate::kTextHeight;
    return {480, rows == 0 ? 0 : rows * (rowHeight + MaterialRules::kTileGap) - MaterialRules::kTileGap};
}
