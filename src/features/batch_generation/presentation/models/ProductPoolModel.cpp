/*
 * Builds the rows of the product pool and serves them to a view by role. Each setProducts() call
 * builds the full list from the products and the ticked ids and passes it to replaceRows(). The
 * class adds no setData() of its own, so a changed tick arrives through setProducts().
 */
#include "features/batch_generation/presentation/models/ProductPoolModel.h"

#include "features/studio/domain/StudioModels.h"

#include <QSet>

using namespace Qt::StringLiterals;

ProductPoolRow ProductPoolRow::of(const StudioProject& product, bool ticked) {
    ProductPoolRow row;
    row.id = product.id;
    const QString productName = product.productName.value_or(QString());
    // An absent or empty product name falls back to the project's own name.
    row.title = productName.isEmpty() ? product.name : productName;
    const QString category = product.category.value_or(QString());
    // Only whether selling points are filled in is read, as in sameShown() of the page state;
    // showing their text here would need that comparison widened too.
    row.subtitle = (category.isEmpty() ? u"未分类"_s : category) + u" · "_s +
                   (product.sellingPoints.value_or(QString()).isEmpty() ? u"未填写卖点"_s : u"已填写卖点"_s);
    row.ticked = ticked;
    return row;
}

ProductPoolModel::ProductPoolModel(QObject* parent)
    : RowListModel<ProductPoolRow>(parent) {}

void ProductPoolModel::setProducts(const QList<StudioProject>& products, const QStringList& ticked) {
    // A set spares scanning the ticked list once for each product.
    const QSet<QString> tickedIds(ticked.begin(), ticked.end());
    QList<ProductPoolRow> next;
    next.reserve(products.size());
    for (const auto& product : products)
        next.append(ProductPoolRow::of(product, tickedIds.contains(product.id)));
    replaceRows(std::move(next));
}

QVariant ProductPoolModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ProductPoolRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.title;
    case IdRole:
        return r.id;
    case SubtitleRole:
        return r.subtitle;
    case Qt::CheckStateRole:
        return r.ticked ? Qt::Checked : Qt::Unchecked;
    case Qt::AccessibleTextRole:
        return QString(r.title + u"，"_s + r.subtitle + (r.ticked ? u"，已选"_s : u"，未选"_s));
    default:
        return {};
    }
}

Qt::ItemFlags ProductPoolModel::flags(const QModelIndex& index) const {
    // Adds to the base flags instead of replacing them, so rows keep their usual behaviour and
    // also count as checkable.
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}
