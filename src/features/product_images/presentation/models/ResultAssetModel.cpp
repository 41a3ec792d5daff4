/*
 * Serves a flat list of image assets to a view and fetches their thumbnails only when asked.
 * Reading ImageStateRole for a row without an image starts requestImage, which goes through
 * loadImage to imageArrived, and the dataChanged sent there makes the view read the row again. The
 * cache m_images is keyed by asset id, not by row, so pictures survive a changed list. Each entry
 * holds the ticket of its latest fetch, and a result carrying an older one is dropped.
 */
#include "features/product_images/presentation/models/ResultAssetModel.h"

#include "core/logging/GuardedZone.h"
#include "features/product_images/domain/ProductImageSettings.h"
#include "shared/kit/NetworkImage.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

ResultAssetModel::ResultAssetModel(Resolver resolver, QObject* parent)
    : QAbstractListModel(parent)
    , m_resolver(std::move(resolver)) {}

void ResultAssetModel::setAssets(const QList<StudioAsset>& assets, const QSet<QString>& busyIds,
                                 bool allBusy) {
    // Worked out before the comparison, because both paths below need it: a reset stores it whole,
    // an unchanged list compares it row by row.
    QList<bool> busy;
    busy.reserve(assets.size());
    for (const auto& asset : assets)
        busy.append(allBusy || busyIds.contains(asset.id));
    // Only a changed list resets the model, since a reset costs the view its selection and current
    // item.
    if (assets != m_assets) {
        beginResetModel();
        m_assets = assets;
        m_busy = busy;
        // Keep the thumbnails of the images still shown; forget the rest.
        QSet<QString> kept;
        for (const auto& asset : assets)
            kept.insert(asset.id);
        for (auto it = m_images.begin(); it != m_images.end();)
            it = kept.contains(it.key()) ? std::next(it) : m_images.erase(it);
        endResetModel();
        return;
    }
    // The lists are equal here, so busy and m_busy have the same length. Going from no, no, yes to
    // no, yes, yes notifies row 1 alone.
    for (qsizetype row = 0; row < busy.size(); ++row) {
        if (busy[row] == m_busy[row])
            continue;
        m_busy[row] = busy[row];
        const QModelIndex at = index(int(row));
        Q_EMIT dataChanged(at, at, {BusyRole});
    }
}

void ResultAssetModel::setImageSize(QSize size) {
    if (size == m_imageSize || size.isEmpty())
        return;
    m_imageSize = size;
    // Fetched again at the new size when next painted; the rows are told so that the ones in view repaint
    // (and ask) at once, and fetches still running for the old size no longer count.
    for (auto& image : m_images)
        image.state = ImageState::none;
    if (!m_assets.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_assets.size()) - 1), {ImageRole, ImageStateRole});
}

int ResultAssetModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_assets.size());
}

// Prefers the public address and uses the thumbnail only when that resolves to nothing.
QString ResultAssetModel::imageAddress(const StudioAsset& asset) const {
    const QString full = m_resolver(asset.publicUrl);
    return full.isEmpty() ? m_resolver(asset.thumbnailUrl) : full;
}

QVariant ResultAssetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_assets.size())
        return {};
    const StudioAsset& asset = m_assets[index.row()];
    switch (role) {
    case AssetRole:
        // Yields the row number, not the asset itself.
        return QVariant::fromValue(index.row());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return ProductImageRules::displayAssetTitle(asset.creativeRole.value_or(asset.fileName));
    case BusyRole:
        return m_busy.value(index.row());
    case ImageRole: {
        const auto it = m_images.constFind(asset.id);
        return it == m_images.constEnd() ? QPixmap() : it->pixmap;
    }
    // The role that triggers loading; ImageRole merely reads the cache, so a delegate that never
    // asks for the state gets no pictures.
    case ImageStateRole: {
        const auto it = m_images.constFind(asset.id);
        if (it == m_images.constEnd() || it->state == ImageState::none) {
            requestImage(index.row());
            // Looked up afresh because requestImage may insert into m_images, which can invalidate
            // the earlier iterator.
            const auto again = m_images.constFind(asset.id);
            return int(again == m_images.constEnd() ? ImageState::none : again->state);
        }
        return int(it->state);
    }
    default:
        return {};
    }
}

// Moves the state away from none, so repeated paints do not start a second fetch. A failed entry
// is not retried until setImageSize resets it or its asset leaves the list for a while.
void ResultAssetModel::requestImage(int row) const {
    const StudioAsset& asset = m_assets[row];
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
    // data() is const, but the timer needs a mutable context object. With the model as context,
    // the callback is dropped if the model is destroyed first.
    auto* self = const_cast<ResultAssetModel*>(this);
    // Started from a paint: the fetch begins on the next turn of the loop, outside the paint.
    QTimer::singleShot(
        0, self, [self, id = asset.id, address = image.address, size = m_imageSize, ticket = image.ticket] {
            GuardedZone::runDetached(self->loadImage(id, address, size, ticket));
        });
}

// Takes its arguments by value: the coroutine outlives the timer callback that supplied them.
QCoro::Task<void> ResultAssetModel::loadImage(QString assetId, QString address, QSize size, quint64 ticket) {
    const QPointer<ResultAssetModel> self(this);
    QImage loaded;
    bool failed = false;
    try {
        auto task = ImageCache::shared().image(QUrl(address), size, true);
        loaded = co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    // The model may be gone after the wait, so members are touched only if self is still set. A
    // null image counts as a failure even without an exception.
    if (self)
        imageArrived(assetId, address, loaded, failed || loaded.isNull(), ticket);
}

void ResultAssetModel::imageArrived(const QString& assetId, QString address, const QImage& image, bool failed,
                                    quint64 ticket) {
    const auto it = m_images.find(assetId);
    // Drops results for assets no longer listed or since requested again: after a size change,
    // ticket 7 is ignored once 8 has been issued.
    if (it == m_images.end() || it->address != address || it->ticket != ticket)
        return;
    it->state = failed ? ImageState::failed : ImageState::ready;
    it->pixmap = failed ? QPixmap() : QPixmap::fromImage(image);
    // Rows are searched now rather than remembered from the request, because the list may have
    // been reordered during the fetch.
    for (qsizetype row = 0; row < m_assets.size(); ++row) {
        if (m_assets[row].id == assetId) {
            const QModelIndex at = index(int(row));
            Q_EMIT dataChanged(at, at, {ImageRole, ImageStateRole});
        }
    }
}
