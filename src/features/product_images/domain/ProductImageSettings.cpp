/*
 * Holds the rules behind a product's image settings and turns those settings to and from stored
 * JSON. One table of image types drives the default counts, the time estimate and the reading of
 * stored counts, so its order carries through to the saved output. The functions work on values
 * passed in and share only constant tables built on first use. Stored text goes through decode to
 * fromJson, which repairs what it can: older keys are translated, and lists and counts are held to
 * their limits. toJson writes the newer keys only, so settings read from an older form are saved
 * in the current one.
 */
#include "features/product_images/domain/ProductImageSettings.h"

#include "core/json/JsonReader.h"
#include "core/network/JsonBody.h"
#include "core/storage/SafeFileSave.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace ProductImageRules {

// Each row is key, default count, seconds per image. The list is built once and lives until the
// program ends, so callers may keep the reference. Removing a row also makes fromJson ignore any
// stored count for that type.
const QList<ImageType>& imageTypes() {
    static const QList<ImageType> types{
        {u"MAIN_VISUAL"_s, 1, 55},      {u"LIFESTYLE_SCENE"_s, 0, 60}, {u"SELLING_POINT"_s, 0, 70},
        {u"WHITE_BACKGROUND"_s, 0, 35}, {u"DETAIL_TEXTURE"_s, 0, 45},  {u"DETAIL_USAGE"_s, 0, 60},
        {u"DETAIL_STORY"_s, 0, 70},     {u"SMART_MATCH"_s, 0, 60},
    };
    return types;
}

int secondsPerImage(const QString& type) {
    for (const auto& entry : imageTypes()) {
        if (entry.key == type)
            return entry.secondsPerImage;
    }
    return 55;
}

// Every type gets an entry, even at zero: MAIN_VISUAL starts at 1 and the other seven at 0. Later
// setCount calls for known types therefore change an entry in place and keep the table order.
ImageTypeCounts defaultCounts() {
    ImageTypeCounts counts;
    for (const auto& entry : imageTypes())
        counts.append({entry.key, entry.defaultCount});
    return counts;
}

// A type without an entry counts as 0, the same as one set to 0. Should a type appear twice, the
// first entry decides, as in setCount, whereas totalOf adds both.
int countOf(const ImageTypeCounts& counts, const QString& type) {
    for (const auto& [key, count] : counts) {
        if (key == type)
            return count;
    }
    return 0;
}

// Updating in place matters because the lists are compared entry by entry: the same counts in
// another order would make two settings unequal. The number is not checked here; fromJson clamps
// before calling.
void setCount(ImageTypeCounts& counts, const QString& type, int count) {
    for (auto& entry : counts) {
        if (entry.first == type) {
            entry.second = count;
            return;
        }
    }
    counts.append({type, count});
}

int totalOf(const ImageTypeCounts& counts) {
    int total = 0;
    for (const auto& entry : counts)
        total += entry.second;
    return total;
}

// MAIN_VISUAL is already 1 from the defaults and no branch clears it. "DETAIL_SET" therefore
// yields two images in total, "TOP_CAROUSEL" three and any other package one.
ImageTypeCounts countsForPackage(const QString& package) {
    ImageTypeCounts counts = defaultCounts();
    if (package == u"DETAIL_SET"_s) {
        setCount(counts, u"DETAIL_STORY"_s, 1);
    } else if (package == u"TOP_CAROUSEL"_s) {
        setCount(counts, u"WHITE_BACKGROUND"_s, 1);
        setCount(counts, u"MAIN_VISUAL"_s, 1);
        setCount(counts, u"LIFESTYLE_SCENE"_s, 1);
    } else {
        setCount(counts, u"MAIN_VISUAL"_s, 1);
    }
    return counts;
}

// Drops the MAIN_VISUAL that countsForPackage leaves in place for "DETAIL_SET", bringing the total
// from 2 to 1. Pass the result of this function, not the raw counts, to totals and estimates for a
// run.
ImageTypeCounts effectiveCounts(const QString& package, const ImageTypeCounts& counts) {
    if (package == u"DETAIL_SET"_s)
        return {{u"DETAIL_STORY"_s, 1}};
    return counts;
}

