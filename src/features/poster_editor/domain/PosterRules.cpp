/*
 * Turns products, copy plans, templates and assets into the texts, keys, colours and file names a
 * poster needs, using free functions that hold no state beyond constant tables. A template's
 * layout yields the poster type, which in turn picks the default wording, palette and icon.
 * prefillCopy fills the five texts from a copy plan first, then the product, then fixed wording.
 * canvasSchema writes those texts to JSON and readCanvasSchema reads them back, so the two must
 * agree on key names. The asset functions sort images into references and generated posters.
 */
#include "features/poster_editor/domain/PosterRules.h"

#include "core/json/JsonReader.h"
#include "core/storage/SafeFileSave.h"

#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace PosterRules {

namespace {

const QString kPromotion = u"promotion"_s;
const QString kCampaign = u"campaign"_s;
const QString kPosterCopyStyleSuffix = u"海报文案"_s;

// The trimmed text when it has anything but spaces.
std::optional<QString> filled(const std::optional<QString>& text) {
    // Missing and blank text both come back as none, so callers can fall through to their next
    // source with a single test.
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The plan is recognised by the end of its style text: a missing style becomes empty and does not
// match, while trailing spaces are trimmed away first.
bool isPosterCopyPlan(const StudioContent& content) {
    return content.generationStyle.value_or(QString()).trimmed().endsWith(kPosterCopyStyleSuffix);
}

} // namespace

// A missing template, a missing key and a non-string value all give new_product. Other strings
// pass through unchecked, so the functions taking a type need their own fallback.
QString posterTypeOf(const std::optional<StudioPosterTemplate>& posterTemplate) {
    if (!posterTemplate)
        return u"new_product"_s;
    const QJsonValue type = posterTemplate->layout.value("poster_type"_L1);
    return type.isString() ? type.toString() : u"new_product"_s;
}

QString posterTypeDescription(const QString& type) {
    if (type == kPromotion)
        return u"大字活动信息、强对比色彩与抢购气氛。"_s;
    if (type == kCampaign)
        return u"主题场景、品牌故事与清晰行动引导。"_s;
    return u"商品主角化、质感布光与新品发布感。"_s;
}

// Types other than promotion and campaign get the last palette, matching the fallthrough in the
// description and icon functions.
Palette posterTypePalette(const QString& type) {
    if (type == kPromotion)
        return {QColor(0xD7, 0x1D, 0x22), QColor(0xFF, 0xA1, 0x3A)};
    if (type == kCampaign)
        return {QColor(0x17, 0x3F, 0x70), QColor(0x1E, 0x8C, 0x89)};
    return {QColor(0x11, 0x18, 0x27), QColor(0x23, 0x73, 0xA9)};
}

QString posterTypeIcon(const QString& type) {
    if (type == kPromotion)
        return u"flame"_s;
    if (type == kCampaign)
        return u"megaphone"_s;
    return u"new-badge"_s;
}

// Promotions and campaigns show only the product's own offer and stay empty without one, so no
// offer is made up.
QString defaultPromotion(const QString& type, const std::optional<StudioProject>& product) {
    if (type == kPromotion || type == kCampaign)
        return product && product->promotion ? product->promotion->trimmed() : QString();
    return u"新品上市"_s;
}

QString defaultCallToAction(const QString& type) {
    if (type == kPromotion)
        return u"立即抢购"_s;
    if (type == kCampaign)
        return u"参与活动"_s;
    return u"立即了解"_s;
}

const QList<VisualDirection>& visualDirections() {
    static const QList<VisualDirection> directions{
        {u"random"_s, u"随机 · 由自研算法自主构图"_s},
        {u"brand_stage"_s, u"品牌广告舞台"_s},
        {u"lifestyle"_s, u"真实生活场景"_s},
        {u"natural"_s, u"自然产地叙事"_s},
        {u"future"_s, u"未来感装置"_s},
        {u"minimal"_s, u"极简高级画面"_s},
    };
    return directions;
}

// Keys are compared exactly, including case. It guards values from copy plans and stored schemas
// before they are used as a direction.
bool isVisualDirection(const QString& key) {
    for (const auto& direction : visualDirections()) {
        if (direction.key == key)
            return true;
    }
    return false;
}

Prefill prefillCopy(const std::optional<StudioProject>& product, const std::optional<StudioContent>& copyPlan,
                    const QString& posterType) {
    const bool posterPlan = copyPlan && isPosterCopyPlan(*copyPlan);
    Prefill out;
    Texts& texts = out.texts;

    if (const auto title = copyPlan ? filled(copyPlan->title) : std::nullopt)
        at(texts, Field::Title) = *title;
    else
        at(texts, Field::Title) = product ? displayName(*product) : u"让好产品被看见"_s;

    const auto hook = copyPlan ? filled(copyPlan->hook) : std::nullopt;
    at(texts, Field::Subtitle) = hook.value_or(u"为日常生活带来更好的体验"_s);

    // Kept outside the chain below because it serves twice: as second choice for the selling point
    // and as the call to action of a poster plan.
    const auto shortCopy = copyPlan ? filled(copyPlan->shortCopy) : std::nullopt;
    if (const auto posterCopy = copyPlan ? filled(copyPlan->posterCopy) : std::nullopt)
        at(texts, Field::SellingPoint) = *posterCopy;
    else if (shortCopy)
        at(texts, Field::SellingPoint) = *shortCopy;
    else if (product && product->sellingPoints)
        at(texts, Field::SellingPoint) = *product->sellingPoints;
    else
        at(texts, Field::SellingPoint) = u"品质设计 · 简单好用"_s;

    at(texts, Field::Promotion) = defaultPromotion(posterType, product);
    // Only a poster plan's short copy replaces the default. With a style ending in 海报文案, short
    // copy 今晚下单 and no poster copy, both the selling point and this text become 今晚下单.
    at(texts, Field::CallToAction) = posterPlan && shortCopy ? *shortCopy : defaultCallToAction(posterType);

    // An unknown or missing direction leaves out.visualDirection as Prefill initialises it.
    if (posterPlan) {
        const QString direction = copyPlan->posterVisualDirection.value_or(QString());
        if (isVisualDirection(direction))
            out.visualDirection = direction;
    }
    return out;
}

QJsonObject canvasSchema(const QJsonObject& templateLayout, const Texts& texts,
                         const QString& visualDirection, const std::optional<QString>& assetId) {
    // Starting from the layout keeps its other keys, such as poster_type; the inserts below
    // replace keys of the same name.
    QJsonObject schema = templateLayout;
    schema.insert(u"title"_s, at(texts, Field::Title).trimmed());
    schema.insert(u"subtitle"_s, at(texts, Field::Subtitle).trimmed());
    schema.insert(u"selling_point"_s, at(texts, Field::SellingPoint).trimmed());
    // The promotion text is stored under "price", and readCanvasSchema relies on the same name.
    schema.insert(u"price"_s, at(texts, Field::Promotion).trimmed());
    schema.insert(u"cta"_s, at(texts, Field::CallToAction).trimmed());
    schema.insert(u"visual_direction"_s, visualDirection);
    // Without an asset the key is still written, as an explicit null.
    schema.insert(u"asset_id"_s, assetId ? QJsonValue(*assetId) : QJsonValue(QJsonValue::Null));
    return schema;
}

SchemaContent readCanvasSchema(const QJsonObject& schema) {
    const JsonReader r(schema);
    SchemaContent out;
    at(out.texts, Field::Title) = r.text("title"_L1);
    at(out.texts, Field::Subtitle) = r.text("subtitle"_L1);
    at(out.texts, Field::SellingPoint) = r.text("selling_point"_L1);
    at(out.texts, Field::Promotion) = r.text("price"_L1);
    at(out.texts, Field::CallToAction) = r.text("cta"_L1, u"立即了解"_s);
    const QString direction = r.text("visual_direction"_L1);
    // A direction that is not in the list falls back to random, so the result is a known key.
    out.visualDirection = isVisualDirection(direction) ? direction : kRandomDirection;
    out.assetId = r.optionalText("asset_id"_L1);
    return out;
}

// Needs both a non-empty public URL and one of the three kinds; generated posters are therefore
// excluded.
bool isReferenceImage(const StudioAsset& asset) {
    static const QStringList kinds{u"original"_s, u"cutout"_s, u"white_bg"_s};
    return asset.publicUrl && !asset.publicUrl->isEmpty() && kinds.contains(asset.assetType);
}

QList<StudioAsset> referenceImages(const QList<StudioAsset>& assets) {
    QList<StudioAsset> out;
    for (const auto& asset : assets) {
        if (isReferenceImage(asset))
            out.append(asset);
    }
    return out;
}

QList<StudioAsset> generatedPosters(const QList<StudioAsset>& assets) {
    QList<StudioAsset> out;
    for (const auto& asset : assets) {
        if (asset.assetType == "poster"_L1)
            out.append(asset);
    }
    return out;
}

// Kind outranks list position: for an original followed by a cutout, the cutout wins. The first
// entry is used only when none of the three kinds is present.
std::optional<StudioAsset> preferredAsset(const QList<StudioAsset>& references) {
    for (const QString& kind : {u"cutout"_s, u"white_bg"_s, u"original"_s}) {
        if (auto found =
                firstWhereOrNull(references, [&](const StudioAsset& a) { return a.assetType == kind; }))
            return found;
    }
    if (references.isEmpty())
        return std::nullopt;
    return references.first();
}

QString displayName(const StudioProject& product) {
    return product.productName.value_or(product.name);
}

QString safeName(const QString& text) {
    static const QString unsafe = u"\\/:*?\"<>|"_s;
    QString out = text;
    // Iterating by reference edits the copy in place, one character for one: "A/B:C " becomes
    // "A-B-C" after the final trim.
    for (QChar& c : out) {
        if (unsafe.contains(c))
            c = u'-';
    }
    return out.trimmed();
}

QString fileExtension(const QString& fileName) {
    return SafeFileSave::imageExtension(fileName);
}

QString draftName(const StudioProject& product, const StudioPosterTemplate& posterTemplate) {
    return displayName(product) + u'-' + posterTemplate.name;
}

// The extension is expected without its dot, and only the name part is cleaned: 茶/杯 with png gives
// 茶-杯-算法生成.png.
QString suggestedFileName(const std::optional<StudioProject>& product, const QString& extension) {
    const QString name = product && product->productName ? *product->productName : u"商品海报"_s;
    return safeName(name) + u"-算法生成."_s + extension;
}

// The caller supplies the time, so the same product and microsecond give the same key: p1 at 42
// gives poster-copy-p1-42.
QString posterCopyKey(const QString& productId, qint64 microsSinceEpoch) {
    return u"poster-copy-"_s + productId + u'-' + QString::number(microsSinceEpoch);
}

QString aiPosterKey(const QString& draftId, qint64 microsSinceEpoch) {
    return u"poster-ai-"_s + draftId + u'-' + QString::number(microsSinceEpoch);
}

} // namespace PosterRules
