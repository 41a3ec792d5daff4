#pragma once

#include "features/studio/domain/StudioModels.h"

#include <QAbstractListModel>
#include <QCoroFwd>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QSize>

#include <functional>
#include <optional>

// The generated images of one result group. A poll that brings the same images changes nothing here; one
// that marks an image busy changes that row alone. Thumbnails are fetched for the rows that are painted,
// decoded off the UI thread at the size the card shows them, and announced row by row.
class ResultAssetModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        AssetRole = Qt::UserRole + 1,
        TitleRole,
        BusyRole,
        ImageRole,      // QPixmap, null until loaded
        ImageStateRole, // ImageState
    };
    enum class ImageState { none, loading, ready, failed };

    using Resolver = std::function<QString(const std::optional<QString>&)>;

    explicit ResultAssetModel(Resolver resolver, QObject* parent = nullptr);

    // Resets only when the images or their order changed; otherwise signals the rows whose busy flag moved.
    void setAssets(const QList<StudioAsset>& assets, const QSet<QString>& busyIds, bool allBusy);
    const QList<StudioAsset>& assets() const { return m_assets; }
    // The device-pixel size thumbnails are decoded at; images of another size are fetched again.
    void setImageSize(QSize size);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The address a card shows: the full image, else its thumbnail; empty when there is none.
    QString imageAddress(const StudioAsset& asset) const;

private:
    struct Image {
        QPixmap pixmap;
        ImageState state = ImageState::none;
        QString address;
        // Which request the entry waits for; answers to older ones are dropped.
        quint64 ticket = 0;
    };
    void requestImage(int row) const;
    QCoro::Task<void> loadImage(QString assetId, QString address, QSize size, quint64 ticket);
    void imageArrived(const QString& assetId, QString address, const QImage& image, bool failed,
                      quint64 ticket);

    Resolver m_resolver;
    QList<StudioAsset> m_assets;
    QList<bool> m_busy;
    QSize m_imageSize{220, 293};
    mutable quint64 m_ticket = 0;
    mutable QHash<QString, Image> m_images;
};
