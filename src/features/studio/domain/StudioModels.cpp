#include "features/studio/domain/StudioModels.h"

#include "core/json/JsonReader.h"

#include <QJsonValue>

#include <array>
#include <limits>

namespace {

using namespace Qt::StringLiterals;

// Counts and orders are small; a value past the range of int is clamped rather than wrapped.
int toInt(qint64 value) {
    // Compared while still 64 bits wide: 3,000,000,000 becomes 2,147,483,647, where a plain cast
    // would give a negative number.
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

std::optional<int> toOptionalInt(const std::optional<qint64>& value) {
    // Absent stays absent, so a missing number can be told from a real 0.
    if (!value)
        return std::nullopt;
    return toInt(*value);
}

// Job times: anything that is not a non-empty, readable text is simply unknown. A time without a zone is
// the service's UTC; the result is local time for display.
std::optional<QDateTime> parseDateTime(const QJsonValue& value) {
    // A missing key comes in as Undefined and a null as Null; neither is a string, so both end
    // here along with numbers and objects.
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return JsonReader::parseDateTime(text);
}

// The text of "a ?? b": the second key only when the first is absent or null. A wrong type in the chosen
// key still fails.
std::optional<QString> textOfFirst(const JsonReader& reader, QLatin1StringView first,
                                   QLatin1StringView second) {
    return reader.optionalText(reader.firstPresent({first, second}));
}

// Where the listed keys sit in an object, found in one pass over it: each look-up by name would be a search
// of its own, and catalogue answers hold thousands of records of a dozen keys each. Only positions are
// kept; a value is taken out when a reader asks for it, so keys that are only skipped cost nothing more. A
// key the object lacks reads as undefined, which the readers treat as absent.
template <std::size_t N>
class Picked {
public:
    Picked(const QJsonObject& object, const std::array<QLatin1StringView, N>& keys)
        : m_object(object) {
        m_at.fill(-1);
        qsizetype position = 0;
        for (auto it = object.constBegin(), end = object.constEnd(); it != end; ++it, ++position) {
            const QString key = it.key();
            for (std::size_t i = 0; i < N; ++i) {
                // Most keys differ in length; the size check spares the comparison of their texts.
                if (key.size() == keys[i].size() && QStringView(key) == keys[i]) {
                    m_at[i] = position;
                    break;
                }
            }
        }
    }
    QJsonValue operator[](std::size_t i) const {
        return m_at[i] < 0 ? QJsonValue(QJsonValue::Undefined)
                           : QJsonObject::const_iterator(&m_object, m_at[i]).value();
    }
    bool isPresent(std::size_t i) const { return JsonReader::isPresent((*this)[i]); }

private:
    const QJsonObject& m_object;
    std::array<qsizetype, N> m_at;
};

template <std::size_t N>
Picked<N> pick(const QJsonObject& object, const std::array<QLatin1StringView, N>& keys) {
    return Picked<N>(object, keys);
}

// Positions in the key lists below.
enum ProjectKey : std::size_t {
    // These numbers index both kProjectKeys and the array `pick` returns for it. Reordering them
    // without the list would read one field under another's name.
    projectId,
    projectName,
    projectProductName,
    projectCategory,
    projectPlatform,
    projectStatus,
    projectCoverAssetId,
    projectProduct,
    projectPrice,
    projectSellingPoints,
    projectBrand,
    projectTargetAudience,
    projectUsageScenario,
    projectPromotion,
    projectRawData,
};
// Same order as ProjectKey: projectPrice is 8 and entry 8 is "price". A new key needs an
// enumerator and an entry at the same position, and the size raised to match.
constexpr std::array<QLatin1StringView, 15> kProjectKeys{
    "id"_L1,
    "name"_L1,
    "product_name"_L1,
    "category"_L1,
    "platform"_L1,
    "status"_L1,
    "cover_asset_id"_L1,
    "product"_L1,
    "price"_L1,
    "selling_points"_L1,
    "brand"_L1,
    "target_audience"_L1,
    "usage_scenario"_L1,
    "promotion"_L1,
    "raw_data"_L1,
};
// The keys a nested "product" may hold, from projectPrice on.
constexpr std::size_t kNestedFirst = projectPrice;
// Repeats the tail of kProjectKeys in the same order, since a nested position is the key minus
// kNestedFirst: projectBrand is 10, 10 - 8 = 2, and entry 2 is "brand".
constexpr std::array<QLatin1StringView, 7> kNestedProjectKeys{
    "price"_L1,          "selling_points"_L1, "brand"_L1,    "target_audience"_L1,
    "usage_scenario"_L1, "promotion"_L1,      "raw_data"_L1,
};

// Positions in kAssetKeys and in the values picked with it, so the two must stay in step:
// assetCreativeOrder is 9 and entry 9 is "creative_order".
enum AssetKey : std::size_t {
    assetId,
    assetProductId,
    assetProjectId,
    assetAssetType,
    assetFileName,
    assetPublicUrl,
    assetThumbnailUrl,
    assetCreativeGroup,
    assetCreativeRole,
    assetCreativeOrder,
    assetDetailSequence,
    assetDetailTotal,
};
constexpr std::array<QLatin1StringView, 12> kAssetKeys{
    "id"_L1,
    "product_id"_L1,
    "project_id"_L1,
    "asset_type"_L1,
    "file_name"_L1,
    "public_url"_L1,
    "thumbnail_url"_L1,
    "creative_group"_L1,
    "creative_role"_L1,
    "creative_order"_L1,
    "detail_sequence"_L1,
    "detail_total"_L1,
};

} // namespace

StudioProject StudioProject::fromJson(const QJsonObject& json) {
    // Read in one pass per object; the checks below run in a fixed order, so a record with several wrong
    // values always names the same key.
    const auto top = pick(json, kProjectKeys);
    // A "product" that is there but not an object is a malformed answer, not a missing one.
    const QJsonObject product =
        JsonReader::objectOf(top[projectProduct], kProjectKeys[projectProduct]).value_or(QJsonObject());
    const auto nested = pick(product, kNestedProjectKeys);
    // Nested first: the nested value when it is present, else the top-level one.
    const auto from = [&](ProjectKey key) {
        QJsonValue inner = nested[key - kNestedFirst];
        return JsonReader::isPresent(inner) ? inner : top[key];
    };
    const auto text = [&](ProjectKey key) { return JsonReader::textOf(top[key], kProjectKeys[key]); };
    const auto nestedText = [&](ProjectKey key) { return JsonReader::textOf(from(key), kProjectKeys[key]); };

    StudioProject project;
    project.id = text(projectId).value_or(QString());
    project.name = text(projectName).value_or(QString());
    project.productName = top.isPresent(projectProductName) ? text(projectProductName) : text(projectName);
    project.category = text(projectCategory);
    if (auto platform = text(projectPlatform))
        project.platform = std::move(*platform);
    JsonReader::expectTextOf(top[projectStatus], kProjectKeys[projectStatus]);
    JsonReader::expectTextOf(top[projectCoverAssetId], kProjectKeys[projectCoverAssetId]);
    (void)JsonReader::numberOf(from(projectPrice), kProjectKeys[projectPrice]);
    project.sellingPoints = nestedText(projectSellingPoints);
    project.brand = nestedText(projectBrand);
    project.targetAudience = nestedText(projectTargetAudience);
    project.usageScenario = nestedText(projectUsageScenario);
    project.promotion = nestedText(projectPromotion);
    project.rawData =
        JsonReader::objectOf(from(projectRawData), kProjectKeys[projectRawData]).value_or(QJsonObject());
    return project;
}

// The text sections are optional one by one, so a copy that has a title but no storyboard is still
// read.
StudioContent StudioContent::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioContent content;
    content.id = r.text("id"_L1);
    (void)textOfFirst(r, "product_id"_L1, "project_id"_L1);
    // The second argument is the fallback: passing the field itself keeps the model's default when
    // the key is absent.
    content.platform = r.text("platform"_L1, content.platform);
    content.generationStyle = r.optionalText("generation_style"_L1);
    content.posterVisualDirection = r.optionalText("poster_visual_direction"_L1);
    // Kept as the service wrote it: no UTC assumption for a time without a zone.
    content.createdAt = JsonReader::parseDateTimeAsWritten(r.text("created_at"_L1));
    content.title = r.optionalText("title"_L1);
    content.hook = r.optionalText("hook"_L1);
    content.posterCopy = r.optionalText("poster_copy"_L1);
    content.shortCopy = r.optionalText("short_copy"_L1);
    content.videoScript = r.optionalText("video_script"_L1);
    content.storyboard = r.optionalText("storyboard"_L1);
    content.liveScript = r.optionalText("live_script"_L1);
    content.xiaohongshuNote = r.optionalText("xiaohongshu_note"_L1);
    content.tiktokCopy = r.optionalText("tiktok_copy"_L1);
    content.commentGuide = r.optionalText("comment_guide"_L1);
    content.privateDomainScript = r.optionalText("private_domain_script"_L1);
    content.riskWarnings = r.optionalText("risk_warnings"_L1);
    content.keywords = r.optionalText("keywords"_L1);
    return content;
}

