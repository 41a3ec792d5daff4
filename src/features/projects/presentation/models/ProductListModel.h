#pragma once

#include "shared/kit/RowListModel.h"

#include <QList>
#include <QString>

struct StudioProject;

struct ProductRow {
    QString id;
    QString name;
    QString category;
    QString initial;
    bool operator==(const ProductRow&) const = default;
};

// The catalogue as a list model: one row per product, in the order the service gives.
//
// This is the shape every list of the client follows: a model that owns plain rows, a delegate that paints
// one row (ProductRowDelegate), and a QListView that keeps rows virtual. A reload goes through the kit's
// diff by id, which tells the view only what changed, so a poll that touches one product repaints one row
// and keeps selection and scroll position where they were.
class ProductListModel : public RowListModel<ProductRow> {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        CategoryRole, // "未分类" when the product has none
        InitialRole,  // the first letter or digit of the name, drawn on the tile
    };

    using Row = ProductRow;

    explicit ProductListModel(QObject* parent = nullptr);

    static Row rowOf(const StudioProject& product);

    void setProducts(const QList<StudioProject>& products);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};
