#include "features/studio/domain/StudioModels.h"

#include "core/json/JsonReader.h"

#include <QJsonValue>

#include <limits>

namespace {

using namespace Qt::StringLiterals;

// Counts and orders are small; a value past the range of int is clamped rather than wrapped.
int toInt(qint64 value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

std::optional<int> toOptionalInt(const std::optional<qint64>& value) {
    if (!value)
        return std::nullopt;
    return toInt(*value);
}

// Job times: anything that is not a non-empty, readable text is simply unknown. A time without a zone is
// the service's UTC; the result is local time for display.
std::optional<QDateTime> parseDateTime(const QJsonValue& value) {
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

} // namespace

StudioProject StudioProject::fromJson(const QJsonObject& json) {
    const JsonReader top(json);
    // A "product" that is there but not an object is a malformed answer, not a missing one.
    std::optional<JsonReader> nested;
    if (auto product = top.optionalObject("product"_L1))
        nested.emplace(*product);
    const auto from = [&](QLatin1StringView key) -> const JsonReader& {
        return nested && nested->has(key) ? *nested : top;
    };

    StudioProject project;
    project.id = top.text("id"_L1);
    project.name = top.text("name"_L1);
    project.productName = textOfFirst(top, "product_name"_L1, "name"_L1);
    project.category = top.optionalText("category"_L1);
    project.platform = top.text("platform"_L1, project.platform);
    top.expectText("status"_L1);
    top.expectText("cover_asset_id"_L1);
    from("price"_L1).expectNumber("price"_L1);
    project.sellingPoints = from("selling_points"_L1).optionalText("selling_points"_L1);
    project.brand = from("brand"_L1).optionalText("brand"_L1);
    project.targetAudience = from("target_audience"_L1).optionalText("target_audience"_L1);
    project.usageScenario = from("usage_scenario"_L1).optionalText("usage_scenario"_L1);
    project.promotion = from("promotion"_L1).optionalText("promotion"_L1);
    project.rawData = from("raw_data"_L1).object("raw_data"_L1);
    return project;
}

StudioContent StudioContent::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioContent content;
    content.id = r.text("id"_L1);
    (void)textOfFirst(r, "product_id"_L1, "project_id"_L1);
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
    if (const auto content = r.objectIfObject("content"_L1))
        job.content = StudioContent::fromJson(*content);
    return job;
}

StudioAsset StudioAsset::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioAsset asset;
    asset.id = r.text("id"_L1);
    (void)textOfFirst(r, "product_id"_L1, "project_id"_L1);
    asset.assetType = r.text("asset_type"_L1);
    asset.fileName = r.text("file_name"_L1);
    asset.publicUrl = r.optionalText("public_url"_L1);
    asset.thumbnailUrl = r.optionalText("thumbnail_url"_L1);
    asset.creativeGroup = r.optionalText("creative_group"_L1);
    asset.creativeRole = r.optionalText("creative_role"_L1);
    asset.creativeOrder = toOptionalInt(r.optionalInteger("creative_order"_L1));
    asset.detailSequence = toOptionalInt(r.optionalInteger("detail_sequence"_L1));
    r.expectInteger("detail_total"_L1);
    return asset;
}

StudioImageJob StudioImageJob::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    StudioImageJob job;
    r.expectText("id"_L1);
    (void)textOfFirst(r, "product_id"_L1, "project_id"_L1);
    job.status = r.text("status"_L1);
    job.progress = toInt(r.integer("progress"_L1, job.progress));
    job.currentStage = r.text("current_stage"_L1);
    job.outputCount = toInt(r.integer("output_count"_L1, job.outputCount));
    job.successCount = toInt(r.integer("success_count"_L1, job.successCount));
    r.expectInteger("failed_count"_L1);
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
    draft.canvasSchema = r.object("canvas_schema"_L1);
    draft.previewAssetId = r.optionalText("preview_asset_id"_L1);
    r.expectText("export_asset_id"_L1);
    return draft;
}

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
    job.productName = textOfFirst(r, "product_name"_L1, "project_name"_L1);
    job.status = r.text("status"_L1);
    job.currentStage = r.text("current_stage"_L1);
    job.publicEngineName = r.text("public_engine_name"_L1, job.publicEngineName);
    job.summary = r.text("summary"_L1);
    job.startedAt = parseDateTime(json.value("started_at"_L1));
    job.finishedAt = parseDateTime(json.value("finished_at"_L1));
    return job;
}