StudioCopyJob StudioCopyJob::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    r.expectText("id"_L1);
    (void)textOfFirst(r, "product_id"_L1, "project_id"_L1);
    r.expectText("status"_L1);
    r.expectText("current_stage"_L1);
    r.expectText("platform"_L1);
    r.expectText("public_engine_name"_L1);
    StudioCopyJob job;
    // Content that is not an object is passed over and the job keeps its initial content, but a
    // wrong value inside an object still fails the read.
    if (const auto content = r.objectIfObject("content"_L1))
        job.content = StudioContent::fromJson(*content);
    return job;
}

StudioAsset StudioAsset::fromJson(const QJsonObject& json) {
    // One pass over the keys; the checks run in a fixed order, as for products.
    const auto values = pick(json, kAssetKeys);
    const auto text = [&](AssetKey key) { return JsonReader::textOf(values[key], kAssetKeys[key]); };
    const auto integer = [&](AssetKey key) {
        return toOptionalInt(JsonReader::integerOf(values[key], kAssetKeys[key]));
    };

    StudioAsset asset;
    asset.id = text(assetId).value_or(QString());
    const AssetKey owner = values.isPresent(assetProductId) ? assetProductId : assetProjectId;
    JsonReader::expectTextOf(values[owner], kAssetKeys[owner]);
    asset.assetType = text(assetAssetType).value_or(QString());
    asset.fileName = text(assetFileName).value_or(QString());
    asset.publicUrl = text(assetPublicUrl);
    asset.thumbnailUrl = text(assetThumbnailUrl);
    asset.creativeGroup = text(assetCreativeGroup);
    asset.creativeRole = text(assetCreativeRole);
    asset.creativeOrder = integer(assetCreativeOrder);
    asset.detailSequence = integer(assetDetailSequence);
    (void)integer(assetDetailTotal);
    return asset;
}