QString estimatedTimeLabel(const ImageTypeCounts& effective) {
    // Summed in 64 bits so that a large count times its seconds cannot overflow an int.
    qint64 seconds = 0;
    for (const auto& [type, count] : effective)
        seconds += qint64(count) * secondsPerImage(type);
    // With nothing selected there is no range to show; without this return the clamp below would
    // report one minute.
    if (seconds < 1)
        return u"待选择图片"_s;
    // Whole-number arithmetic: 1.3 × 600 / 60 in floating point is a hair above 13 and would round up to 14.
    const auto ceilMinutes = [seconds](qint64 percent) {
        // Rounds up: 6000 is 60 seconds times 100 percent, and adding 5999 before dividing lifts
        // any remainder to the next minute. For 600 seconds, 130 percent gives 78000 + 5999 =
        // 83999, and 83999 / 6000 = 13.
        const qint64 minutes = (percent * seconds + 6000 - 1) / 6000;
        return std::clamp<qint64>(minutes, 1, 99);
    };
    // The range runs from 75 to 130 percent of the summed time. One 55-second image gives 4125 and
    // 7150, which round up to 1 and 2 minutes.
    const qint64 low = ceilMinutes(75);
    const qint64 high = ceilMinutes(130);
    // Short runs meet at one figure: a single 35-second image gives 2625 and 4550, both rounding
    // up to 1 minute. Very long runs meet at the upper clamp of 99.
    if (low == high)
        return u"约 %1 分钟"_s.arg(low);
    return u"约 %1–%2 分钟"_s.arg(low).arg(high);
}

// The order here is also the order of availableContextFields, and sanitizeContextFields accepts
// these keys alone. A key that contextValue does not map to a product field is looked up in
// rawData.
const QList<ContextField>& contextFields() {
    static const QList<ContextField> fields{
        {u"brand"_s, u"品牌信息"_s},
        {u"selling_points"_s, u"已确认卖点"_s},
        {u"material_or_ingredient"_s, u"材质/核心成分"_s},
        {u"target_audience"_s, u"目标人群"_s},
        {u"usage_scenario"_s, u"使用场景"_s},
        {u"product_story"_s, u"商品故事/补充说明"_s},
        {u"origin_traceability"_s, u"产地/溯源信息"_s},
        {u"production_process"_s, u"工艺/生产流程"_s},
        {u"packaging_contents"_s, u"包装/到手信息"_s},
        {u"brand_logo"_s, u"Logo 展示要求"_s},
        {u"standard_colors"_s, u"品牌标准色"_s},
        {u"visual_tones"_s, u"品牌视觉调性"_s},
        {u"certificates"_s, u"证书信息"_s},
        {u"test_reports"_s, u"检测信息"_s},
        {u"awards"_s, u"奖项信息"_s},
        {u"authorization_marks"_s, u"授权标志"_s},
    };
    return fields;
}

namespace {

// Null and undefined values give an empty string, which callers read as "nothing there", and so
// does an empty object. False and 0 give "false" and "0", so they count as given facts. Both
// callers walk a top-level list themselves, so the array case serves lists nested inside one.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return value.toObject().isEmpty()
                   ? QString()
                   : QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

// An absent text becomes JSON null, whose text form is empty, so hasContextValue treats it as not
// given.
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

// The text form of extra information that is read "as text": a list of entries becomes one line.
QJsonValue asText(const QJsonValue& value) {
    // Values other than lists pass through with their JSON type intact.
    if (!value.isArray())
        return value;
    QStringList parts;
    for (const auto& element : value.toArray()) {
        // Blank entries are dropped before joining, so ["棉", " ", "麻"] becomes "棉、麻" with no
        // doubled separator. A list of blanks becomes an empty string, which hasContextValue
        // rejects.
        const QString part = textForm(element).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(u"、"_s);
}

} // namespace

bool hasContextValue(const QJsonValue& value) {
    // Lists are judged by their elements, because the compact text of an empty list is "[]" and
    // would pass as non-blank.
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        return std::any_of(items.begin(), items.end(),
                           [](const QJsonValue& item) { return !textForm(item).trimmed().isEmpty(); });
    }
    return JsonReader::isPresent(value) && !textForm(value).trimmed().isEmpty();
}

