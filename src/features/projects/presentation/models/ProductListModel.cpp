#include "features/projects/presentation/models/ProductListModel.h"

#include "features/studio/domain/StudioModels.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

bool sameIds(const QList<ProductListModel::Row>& a, const QList<ProductListModel::Row>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id)
            return false;
    }
    return true;
}

// Ids of the rows; false when an id appears twice, which no diff by id can follow.
bool collectIds(const QList<ProductListModel::Row>& rows, QSet<QString>& ids) {
    ids.reserve(rows.size());
    for (const auto& row : rows)
        ids.insert(row.id);
    return ids.size() == rows.size();
}

} // namespace

ProductListModel::ProductListModel(QObject* parent)
    : QAbstractListModel(parent) {}

ProductListModel::Row ProductListModel::rowOf(const StudioProject& product) {
    Row row;
    row.id = product.id;
    row.name = product.name.isEmpty() ? product.productName.value_or(QString()) : product.name;
    row.category = product.category && !product.category->isEmpty() ? *product.category : u"未分类"_s;
    // The first letter or digit: a listing that opens with "【" or an emoji still shows a real initial.
    row.initial.clear();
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

    // The common case of a poll: the same products in the same order, a few of them edited.
    if (sameIds(m_rows, next)) {
        updateChangedRows(next);
        return;
    }

    QSet<QString> oldIds;
    QSet<QString> newIds;
    bool diffable = collectIds(m_rows, oldIds) && collectIds(next, newIds);
    if (diffable) {
        // Insertions and removals alone can only bridge the two lists when the products on both keep
        // their relative order.
        qsizetype o = 0;
        qsizetype n = 0;
        while (diffable) {
            while (o < m_rows.size() && !newIds.contains(m_rows[o].id))
                ++o;
            while (n < next.size() && !oldIds.contains(next[n].id))
                ++n;
            if (o == m_rows.size() || n == next.size()) {
                diffable = o == m_rows.size() && n == next.size();
                break;
            }
            diffable = m_rows[o++].id == next[n++].id;
        }
    }
    if (!diffable) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return;
    }

    // Gone products, from the back so that the indexes still to come stay valid.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (newIds.contains(m_rows[i].id)) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i >= 0 && !newIds.contains(m_rows[i].id))
            --i;
        beginRemoveRows({}, int(i + 1), int(last));
        m_rows.remove(i + 1, last - i);
        endRemoveRows();
    }
    // New products, from the front: everything before `first` already matches the new list.
    for (qsizetype i = 0; i < next.size();) {
        if (oldIds.contains(next[i].id)) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        while (i < next.size() && !oldIds.contains(next[i].id))
            ++i;
        beginInsertRows({}, int(first), int(i - 1));
        for (qsizetype k = first; k < i; ++k)
            m_rows.insert(k, next[k]);
        endInsertRows();
    }
    updateChangedRows(next);
}

void ProductListModel::updateChangedRows(QList<Row>& next) {
    for (qsizetype i = 0; i < next.size();) {
        if (m_rows[i] == next[i]) {
            ++i;
            continue;
        }
        const qsizetype first = i;
        for (; i < next.size() && !(m_rows[i] == next[i]); ++i)
            m_rows[i] = std::move(next[i]);
        Q_EMIT dataChanged(index(int(first)), index(int(i - 1)));
    }
}

int ProductListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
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
    auto names = QAbstractListModel::roleNames();
    names.insert(IdRole, "productId");
    names.insert(NameRole, "name");
    names.insert(CategoryRole, "category");
    names.insert(InitialRole, "initial");
    return names;
}
