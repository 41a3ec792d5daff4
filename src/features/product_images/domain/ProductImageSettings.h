#pragma once

// The rules of the product images workbench that need no service and no widget: the image types and their
// limits, the product facts a generation may use, the image texts, the settings remembered per product, and
// the derived values the workbench shows (time estimate, result groups, image material library).

#include "features/studio/domain/StudioModels.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Images wanted per image type, in the order of imageTypes(). The same shape as StudioImageTypeCounts.
using ImageTypeCounts = QList<QPair<QString, int>>;

namespace ProductImageRules {

inline constexpr int maxPerType = 12;
inline constexpr int maxPerRun = 20;
inline constexpr int pointsPerImage = 9;
inline constexpr int maxTextMaterials = 8;
inline constexpr int maxVisualMaterials = 3;
inline constexpr int maxSellingPoints = 4;

struct ImageType {
    QString key;
    int defaultCount = 0;
    int secondsPerImage = 55;
};
// The eight image types in their fixed order.
const QList<ImageType>& imageTypes();
// 55 for a type outside the table.
int secondsPerImage(const QString& type);

ImageTypeCounts defaultCounts();
int countOf(const ImageTypeCounts& counts, const QString& type);
// Sets the type's count, keeping its place; a type not yet present goes to the end.
void setCount(ImageTypeCounts& counts, const QString& type, int count);
int totalOf(const ImageTypeCounts& counts);
// The counts a creative package starts from: the defaults plus the package's own ("COVER" for an unknown
// package).
ImageTypeCounts countsForPackage(const QString& package);
// What a run asks for: {"DETAIL_STORY": 1} for "DETAIL_SET", whatever the map holds; otherwise the map.
ImageTypeCounts effectiveCounts(const QString& package, const ImageTypeCounts& counts);

// "待选择图片", "约 1 分钟" or "约 1–2 分钟".
QString estimatedTimeLabel(const ImageTypeCounts& effective);

struct ContextField {
    QString key;
    QString label;
};
// The product facts a generation may use, in display order.
const QList<ContextField>& contextFields();
// Whether a fact counts as given: a list when any element is non-blank, a value when its text is.
bool hasContextValue(const QJsonValue& value);
// The fact's value on the product: the product's own fields or its extra information.
QJsonValue contextValue(const StudioProject& product, const QString& key);
// The keys the product has a value for, in table order; empty without a product.
QStringList availableContextFields(const std::optional<StudioProject>& product);
// Only the keys of the table, in the given order.
QStringList sanitizeContextFields(const QStringList& keys);

// The selling points text cut at line breaks, commas and semicolons (ASCII and full width), trimmed, blank
// pieces dropped, at most four.
QStringList sellingPointBriefs(const QString& text);

// A file name without its extension, unless the only "." starts the name.
QString displayAssetTitle(const QString& fileName);

// Result images grouped for display: groups by rank (main images, detail visuals, others, anything else),
// images within a group by their detail sequence, else creative order.
struct AssetGroup {
    QString name;
    QList<StudioAsset> assets;
};
QList<AssetGroup> creativeAssetGroups(const QList<StudioAsset>& results);
// Image materials that can be composed in: the product's creative materials and the shown results, one per
// id (a result wins), by file name.
QList<StudioAsset> visualMaterialLibrary(const QList<StudioAsset>& materials,
                                         const QList<StudioAsset>& results);
// The workspace's results, else its latest job's.
QList<StudioAsset> visibleResultAssets(const std::optional<StudioImageProject>& workspace);

// Saving generated images. A name from the service only ever becomes one plain file name inside the chosen
// folder: separators and the characters other systems reject are replaced, so it can never climb out.
// "png", "jpg", "jpeg" or "webp" after the last "." (not the first or last character), lower-cased; else
// "png".
QString downloadExtension(const QString& fileName);
// The trimmed name with ".ext" added unless it already ends with it; a stock name when the name is blank.
QString downloadFileName(const QString& fileName, const QString& ext);
// The safe name, numbered ("-2", "-3", …) until it is not in used (compared lower-cased); the name taken is
// added to used.
QString uniqueDownloadFileName(const QString& fileName, QSet<QString>& used);
// folder/name, or folder/stem-k.ext for the first k from 2 at which exists answers false.
QString availableDownloadFile(const QString& folder, const QString& name,
                              const std::function<bool(const QString&)>& exists);

} // namespace ProductImageRules

// One image text put on generated images.
struct TextMaterial {
    QString id;
    QString content;

    // "content" trimmed; "id" trimmed, or "legacy-" and a stable hash of the content when absent.
    static TextMaterial fromJson(const QJsonObject& json);
    TextMaterial copyWith(const QString& newContent) const { return {id, newContent}; }
    bool operator==(const TextMaterial&) const = default;
};

// The workbench settings remembered for one product.
struct ProductImageSettings {
    QString aspectRatio = QStringLiteral("3:4");
    QString platform = QStringLiteral("taobao");
    QString creativePackage = QStringLiteral("COVER");
    QString textMode = QStringLiteral("NONE");
    QList<TextMaterial> textMaterials;
    QStringList selectedTextMaterialIds;
    QStringList selectedVisualMaterialIds;
    std::optional<QString> brandLogoAssetId;
    QString sceneStyle = QStringLiteral("高级棚拍");
    std::optional<QString> sceneTemplateId;
    bool whiteBackgroundMode = false;
    QStringList productContextFields;
    ImageTypeCounts outputCounts = ProductImageRules::defaultCounts();
    QString sellingPointMode = QStringLiteral("AI");
    QStringList sellingPoints;
    bool autoCompleteDetails = true;

    static QString preferenceKey(const QString& productId);
    static QString lastProductKey();

    // Throws JsonReadError for a key of the wrong type; older keys ("image_texts", "text_content",
    // "selected_text_materials") fill in what the newer ones lack.
    static ProductImageSettings fromJson(const QJsonObject& json);
    // The stored text decoded, or none when it is empty, not JSON, not an object or of the wrong shape.
    static std::optional<ProductImageSettings> decode(const QString& text);
    // Compact JSON, keys in their fixed order.
    QByteArray toJson() const;

    bool operator==(const ProductImageSettings&) const = default;
};