QJsonValue contextValue(const StudioProject& product, const QString& key) {
    if (key == u"brand"_s)
        return optionalText(product.brand);
    if (key == u"selling_points"_s)
        return optionalText(product.sellingPoints);
    if (key == u"target_audience"_s)
        return optionalText(product.targetAudience);
    if (key == u"usage_scenario"_s)
        return optionalText(product.usageScenario);
    // These two facts may be stored as a list in rawData but are wanted as one line of text; the
    // remaining rawData facts keep their stored shape.
    if (key == u"material_or_ingredient"_s || key == u"product_story"_s)
        return asText(product.rawData.value(key));
    return product.rawData.value(key);
}

QStringList availableContextFields(const std::optional<StudioProject>& product) {
    QStringList keys;
    if (!product)
        return keys;
    for (const auto& field : contextFields()) {
        if (hasContextValue(contextValue(*product, field.key)))
            keys << field.key;
    }
    return keys;
}

// A repeated key is kept once, at its first position.
QStringList sanitizeContextFields(const QStringList& keys) {
    QStringList out;
    for (const QString& key : keys) {
        const bool known = std::any_of(contextFields().begin(), contextFields().end(),
                                       [&key](const ContextField& field) { return field.key == key; });
        if (known && !out.contains(key))
            out << key;
    }
    return out;
}

QStringList sellingPointBriefs(const QString& text) {
    // The regular expression is compiled once and reused. A Windows line end matches twice and
    // leaves an empty piece between, which is dropped below.
    static const QRegularExpression separators(u"[\\r\\n,，;；]"_s);
    QStringList out;
    for (const QString& piece : text.split(separators)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
        // The limit counts kept pieces, not cuts: "轻薄，，透气" yields two entries, and the empty one
        // uses up no place.
        if (out.size() == maxSellingPoints)
            break;
    }
    return out;
}

QString displayAssetTitle(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Only the last extension goes: "a.b.jpg" becomes "a.b". A result of 0 (".jpg") or -1 (no dot)
    // returns the name whole, so the title never becomes empty through the cut.
    return dot > 0 ? fileName.left(dot) : fileName;
}

namespace {

int groupRank(const QString& group) {
    if (group == u"主图组"_s)
        return 0;
    if (group == u"详情页视觉组"_s)
        return 1;
    if (group == u"其他生成图"_s)
        return 2;
    // Unknown groups share one rank, so the stable sort leaves them after the known ones in the
    // order they first appeared.
    return 9;
}

// The detail sequence wins when both numbers are set. An image with neither gets 999 and so sorts
// behind the usual small numbers.
int displayOrder(const StudioAsset& asset) {
    return asset.detailSequence.value_or(asset.creativeOrder.value_or(999));
}

} // namespace

QList<AssetGroup> creativeAssetGroups(const QList<StudioAsset>& results) {
    QList<AssetGroup> groups;
    for (const auto& asset : results) {
        // Names are trimmed before matching, so stray spaces do not split a group. Missing and
        // blank names join the images explicitly filed under the "others" group.
        QString name = asset.creativeGroup.value_or(QString()).trimmed();
        if (name.isEmpty())
            name = u"其他生成图"_s;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&name](const AssetGroup& g) { return g.name == name; });
        if (it == groups.end()) {
            groups.append({name, {}});
            // Appending can move the list's storage, so the iterator is taken afresh afterwards.
            it = std::prev(groups.end());
        }
        it->assets.append(asset);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const AssetGroup& a, const AssetGroup& b) {
        return groupRank(a.name) < groupRank(b.name);
    });
    for (auto& group : groups) {
        // Stability keeps images with equal order numbers, including those that have none, in
        // their incoming order.
        std::stable_sort(
            group.assets.begin(), group.assets.end(),
            [](const StudioAsset& a, const StudioAsset& b) { return displayOrder(a) < displayOrder(b); });
    }
    return groups;
}

QList<StudioAsset> visualMaterialLibrary(const QList<StudioAsset>& materials,
                                         const QList<StudioAsset>& results) {
    QList<StudioAsset> library;
    // Maps an id to its position in library. The positions hold only while the list grows at the
    // end, so sorting has to wait until both sources are merged.
    QHash<QString, qsizetype> indexById;
    // Materials go first so that a result with the same id overwrites the material. Within one
    // source, too, the later of two equal ids wins.
    for (const auto* source : {&materials, &results}) {
        for (const auto& asset : *source) {
            if (const auto it = indexById.constFind(asset.id); it != indexById.cend()) {
                library[*it] = asset;
            } else {
                indexById.insert(asset.id, library.size());
                library.append(asset);
            }
        }
    }
    // Plain character order, with case and digits taken literally: "B.png" comes before "a.png",
    // and "10.png" before "2.png".
    std::stable_sort(library.begin(), library.end(),
                     [](const StudioAsset& a, const StudioAsset& b) { return a.fileName < b.fileName; });
    return library;
}

