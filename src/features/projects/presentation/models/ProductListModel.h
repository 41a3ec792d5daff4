#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

struct StudioProject;

// The catalogue as a list model: one row per product, in the order the service gives.
//
// This is the shape every list of the client follows: a model that owns plain rows, a delegate that paints
// one row (ProductRowDelegate), and a QListView that keeps rows virtual. A reload goes through one setter
// that compares the new rows with the shown ones and tells the view only what changed, so a poll that
// touches one product repaints one row and keeps selection and scroll position where they were.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        CategoryRole, // "未分类" when the product has none
        InitialRole,  // the first letter or digit of the name, drawn on the tile
    };

    struct Row {
        QString id;
        QString name;
        QString category;
        QString initial;
        bool operator==(const Row&) const = default;
    };

    explicit ProductListModel(QObject* parent = nullptr);

    static Row rowOf(const StudioProject& product);

    // Changed rows become dataChanged, new and gone products become row insertions and removals as long
    // as the products that stay keep their order; only a reordering resets the model.
    void setProducts(const QList<StudioProject>& products);
    const Row& row(int index) const { return m_rows.at(index); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void updateChangedRows(QList<Row>& next);

    QList<Row> m_rows;
};
