#pragma once

#include "features/studio/domain/StudioModels.h"

#include <QListView>
#include <QStyledItemDelegate>

class ResultAssetModel;

// One image material as a tile: the picture in a rounded square (or "暂无图片"), its name and a "选用" check
// box. Painted, so a library of a few hundred images costs its rows, not a few hundred widgets.
class ImageMaterialDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kWidth = 132;
    static constexpr int kGap = 12;
    static constexpr int kPadding = 6;
    static constexpr int kPicture = 118;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize tileSize() const;
    // The check box's rectangle within a tile at `tile`.
    QRect tickRect(const QRect& tile) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The image materials of the library as a wrapping grid as tall as its rows (the page scrolls, not the
// grid). A click on the check box, or Space, ticks a tile; a click elsewhere, or Enter, opens it large. A
// library that changes by one image changes one tile.
class MaterialTileView : public QListView {
    Q_OBJECT
public:
    explicit MaterialTileView(QWidget* parent = nullptr);

    void setTileModel(ResultAssetModel* model);
    ResultAssetModel* tileModel() const { return m_model; }
    // The check box of a tile in viewport coordinates, for tests.
    QRect tickRect(int row) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {ImageMaterialDelegate::kWidth, 0}; }

Q_SIGNALS:
    void tickToggled(const QString& assetId, bool ticked);
    void previewRequested(const StudioAsset& asset);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void followRows();
    void toggle(const QModelIndex& index);

    ResultAssetModel* m_model = nullptr;
    ImageMaterialDelegate* m_delegate;
};
