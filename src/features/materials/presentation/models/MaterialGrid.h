#pragma once

#include "shared/kit/RowListModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>

#include <functional>

struct StudioAsset;

struct MaterialTileRow {
    QString id;
    QString fileName;
    QString assetType;
    QUrl imageUrl;
    bool operator==(const MaterialTileRow&) const = default;
};

// The library as a list model: one tile per material, with its picture's absolute address and, once the
// shared image cache has it at the tile's size, the picture itself.
class MaterialGridModel : public RowListModel<MaterialTileRow> {
    Q_OBJECT
public:
    enum Role { FileNameRole = Qt::UserRole + 1, AssetTypeRole, ImageUrlRole };
    enum class Picture { loading, ready, failed };

    using Resolve = std::function<QString(const std::optional<QString>&)>;

    explicit MaterialGridModel(Resolve resolve, QObject* parent = nullptr);

    void setMaterials(const QList<StudioAsset>& materials);

    // The picture of a row at `size` (device pixels), cropped to fill; asks the shared cache for it the
    // first time, and tells the view by dataChanged when it arrives.
    QImage picture(int row, QSize size, Picture* state) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    using Row = MaterialTileRow;
    void fetch(const QUrl& url, QSize size) const;

    Resolve m_resolve;
    mutable QSet<QString> m_requested;
    mutable QSet<QUrl> m_failed;
};

// One tile: a square picture cropped to fill, the file name on up to two lines, the asset type.
class MaterialTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kTextHeight = 76;

    explicit MaterialTileDelegate(QObject* parent = nullptr);
    void setTileWidth(int width) { m_tileWidth = width; }
    int tileWidth() const { return m_tileWidth; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_tileWidth = 200;
};

// The tiles in rows, as tall as its rows: the page scrolls, not the grid. The number of tiles per row is
// set by the page from its own width.
class MaterialGridView : public QListView {
    Q_OBJECT
public:
    explicit MaterialGridView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void setColumns(int columns);
    int columns() const { return m_columns; }
    int tileWidth() const { return m_delegate->tileWidth(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    MaterialTileDelegate* m_delegate;
    int m_columns = 1;
};
