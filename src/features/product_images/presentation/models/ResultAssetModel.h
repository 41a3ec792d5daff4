#pragma once

#include "features/studio/domain/StudioModels.h"
#include "shared/kit/RowListModel.h"

#include <QAbstractListModel>
#include <QCoroFwd>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <functional>
#include <optional>

// One card of a result group: the image and whether an action runs on it.
struct ResultAssetRow {
    QString id;
    StudioAsset asset;
    bool busy = false;
    // Material tiles: ticked to be composed into the next run.
    bool ticked = false;

    bool operator==(const ResultAssetRow&) const = default;
};

// The generated images of one result group, on the kit's row list: a poll that brings the same images
// changes nothing here; one that replaces, adds or marks an image changes those rows alone. Thumbnails are
// fetched for the rows that are painted, decoded off the UI thread at the size the card shows them, and
// announced row by row.
class ResultAssetModel : public RowListModel<ResultAssetRow> {
    Q_OBJECT
public:
    enum Role {
        AssetRole = Qt::UserRole + 1,
        TitleRole,
        BusyRole,
        ImageRole,      // QPixmap, null until loaded
        ImageStateRole, // ImageState
        TickedRole,
    };
    enum class ImageState { none, loading, ready, failed };

    using Resolver = std::function<QString(const std::optional<QString>&)>;

    explicit ResultAssetModel(Resolver resolver, QObject* parent = nullptr);

    void setAssets(const QList<StudioAsset>& assets, const QSet<QString>& busyIds, bool allBusy,
                   const QStringList& tickedIds = {});
    const StudioAsset& assetAt(int row) const { return this->row(row).asset; }
    // The title a card shows: the creative role, else the file name (material tiles: the file name).
    void setTitleFromFileName(bool fileName) { m_titleFromFileName = fileName; }
    // Which address a card's picture comes from first: the thumbnail (material tiles) or the full image.
    void setPreferThumbnail(bool thumbnail) { m_preferThumbnail = thumbnail; }
    // The device-pixel size thumbnails are decoded at; images of another size are fetched again.
    void setImageSize(QSize size);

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
    bool m_titleFromFileName = false;
    bool m_preferThumbnail = false;
    QSize m_imageSize{220, 293};
    mutable quint64 m_ticket = 0;
    mutable QHash<QString, Image> m_images;
};
