/*
 * Turns studio products into rows of ready display text for the product list. setProducts() builds
 * the full set of rows through rowOf() and passes it to the base class, which works out the
 * changes. Fallbacks for a missing name or category are settled in rowOf(), so data() has little
 * more to do than pick the field a role asks for.
 */
#include "features/projects/presentation/models/ProductListModel.h"

#include "features/studio/domain/StudioModels.h"

using namespace Qt::StringLiterals;

ProductListModel::ProductListModel(QObject* parent)
    : RowListModel<ProductRow>(parent) {}

ProductListModel::Row ProductListModel::rowOf(const StudioProject& product) {
    Row row;
    row.id = product.id;
    row.name = product.name.isEmpty() ? product.productName.value_or(QString()) : product.name;
    row.category = product.category && !product.category->isEmpty() ? *product.category : u"未分类"_s;
    // The first letter or digit: a listing that opens with "【" or an emoji still shows a real initial.
    row.initial.clear();
    // Walks whole code points, not UTF-16 units. For "😀abc" the first pass joins both surrogates
    // into one value, finds no letter and skips the second half; the next pass finds "a" and
    // stores "A". A name without any letter or digit leaves the initial empty.
    for (qsizetype i = 0; i < row.name.size(); ++i) {
        const char32_t c = row.name.at(i).isHighSurrogate() && i + 1 < row.name.size()
                               ? QChar::surrogateToUcs4(row.name.at(i), row.name.at(i + 1))
                               : char32_t(row.name.at(i).unicode());
        if (QChar::isLetterOrNumber(c)) {
            row.initial = QString::fromUcs4(&c, 1).toUpper();
            break;
        }
        if (c > 0xFFFF)
            ++i;
    }
    return row;
}

void ProductListModel::setProducts(const QList<StudioProject>& products) {
    QList<Row> next;
    next.reserve(products.size());
    for (const auto& product : products)
        next.append(rowOf(product));
    replaceRows(std::move(next));
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes and any with a parent, so row() below gets an existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = this->row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case IdRole:
        return row.id;
    case CategoryRole:
        return row.category;
    case InitialRole:
        return row.initial;
    case Qt::AccessibleTextRole:
        return QString(row.name + u"，"_s + row.category);
    case Qt::AccessibleDescriptionRole:
        // The row itself opens nothing; its three jumps are picked with Left/Right and opened with Enter.
        return u"可打开：商品图、文案、海报。左右方向键选择，回车打开。"_s;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProductListModel::roleNames() const {
    // Starts from the base names, so the standard roles keep theirs.
    auto names = QAbstractListModel::roleNames();
    names.insert(IdRole, "productId");
    names.insert(NameRole, "name");
    names.insert(CategoryRole, "category");
    names.insert(InitialRole, "initial");
    return names;
}
