/*
 * Holds the cards of one result group and loads their pictures only when a view asks for a row's
 * image state. That question starts a request on a zero timer, loadImage awaits the shared image
 * cache, and imageArrived stores the answer and announces the row. Pictures sit in a hash keyed by
 * asset id, apart from the rows, so replacing the rows keeps them. The address and ticket in each
 * entry decide whether an answer still counts.
 */
#include "features/product_images/presentation/models/ResultAssetModel.h"

#include "core/logging/GuardedZone.h"
#include "features/product_images/domain/ProductImageSettings.h"
#include "shared/kit/NetworkImage.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

ResultAssetModel::ResultAssetModel(Resolver resolver, QObject* parent)
    : RowListModel<ResultAssetRow>(parent)
    , m_resolver(std::move(resolver)) {}

// Rebuilds the whole row list in the given order and hands it to replaceRows. allBusy marks each
// row busy whatever busyIds holds; the page passes it while a batch is being saved.
void ResultAssetModel::setAssets(const QList<StudioAsset>& assets, const QSet<QString>& busyIds, bool allBusy,
                                 const QStringList& tickedIds) {
    QList<ResultAssetRow> next;
    next.reserve(assets.size());
    QSet<QString> kept;
    for (const auto& asset : assets) {
        next.append({asset.id, asset, allBusy || busyIds.contains(asset.id), tickedIds.contains(asset.id)});
        kept.insert(asset.id);
    }
    // Keep the thumbnails of the images still shown; forget the rest. A row whose image changed address
    // fetches it again when next painted.
    for (auto it = m_images.begin(); it != m_images.end();)
        it = kept.contains(it.key()) ? std::next(it) : m_images.erase(it);
    replaceRows(std::move(next));
}

void ResultAssetModel::setImageSize(QSize size) {
    if (size == m_imageSize || size.isEmpty())
        return;
    m_imageSize = size;
    // Fetched again at the new size when next painted; the rows are told so that the ones in view repaint
    // (and ask) at once, and fetches still running for the old size no longer count.
    for (auto& image : m_images)
        image.state = ImageState::none;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ImageRole, ImageStateRole});
}

QString ResultAssetModel::imageAddress(const StudioAsset& asset) const {
    const QString first = m_resolver(m_preferThumbnail ? asset.thumbnailUrl : asset.publicUrl);
    return first.isEmpty() ? m_resolver(m_preferThumbnail ? asset.publicUrl : asset.thumbnailUrl) : first;
}

QVariant ResultAssetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const StudioAsset& asset = row(index.row()).asset;
    switch (role) {
    case AssetRole:
        // This role yields the row number, not the asset; assetAt turns the number into the asset.
        return QVariant::fromValue(index.row());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return ProductImageRules::displayAssetTitle(
            m_titleFromFileName ? asset.fileName : asset.creativeRole.value_or(asset.fileName));
    case TickedRole:
        return row(index.row()).ticked;
    case BusyRole:
        return row(index.row()).busy;
    case ImageRole: {
        const auto it = m_images.constFind(asset.id);
        // Reading the pixmap starts nothing. Only ImageStateRole asks for a fetch, so a painter
        // has to read that role too.
        return it == m_images.constEnd() ? QPixmap() : it->pixmap;
    }
    case ImageStateRole: {
        const auto it = m_images.constFind(asset.id);
        // A failed entry whose address is unchanged is answered as failed, so repaints do not
        // retry it. setImageSize resets the state and so allows another try.
        if (it == m_images.constEnd() || it->state == ImageState::none ||
            it->address != imageAddress(asset)) {
            requestImage(index.row());
            // requestImage may insert into the hash, which can invalidate the earlier iterator, so
            // the entry is looked up again.
            const auto again = m_images.constFind(asset.id);
            return int(again == m_images.constEnd() ? ImageState::none : again->state);
        }
        return int(it->state);
    }
    default:
        return {};
    }
}

void ResultAssetModel::requestImage(int row) const {
    const StudioAsset& asset = this->row(row).asset;
    Image& image = m_images[asset.id];
    image.address = imageAddress(asset);
    if (image.address.isEmpty()) {
        image.state = ImageState::failed;
        image.pixmap = {};
        return;
    }
    // A thumbnail of the previous size stays on screen until the new one arrives.
    image.state = image.pixmap.isNull() ? ImageState::loading : ImageState::ready;
    image.ticket = ++m_ticket;
    auto* self = const_cast<ResultAssetModel*>(this);
    // Started from a paint: the fetch begins on the next turn of the loop, outside the paint.
    QTimer::singleShot(
        0, self, [self, id = asset.id, address = image.address, size = m_imageSize, ticket = image.ticket] {
            GuardedZone::runDetached(self->loadImage(id, address, size, ticket));
        });
}

QCoro::Task<void> ResultAssetModel::loadImage(QString assetId, QString address, QSize size, quint64 ticket) {
    // The model can be destroyed while the fetch is awaited, so it is reached through a guarded
    // pointer afterwards.
    const QPointer<ResultAssetModel> self(this);
    QImage loaded;
    bool failed = false;
    try {
        auto task = ImageCache::shared().image(QUrl(address), size, true);
        loaded = co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    if (self)
        imageArrived(assetId, address, loaded, failed || loaded.isNull(), ticket);
}

void ResultAssetModel::imageArrived(const QString& assetId, QString address, const QImage& image, bool failed,
                                    quint64 ticket) {
    const auto it = m_images.find(assetId);
    // If ticket 7 is still running when a repaint asks again as ticket 8, the answer to 7 is
    // dropped here. An asset no longer kept has no entry, and its answer is dropped as well.
    if (it == m_images.end() || it->address != address || it->ticket != ticket)
        return;
    it->state = failed ? ImageState::failed : ImageState::ready;
    it->pixmap = failed ? QPixmap() : QPixmap::fromImage(image);
    const int at = indexOf(assetId);
    if (at >= 0)
        Q_EMIT dataChanged(index(at), index(at), {ImageRole, ImageStateRole});
}