QList<StudioAsset> visibleResultAssets(const std::optional<StudioImageProject>& workspace) {
    if (!workspace)
        return {};
    // An empty result list counts as no results, so the latest job is consulted then as well.
    if (!workspace->resultAssets.isEmpty())
        return workspace->resultAssets;
    if (workspace->latestJob)
        return workspace->latestJob->resultAssets;
    return {};
}

namespace {

// Whatever a file system on either platform refuses, or takes as a path, in a file name; control characters
// too, so that a name cannot cut itself short.
QString replaceUnsafeCharacters(QString name) {
    static const QString unsafe = u"\\/:*?\"<>|"_s;
    for (QChar& c : name) {
        // Each character is swapped for one underscore, so "a/b:c.png" becomes "a_b_c.png" and the
        // length stays the same.
        if (unsafe.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'_';
    }
    return name;
}

// The name without its final ".ext" (compared lower-cased); the whole name when it does not end with it.
QString stemOf(const QString& name, const QString& dotExt) {
    return name.toLower().endsWith(dotExt.toLower()) ? name.left(name.size() - dotExt.size()) : name;
}

} // namespace

QString downloadExtension(const QString& fileName) {
    return SafeFileSave::imageExtension(fileName);
}

// The extension is passed without its dot. The comparison ignores case, so "cat.JPG" with "jpg"
// stays as it is, while "cat.gif" with "png" becomes "cat.gif.png".
QString downloadFileName(const QString& fileName, const QString& ext) {
    const QString name = fileName.trimmed();
    if (name.isEmpty())
        return u"Vornalux商品图."_s + ext;
    if (name.toLower().endsWith(u'.' + ext.toLower()))
        return name;
    return name + u'.' + ext;
}

QString uniqueDownloadFileName(const QString& fileName, QSet<QString>& used) {
    // Trimmed first: a stray space after ".jpg" must not turn a JPEG into a ".png" file.
    const QString ext = downloadExtension(fileName.trimmed());
    const QString dotExt = u'.' + ext;
    // The extension is split off so that a number can go in front of it, and it is put back
    // lower-cased: "cat.JPG" gives stem "cat" and candidate "cat.jpg".
    const QString stem = stemOf(replaceUnsafeCharacters(downloadFileName(fileName, ext)), dotExt);
    QString candidate = stem + dotExt;
    // Counting starts at 2 because the unnumbered name is the first. Two files named "cat.jpg"
    // become "cat.jpg" and "cat-2.jpg". Names are compared lower-cased because on a
    // case-insensitive file system "Cat.jpg" and "cat.jpg" are one file.
    for (int k = 2; used.contains(candidate.toLower()); ++k)
        candidate = stem + u'-' + QString::number(k) + dotExt;
    used.insert(candidate.toLower());
    return candidate;
}

// Complements uniqueDownloadFileName: that one knows only the names in its set, while this one
// asks exists about the folder.
QString availableDownloadFile(const QString& folder, const QString& name,
                              const std::function<bool(const QString&)>& exists) {
    return SafeFileSave::availablePath(folder, name, exists);
}

} // namespace ProductImageRules

// ---------------------------------------------------------------------------------------------------------

