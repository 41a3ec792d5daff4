#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace render {

// What the writer knows about a product: its catalogue fields and its extra information.
struct ProductFacts {
    QString name;
    QString category;
    QString sellingPoints; // one text, points separated by 、，,；; or new lines
    QString brand;
    QString targetAudience;
    QString usageScenario;
    QString promotion;
    QJsonObject rawData;

    static ProductFacts fromJson(const QJsonObject& product);
    QStringList sellingPointList() const;
};

struct CopyRequest {
    ProductFacts product;
    QString platform;
    QString style;
    QString keywords;
    QString customDirection;
};

// A full copy plan: the thirteen sections keyed as the content model reads them ("title" … "keywords"),
// plus "platform" and "generation_style". Deterministic: equal requests give equal texts.
QJsonObject writeCopyPlan(const CopyRequest& request);

// Poster copy: "title", "hook", "poster_copy", "short_copy" (the call to action), "keywords",
// "generation_style" ending in "海报文案" and "poster_visual_direction".
QJsonObject writePosterCopy(const ProductFacts& product, const QString& posterType,
                            const QString& visualDirection);

// count short selling points drawn from the product's fields, the strongest first; deterministic.
QStringList suggestSellingPoints(const ProductFacts& product, int count);

} // namespace render