StudioImageJob StudioImageJob::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioImageJob job;
    r.expectText("id"_L1);
    (void)textOfFirst(r, "product_id"_L1, "project_id"_L1);
    job.status = r.text("status"_L1);
    // Clamped to int after reading; an absent number keeps the value the model starts with.
    job.progress = toInt(r.integer("progress"_L1, job.progress));
    job.currentStage = r.text("current_stage"_L1);
    job.outputCount = toInt(r.integer("output_count"_L1, job.outputCount));
    job.successCount = toInt(r.integer("success_count"_L1, job.successCount));
    r.expectInteger("failed_count"_L1);
    // Read straight from the object rather than through the reader, so a malformed time leaves the
    // start unknown while a malformed progress still rejects the job.
    job.startedAt = parseDateTime(json.value("started_at"_L1));
    job.resultAssets = r.list<StudioAsset>("result_assets"_L1, &StudioAsset::fromJson);
    return job;
}

StudioImageProject StudioImageProject::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioImageProject project;
    r.expectText("id"_L1);
    // Read for its shape only: the workspace is addressed by product id and the page has the product.
    (void)StudioProject::fromJson(r.object(r.firstPresent({"product"_L1, "project"_L1})));
    project.aspectRatio = r.text("aspect_ratio"_L1, project.aspectRatio);
    project.generationMode = r.text("generation_mode"_L1, project.generationMode);
    project.sceneTemplateId = r.optionalText("scene_template_id"_L1);
    r.expectInteger("output_count"_L1);
    // Must be read before the list below, whose fallback copies this photo when the list is empty.
    if (const auto original = r.objectIfObject("original_asset"_L1))
        project.originalAsset = StudioAsset::fromJson(*original);
    project.originalAssets = r.list<StudioAsset>("original_assets"_L1, &StudioAsset::fromJson);
    // Older workspaces only name the front photo.
    if (project.originalAssets.isEmpty() && project.originalAsset)
        project.originalAssets.append(*project.originalAsset);
    if (const auto cutout = r.objectIfObject("cutout_asset"_L1))
        project.cutoutAsset = StudioAsset::fromJson(*cutout);
    project.resultAssets = r.list<StudioAsset>("result_assets"_L1, &StudioAsset::fromJson);
    if (const auto job = r.objectIfObject("latest_job"_L1))
        project.latestJob = StudioImageJob::fromJson(*job);
    return project;
}