namespace {

// Decimal, stable across runs and Qt versions, unlike qHash.
QString stableHash(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    // Takes the first 8 of the digest's 20 bytes as an unsigned number. The fixed byte order gives
    // the same result on every machine; changing any part of this would detach stored selections
    // from the ids they name.
    return QString::number(qFromBigEndian<quint64>(digest.constData()));
}

// The text elements of a list; other elements are skipped.
QStringList textElements(const QJsonArray& items) {
    QStringList out;
    for (const auto& item : items) {
        if (item.isString())
            out << item.toString();
    }
    return out;
}

// The first occurrence keeps its place, so the stored selection order survives.
QStringList uniqueTextElements(const QJsonArray& items) {
    QStringList out;
    for (const QString& text : textElements(items)) {
        if (!out.contains(text))
            out << text;
    }
    return out;
}

QJsonArray toArray(const QStringList& texts) {
    QJsonArray out;
    for (const QString& text : texts)
        out.append(text);
    return out;
}

// Older settings wrote image texts as plain lists; their ids are positions.
QList<TextMaterial> legacyTextMaterials(const QJsonObject& json) {
    QList<TextMaterial> out;
    const QJsonValue imageTexts = json.value(u"image_texts"_s);
    if (imageTexts.isArray()) {
        for (const QString& text : textElements(imageTexts.toArray())) {
            const QString content = text.trimmed();
            if (content.isEmpty())
                continue;
            // The number counts kept texts, so ["A", " ", "B"] gives "legacy-text-1" for A and
            // "legacy-text-2" for B.
            out.append({u"legacy-text-%1"_s.arg(out.size() + 1), content});
            if (out.size() == ProductImageRules::maxTextMaterials)
                break;
        }
    }
    // The single "text_content" is used only when the list gave nothing. A value that is not a
    // string reads as empty here and is ignored.
    if (out.isEmpty()) {
        const QString content = json.value(u"text_content"_s).toString().trimmed();
        if (!content.isEmpty())
            out.append({u"legacy-text-1"_s, content});
    }
    return out;
}

} // namespace

TextMaterial TextMaterial::fromJson(const QJsonObject& json) {
    const JsonReader reader(json);
    TextMaterial material;
    material.content = reader.text("content"_L1).trimmed();
    const std::optional<QString> id = reader.optionalText("id"_L1);
    // The hash is taken from the trimmed content, so the same text gets the same id on each load.
    // An id that is present but blank stays empty, and ProductImageSettings::fromJson then drops
    // the entry.
    material.id = id ? id->trimmed() : u"legacy-"_s + stableHash(material.content);
    return material;
}

// One key per product. The prefix is part of the stored key, so after a change to it, settings
// saved earlier would no longer be found.
QString ProductImageSettings::preferenceKey(const QString& productId) {
    return u"vornalux.product_images.settings."_s + productId;
}

QString ProductImageSettings::lastProductKey() {
    return u"vornalux.product_images.last_product"_s;
}

