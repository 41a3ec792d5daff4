#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The fixed two-level category table offered when a product is created.
struct ProductCategory {
    QString name;
    QStringList subCategories;
};

const QList<ProductCategory>& productCategories();
// The sub-categories of a first-level category; empty for an unknown or absent one.
QStringList subCategoriesOf(const std::optional<QString>& primary);
// "first / second" once both levels are chosen, otherwise empty.
QString categoryText(const std::optional<QString>& primary, const std::optional<QString>& secondary);

// One kind of brand extra information: its raw-data key, label, input hint and quick options.
struct ProductExtraField {
    QString key;
    QString label;
    QString hint;
    QStringList quickOptions;
};

const QList<ProductExtraField>& productExtraFields();

namespace ProductLimits {
inline constexpr int maxSellingPoints = 6;
inline constexpr int sellingPointLength = 80;
inline constexpr int maxExtraEntries = 6;
inline constexpr int extraEntryLength = 120;
inline constexpr int suggestionCost = 3;
} // namespace ProductLimits

// A short list of unique texts with a cap, as both editors keep them.
namespace EntryList {

enum class AddResult { Added, Ignored, Full };

// Trims the text; blank and already present texts are ignored, a full list refuses.
AddResult add(QStringList& list, const QString& text, int limit);
// Replaces the entry, then keeps the first occurrence of each text and at most `limit` entries. A blank
// text or an index outside the list changes nothing; returns whether anything was replaced.
bool replace(QStringList& list, qsizetype index, const QString& text, int limit);
// Appends what the list lacks, in the given order, up to the limit.
void merge(QStringList& list, const QStringList& additions, int limit);

} // namespace EntryList

// The selling points as the service takes them: one text joined with the ideographic comma.
QString joinSellingPoints(const QStringList& points);
