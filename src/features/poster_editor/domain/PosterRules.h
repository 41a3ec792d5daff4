#pragma once

#include "features/studio/domain/StudioModels.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// The rules of the poster workbench that need no service and no screen: poster types and their looks,
// visual directions, how the five texts are filled, the canvas schema a draft carries, reference images and
// the names of files and drafts.
namespace PosterRules {

// The five texts of a poster, in the order the property panel lists them.
enum class Field { Title, Subtitle, SellingPoint, Promotion, CallToAction };
inline constexpr int kFieldCount = 5;
using Texts = std::array<QString, kFieldCount>;

inline QString& at(Texts& texts, Field field) {
    return texts[static_cast<size_t>(field)];
}
inline const QString& at(const Texts& texts, Field field) {
    return texts[static_cast<size_t>(field)];
}

inline constexpr qint64 kPosterCopyCost = 3;
inline constexpr qint64 kAiPosterCost = 9;

// --- poster types ---
// "promotion", "campaign", anything else reads as "new_product".
QString posterTypeOf(const std::optional<StudioPosterTemplate>& posterTemplate);
QString posterTypeDescription(const QString& type);
struct Palette {
    QColor from;
    QColor to;
};
Palette posterTypePalette(const QString& type);
// A glyph name of the workbench's own tile icons: "flame", "megaphone" or "new-badge".
QString posterTypeIcon(const QString& type);
QString defaultPromotion(const QString& type, const std::optional<StudioProject>& product);
QString defaultCallToAction(const QString& type);

// --- visual directions, in the order offered; the first is the default ---
struct VisualDirection {
    QString key;
    QString label;
};
const QList<VisualDirection>& visualDirections();
bool isVisualDirection(const QString& key);
inline const QString kRandomDirection = QStringLiteral("random");

// --- filling the texts ---
struct Prefill {
    Texts texts;
    // Set when the copy plan is a poster plan with a known direction.
    std::optional<QString> visualDirection;
};
Prefill prefillCopy(const std::optional<StudioProject>& product, const std::optional<StudioContent>& copyPlan,
                    const QString& posterType);

// --- the canvas schema kept in a draft ---
QJsonObject canvasSchema(const QJsonObject& templateLayout, const Texts& texts,
                         const QString& visualDirection, const std::optional<QString>& assetId);
struct SchemaContent {
    Texts texts;
    QString visualDirection;
    std::optional<QString> assetId;
};
// Throws JsonReadError when one of the keys it reads holds another JSON type.
SchemaContent readCanvasSchema(const QJsonObject& schema);

// --- assets ---
bool isReferenceImage(const StudioAsset& asset);
QList<StudioAsset> referenceImages(const QList<StudioAsset>& assets);
QList<StudioAsset> generatedPosters(const QList<StudioAsset>& assets);
// A cut-out first, then a white-background image, then an original, else the first.
std::optional<StudioAsset> preferredAsset(const QList<StudioAsset>& referenceImages);

// --- names ---
QString displayName(const StudioProject& product);
QString safeName(const QString& text);
QString fileExtension(const QString& fileName);
QString draftName(const StudioProject& product, const StudioPosterTemplate& posterTemplate);
QString suggestedFileName(const std::optional<StudioProject>& product, const QString& extension);
inline const QStringList kSaveExtensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                         QStringLiteral("webp")};
QString posterCopyKey(const QString& productId, qint64 microsSinceEpoch);
QString aiPosterKey(const QString& draftId, qint64 microsSinceEpoch);

template <class T, class Test>
std::optional<T> firstWhereOrNull(const QList<T>& list, Test test) {
    for (const T& item : list) {
        if (test(item))
            return item;
    }
    return std::nullopt;
}

} // namespace PosterRules