ProductImageSettings ProductImageSettings::fromJson(const QJsonObject& json) {
    using namespace ProductImageRules;
    const JsonReader reader(json);
    // Starts from the member defaults, which are passed below as fallbacks, so each default is
    // written in one place only.
    ProductImageSettings s;
    s.aspectRatio = reader.text("aspect_ratio"_L1, s.aspectRatio);
    s.platform = reader.text("platform"_L1, s.platform);
    s.creativePackage = reader.text("creative_package"_L1, s.creativePackage);
    s.textMode = reader.text("text_mode"_L1, s.textMode);

    for (const auto& item : reader.array("text_materials"_L1)) {
        if (!item.isObject())
            continue;
        TextMaterial material = TextMaterial::fromJson(item.toObject());
        if (material.id.isEmpty() || material.content.isEmpty())
            continue;
        s.textMaterials.append(std::move(material));
        // Only usable entries count towards the limit; skipped ones take no place.
        if (s.textMaterials.size() == maxTextMaterials)
            break;
    }
    if (s.textMaterials.isEmpty())
        s.textMaterials = legacyTextMaterials(json);

    s.selectedTextMaterialIds = uniqueTextElements(reader.array("selected_text_material_ids"_L1));
    // Older settings named selected texts by content, so their ids are looked up among the texts
    // read above; textMaterials must be filled before this. The ids come out in the order of
    // textMaterials.
    if (s.selectedTextMaterialIds.isEmpty() && json.value(u"selected_text_materials"_s).isArray()) {
        const QStringList contents = textElements(json.value(u"selected_text_materials"_s).toArray());
        for (const auto& material : s.textMaterials) {
            if (contents.contains(material.content) && !s.selectedTextMaterialIds.contains(material.id))
                s.selectedTextMaterialIds << material.id;
        }
    }
    s.selectedVisualMaterialIds = uniqueTextElements(reader.array("selected_visual_material_ids"_L1));
    s.brandLogoAssetId = reader.optionalText("brand_logo_asset_id"_L1);
    s.sceneStyle = reader.text("scene_style"_L1, s.sceneStyle);
    s.sceneTemplateId = reader.optionalText("scene_template_id"_L1);
    s.whiteBackgroundMode = reader.boolean("white_background_mode"_L1, s.whiteBackgroundMode);
    // Unknown keys are kept here; sanitizeContextFields is the function that removes them.
    s.productContextFields = uniqueTextElements(reader.array("product_context_fields"_L1));

    if (const auto stored = reader.optionalObject("output_counts"_L1)) {
        // Walking the table rather than the stored object leaves out unknown types. A type that is
        // missing or not a number keeps its default, so {"LIFESTYLE_SCENE": 2} still includes one
        // MAIN_VISUAL, three images in all.
        for (const auto& type : imageTypes()) {
            const QJsonValue value = stored->value(type.key);
            if (!value.isDouble())
                continue;
            // Clamped in floating point first: a huge stored number must not overflow the conversion.
            const double clamped = std::clamp(std::trunc(value.toDouble()), 0.0, double(maxPerType));
            setCount(s.outputCounts, type.key, int(clamped));
        }
        const int total = totalOf(s.outputCounts);
        // Two types at 12 each pass the limit per type but total 24, above the 20 allowed per run.
        // Such a set, or one of zeros only, is replaced whole by the defaults rather than scaled
        // down.
        if (total < 1 || total > maxPerRun)
            s.outputCounts = defaultCounts();
    }

    s.sellingPointMode = reader.text("selling_point_mode"_L1, s.sellingPointMode);
    // Cuts the list to its first four texts; unlike sellingPointBriefs, it neither trims them nor
    // drops blanks.
    s.sellingPoints = textElements(reader.array("selling_points"_L1)).mid(0, maxSellingPoints);
    s.autoCompleteDetails = reader.boolean("auto_complete_details"_L1, s.autoCompleteDetails);
    return s;
}

std::optional<ProductImageSettings> ProductImageSettings::decode(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON such as "[]" is refused too, since the settings are read from an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    try {
        return fromJson(document.object());
    } catch (const std::exception&) {
        // A damaged entry costs the product its remembered settings, nothing more.
        return std::nullopt;
    }
}

QByteArray ProductImageSettings::toJson() const {
    QList<JsonBody> materials;
    // Ids are written along with the texts, so an id generated for an older entry becomes its
    // stored id and selections keep pointing at it.
    for (const auto& material : textMaterials)
        materials.append(JsonBody().insert(u"id"_s, material.id).insert(u"content"_s, material.content));
    JsonBody counts;
    // Counts are written as they stand; the limits are applied when fromJson reads them back.
    for (const auto& [type, count] : outputCounts)
        counts.insert(type, count);

    // fromJson reads these same keys, so a new setting has to be added in both functions or it is
    // lost between sessions.
    JsonBody body;
    body.insert(u"aspect_ratio"_s, aspectRatio);
    body.insert(u"platform"_s, platform);
    body.insert(u"creative_package"_s, creativePackage);
    body.insert(u"text_mode"_s, textMode);
    body.insert(u"text_materials"_s, materials);
    body.insert(u"selected_text_material_ids"_s, toArray(selectedTextMaterialIds));
    body.insert(u"selected_visual_material_ids"_s, toArray(selectedVisualMaterialIds));
    // An unset id is written as an explicit null, so the key is present in the output either way.
    body.insert(u"brand_logo_asset_id"_s, brandLogoAssetId ? QJsonValue(*brandLogoAssetId) : QJsonValue());
    body.insert(u"scene_style"_s, sceneStyle);
    body.insert(u"scene_template_id"_s, sceneTemplateId ? QJsonValue(*sceneTemplateId) : QJsonValue());
    body.insert(u"white_background_mode"_s, whiteBackgroundMode);
    body.insert(u"product_context_fields"_s, toArray(productContextFields));
    body.insert(u"output_counts"_s, counts);
    body.insert(u"selling_point_mode"_s, sellingPointMode);
    body.insert(u"selling_points"_s, toArray(sellingPoints));
    body.insert(u"auto_complete_details"_s, autoCompleteDetails);
    return body.toJson();
}
