#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vornalux::service {

class Clock;
class Database;

struct Product {
    QString id;
    QString accountId;
    QString name;
    QString category;
    QString platform;
    QString status;
    QString sellingPoints;
    QString brand;
    QString targetAudience;
    QString usageScenario;
    QString promotion;
    std::optional<double> price;
    QJsonObject rawData;
    QString coverAssetId;
    qint64 createdAtMs = 0;
    qint64 updatedAtMs = 0;

    // The product as the client reads it: top-level keys plus the same fields under "product".
    QJsonObject toJson() const;
};

// What the selling-point suggestions are built from.
struct ProductDraft {
    QString name;
    QString category;
    QString brand;
    QString materialOrIngredient;
    QString targetAudience;
    QString usageScenario;
    QString productStory;
};

class Products {
public:
    Products(Database& database, const Clock& clock);

    QList<Product> list(const QString& accountId);
    // Validates and stores a product from a create request body; throws 400 ApiErrors.
    Product create(const QString& accountId, const QJsonObject& body);
    // Absent when the product does not exist or belongs to another account.
    std::optional<Product> find(const QString& accountId, const QString& productId);
    // Marks the product as recently worked on (the dashboard lists products by this).
    void touch(const QString& accountId, const QString& productId);
    void setCoverAsset(const QString& accountId, const QString& productId, const QString& assetId);
    qint64 count(const QString& accountId);

    static QStringList suggestSellingPoints(const ProductDraft& draft, int count);

private:
    Database& m_database;
    const Clock& m_clock;
};

} // namespace vornalux::service