// Keeps id and name; the other three are checked so that a wrong type is still reported.
StudioSceneTemplate StudioSceneTemplate::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioSceneTemplate scene;
    scene.id = r.text("id"_L1);
    scene.name = r.text("name"_L1);
    r.expectText("category"_L1);
    r.expectText("platform"_L1);
    r.expectText("description"_L1);
    return scene;
}

StudioPosterTemplate StudioPosterTemplate::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioPosterTemplate poster;
    poster.id = r.text("id"_L1);
    poster.name = r.text("name"_L1);
    r.expectText("platform"_L1);
    r.expectInteger("width"_L1);
    r.expectInteger("height"_L1);
    poster.layout = r.object("layout"_L1);
    return poster;
}

StudioPosterDraft StudioPosterDraft::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioPosterDraft draft;
    draft.id = r.text("id"_L1);
    (void)textOfFirst(r, "product_id"_L1, "project_id"_L1);
    draft.templateId = r.optionalText("template_id"_L1);
    draft.sourceContentId = r.optionalText("source_content_id"_L1);
    r.expectText("name"_L1);
    r.expectInteger("width"_L1);
    r.expectInteger("height"_L1);
    // Kept whole, with nothing inside checked here. A "title" that is not a text comes to light
    // later, when updatePosterDraftBody is given this schema and throws.
    draft.canvasSchema = r.object("canvas_schema"_L1);
    draft.previewAssetId = r.optionalText("preview_asset_id"_L1);
    r.expectText("export_asset_id"_L1);
    return draft;
}

// The draft is read before the asset, so when both are malformed the draft's error is the one
// reported.
StudioPosterGeneration StudioPosterGeneration::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioPosterGeneration generation;
    generation.poster = StudioPosterDraft::fromJson(r.object("poster"_L1));
    generation.asset = StudioAsset::fromJson(r.object("asset"_L1));
    r.expectInteger("quota_consumed"_L1);
    generation.deduplicated = r.boolean("deduplicated"_L1);
    return generation;
}

StudioBatchItem StudioBatchItem::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioBatchItem item;
    r.expectText("product_id"_L1);
    item.productName = r.optionalText("product_name"_L1);
    item.status = r.text("status"_L1);
    r.expectText("job_id"_L1);
    item.errorMessage = r.optionalText("error_message"_L1);
    return item;
}

StudioBatchRun StudioBatchRun::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioBatchRun run;
    run.id = r.text("id"_L1);
    run.operation = r.text("operation"_L1);
    run.status = r.text("status"_L1);
    // The numbers are taken as sent: nothing here requires successes and failures to add up to the
    // total, or progress to lie within a range.
    run.progress = toInt(r.integer("progress"_L1));
    run.totalCount = toInt(r.integer("total_count"_L1));
    run.successCount = toInt(r.integer("success_count"_L1));
    run.failedCount = toInt(r.integer("failed_count"_L1));
    run.currentStage = r.text("current_stage"_L1);
    run.items = r.list<StudioBatchItem>("items"_L1, &StudioBatchItem::fromJson);
    return run;
}

StudioUnifiedJob StudioUnifiedJob::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioUnifiedJob job;
    job.id = r.text("id"_L1);
    job.jobKind = r.text("job_kind"_L1);
    // {"product_name": null, "project_name": "Mug"} gives Mug; a number in product_name fails
    // instead of falling through to project_name.
    job.productName = textOfFirst(r, "product_name"_L1, "project_name"_L1);
    job.status = r.text("status"_L1);
    job.currentStage = r.text("current_stage"_L1);
    job.publicEngineName = r.text("public_engine_name"_L1, job.publicEngineName);
    job.summary = r.text("summary"_L1);
    // A null or missing time is no error here, so a job without a finished_at is read with its
    // finish time unknown.
    job.startedAt = parseDateTime(json.value("started_at"_L1));
    job.finishedAt = parseDateTime(json.value("finished_at"_L1));
    return job;
}
