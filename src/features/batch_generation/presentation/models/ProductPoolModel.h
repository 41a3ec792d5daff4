#pragma once

#include "shared/kit/RowListModel.h"

#include <QString>
#include <QStringList>

struct StudioProject;

// One product of the pool: its tick, its name and the line under it (category and selling points).
struct ProductPoolRow {
    QString id;
    QString title;
    QString subtitle;
    bool ticked = false;
    bool operator==(const ProductPoolRow&) const = default;

    static ProductPoolRow of(const StudioProject& product, bool ticked);
};

class ProductPoolModel : public RowListModel<ProductPoolRow> {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole };

    explicit ProductPoolModel(QObject* parent = nullptr);

    void setProducts(const QList<StudioProject>& products, const QStringList& ticked);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
