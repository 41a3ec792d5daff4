#include "features/studio/data/StudioRepository.h"

#include "core/json/JsonReader.h"
#include "core/network/ApiClient.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMimeDatabase>
#include <QUrlQuery>

#include <chrono>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A generation request stays open while the service renders; the defaults would cut it off.
const RequestOptions kGenerateImagesOptions{std::chrono::seconds(120), std::chrono::seconds(900)};
const RequestOptions kGenerateAiPosterOptions{std::chrono::seconds(120), std::chrono::seconds(240)};

constexpr int kSuggestionCount = 4;

QJsonObject requireObject(const QJsonValue& value) {
    if (!value.isObject())
        throw JsonReadError(u"data"_s, u"an object"_s);
    return value.toObject();
}

template <class T>
QList<T> readList(const QJsonValue& value, T (*read)(const QJsonObject&)) {
    if (!value.isArray())
        throw JsonReadError(u"data"_s, u"a list"_s);
    const QJsonArray items = value.toArray();
    QList<T> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        if (!item.isObject())
            throw JsonReadError(u"data"_s, u"a list of objects"_s);
        out.append(read(item.toObject()));
    }
    return out;
}

// Suggestions are texts, but whatever the service puts in the list is shown in its plain text form.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 whole = value.toInteger();
        return double(whole) == d ? QString::number(whole) : QString::number(d, 'g', 17);
    }
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QStringList readTextList(const QJsonValue& value) {
    if (!value.isArray())
        throw JsonReadError(u"data"_s, u"a list"_s);
    QStringList out;
    for (const auto& item : value.toArray())
        out.append(textForm(item));
    return out;
}

// Upload answers come back raw: an envelope that succeeded yields its data, anything else is read as it is.
QJsonValue unwrapUpload(const QJsonValue& body) {
    if (body.isObject()) {
        const QJsonObject object = body.toObject();
        if (object.value("success"_L1) == QJsonValue(true))
            return object.value("data"_L1);
    }
    return body;
}

void insertTrimmedIfNotEmpty(QJsonObject& body, QLatin1StringView key, const QString& value) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty())
        body.insert(key, trimmed);
}

void insertIfNotEmpty(QJsonObject& body, QLatin1StringView key, const QString& value) {
    if (!value.isEmpty())
        body.insert(key, value);
}

QJsonArray toJsonArray(const QStringList& texts) {
    QJsonArray out;
    for (const auto& text : texts)
        out.append(text);
    return out;
}

// An all-zero map still says "these types, none of each": it is sent as an empty list, not left out.
QJsonArray outputSpecs(const StudioImageTypeCounts& counts) {
    QJsonArray specs;
    for (const auto& [type, count] : counts) {
        if (count > 0)
            specs.append(QJsonObject{{u"image_type"_s, type}, {u"count"_s, count}});
    }
    return specs;
}

FormData::Part filePart(const QString& filePath) {
    QString fileName = QFileInfo(filePath).fileName();
    if (fileName.isEmpty())
        fileName = u"upload.png"_s;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    FormData::Part part;
    part.filePath = filePath;
    part.fileName = fileName;
    part.contentType = mime.isValid() && !mime.isDefault() ? mime.name() : u"application/octet-stream"_s;
    return part;
}

QString productImagesPath(const QString& productId, QStringView tail = {}) {
    return u"product-images/products/"_s + productId + tail;
}

} // namespace

StudioRepository::StudioRepository(std::shared_ptr<ApiClient> apiClient)
    : m_apiClient(std::move(apiClient)) {}

StudioRepository::~StudioRepository() = default;

// Request bodies ------------------------------------------------------------------------------------------

QJsonObject StudioRepository::createProjectBody(const CreateProjectInput& input) {
    QJsonObject body;
    body.insert("name"_L1, input.productName.isEmpty() ? input.name : input.productName);
    body.insert("category"_L1, input.category);
    body.insert("platform"_L1, u"douyin"_s);
    body.insert("selling_points"_L1, input.sellingPoints);
    insertTrimmedIfNotEmpty(body, "brand"_L1, input.brand);
    insertTrimmedIfNotEmpty(body, "target_audience"_L1, input.targetAudience);
    insertTrimmedIfNotEmpty(body, "usage_scenario"_L1, input.usageScenario);
    if (!input.rawData.isEmpty())
        body.insert("raw_data"_L1, input.rawData);
    return body;
}

QJsonObject StudioRepository::draftSellingPointsBody(const DraftSellingPointsInput& input) {
    QJsonObject body;
    body.insert("name"_L1, input.name);
    body.insert("category"_L1, input.category);
    body.insert("idempotency_key"_L1, input.idempotencyKey);
    insertTrimmedIfNotEmpty(body, "brand"_L1, input.brand);
    insertTrimmedIfNotEmpty(body, "material_or_ingredient"_L1, input.materialOrIngredient);
    insertTrimmedIfNotEmpty(body, "target_audience"_L1, input.targetAudience);
    insertTrimmedIfNotEmpty(body, "usage_scenario"_L1, input.usageScenario);
    insertTrimmedIfNotEmpty(body, "product_story"_L1, input.productStory);
    body.insert("count"_L1, kSuggestionCount);
    return body;
}

QJsonObject StudioRepository::generateCopyBody(const GenerateCopyInput& input) {
    QJsonObject body;
    body.insert("product_id"_L1, input.productId);
    body.insert("platform"_L1, input.platform);
    body.insert("idempotency_key"_L1, input.idempotencyKey);
    insertIfNotEmpty(body, "custom_direction"_L1, input.customDirection);
    insertIfNotEmpty(body, "style"_L1, input.style);
    insertIfNotEmpty(body, "keywords"_L1, input.keywords);
    return body;
}

QJsonObject StudioRepository::createImageProjectBody(const CreateImageProjectInput& input) {
    QJsonObject body;
    body.insert("product_id"_L1, input.productId);
    body.insert("platform"_L1, input.platform);
    body.insert("aspect_ratio"_L1, input.aspectRatio);
    body.insert("generation_mode"_L1, input.generationMode);
    body.insert("output_count"_L1, input.outputCount);
    if (input.sceneTemplateId)
        body.insert("scene_template_id"_L1, *input.sceneTemplateId);
    return body;
}

QJsonObject StudioRepository::generateImagesBody(const GenerateImagesInput& input) {
    QJsonObject body;
    body.insert("platform"_L1, input.platform);
    body.insert("aspect_ratio"_L1, input.aspectRatio);
    body.insert("generation_mode"_L1, input.generationMode);
    body.insert("output_count"_L1, input.outputCount);
    if (!input.outputSpecs.isEmpty())
        body.insert("output_specs"_L1, outputSpecs(input.outputSpecs));
    if (input.sceneTemplateId)
        body.insert("scene_template_id"_L1, *input.sceneTemplateId);
    body.insert("auto_complete_details"_L1, input.autoCompleteDetails);
    if (input.brandLogoAssetId && !input.brandLogoAssetId->isEmpty())
        body.insert("brand_logo_asset_id"_L1, *input.brandLogoAssetId);
    const bool composes = !input.compositionAssetIds.isEmpty();
    if (composes)
        body.insert("composition_asset_ids"_L1, toJsonArray(input.compositionAssetIds.mid(0, 3)));
    body.insert("ai_compose_layout"_L1, composes);
    body.insert("selling_point_mode"_L1, input.sellingPointMode);
    if (!input.sellingPoints.isEmpty())
        body.insert("selling_points"_L1, toJsonArray(input.sellingPoints));
    body.insert("creative_package"_L1, input.creativePackage);
    body.insert("text_mode"_L1, input.textMode);
    if (!input.textContents.isEmpty())
        body.insert("text_contents"_L1, toJsonArray(input.textContents));
    if (!input.textMaterials.isEmpty()) {
        QJsonArray materials;
        for (const auto& material : input.textMaterials)
            materials.append(QJsonObject{{u"id"_s, material.id}, {u"content"_s, material.content}});
        body.insert("text_materials"_L1, materials);
    }
    insertTrimmedIfNotEmpty(body, "scene_style"_L1, input.sceneStyle);
    if (!input.productContextFields.isEmpty())
        body.insert("product_context_fields"_L1, toJsonArray(input.productContextFields));
    body.insert("white_background_mode"_L1, input.whiteBackgroundMode);
    body.insert("idempotency_key"_L1, input.idempotencyKey);
    return body;
}

QJsonObject StudioRepository::createPosterDraftBody(const CreatePosterDraftInput& input) {
    QJsonObject body;
    body.insert("product_id"_L1, input.productId);
    body.insert("template_id"_L1, input.templateId);
    body.insert("name"_L1, input.name);
    body.insert("canvas_schema"_L1, input.canvasSchema);
    if (input.sourceContentId)
        body.insert("source_content_id"_L1, *input.sourceContentId);
    return body;
}

QJsonObject StudioRepository::updatePosterDraftBody(const UpdatePosterDraftInput& input) {
    QJsonObject body;
    body.insert("template_id"_L1, input.templateId);
    body.insert("name"_L1, input.name);
    body.insert("canvas_schema"_L1, input.canvasSchema);
    body.insert("poster_copy"_L1, JsonReader(input.canvasSchema).text("title"_L1));
    if (input.sourceContentId)
        body.insert("source_content_id"_L1, *input.sourceContentId);
    return body;
}

QJsonObject StudioRepository::createBatchRunBody(const CreateBatchRunInput& input) {
    QJsonObject body;
    body.insert("operation"_L1, input.operation);
    body.insert("product_ids"_L1, toJsonArray(input.productIds));
    body.insert("platform"_L1, input.platform);
    body.insert("aspect_ratio"_L1, u"3:4"_s);
    body.insert("idempotency_key"_L1, input.idempotencyKey);
    if (!input.outputSpecs.isEmpty())
        body.insert("output_specs"_L1, outputSpecs(input.outputSpecs));
    insertIfNotEmpty(body, "copy_style"_L1, input.copyStyle);
    insertIfNotEmpty(body, "keywords"_L1, input.keywords);
    return body;
}

// Products ------------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioProject>> StudioRepository::listProjects() {
    co_return readList(co_await m_apiClient->getJson(u"products"_s), &StudioProject::fromJson);
}

QCoro::Task<StudioProject> StudioRepository::createProject(CreateProjectInput input) {
    const QJsonObject body = createProjectBody(input);
    co_return StudioProject::fromJson(requireObject(co_await m_apiClient->postJson(u"products"_s, body)));
}

QCoro::Task<QStringList> StudioRepository::suggestDraftSellingPoints(DraftSellingPointsInput input) {
    const QJsonObject body = draftSellingPointsBody(input);
    co_return readTextList(co_await m_apiClient->postJson(u"products/selling-point-suggestions"_s, body));
}

// Product copy --------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioContent>> StudioRepository::listContents(std::optional<QString> productId) {
    QUrlQuery query;
    if (productId)
        query.addQueryItem(u"product_id"_s, *productId);
    co_return readList(co_await m_apiClient->getJson(u"product-copy/contents"_s, query),
                       &StudioContent::fromJson);
}

QCoro::Task<StudioCopyJob> StudioRepository::generateCopy(GenerateCopyInput input) {
    const QJsonObject body = generateCopyBody(input);
    co_return StudioCopyJob::fromJson(
        requireObject(co_await m_apiClient->postJson(u"product-copy/generate"_s, body)));
}

// Product images ------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioSceneTemplate>> StudioRepository::listSceneTemplates() {
    QUrlQuery query;
    query.addQueryItem(u"featured"_s, u"true"_s);
    co_return readList(co_await m_apiClient->getJson(u"scene-templates"_s, query),
                       &StudioSceneTemplate::fromJson);
}

QCoro::Task<StudioImageProject> StudioRepository::getImageProject(QString productId) {
    co_return StudioImageProject::fromJson(
        requireObject(co_await m_apiClient->getJson(productImagesPath(productId))));
}

QCoro::Task<StudioImageProject> StudioRepository::createImageProject(CreateImageProjectInput input) {
    const QJsonObject body = createImageProjectBody(input);
    co_return StudioImageProject::fromJson(
        requireObject(co_await m_apiClient->postJson(u"product-images/products"_s, body)));
}

QCoro::Task<StudioImageProject> StudioRepository::uploadOriginal(QString filePath, QString productId) {
    FormData form;
    const FormData::Part file = filePart(filePath);
    form.addFile(u"file"_s, file.filePath, file.fileName, file.contentType);
    const RawResponse response =
        co_await m_apiClient->upload(productImagesPath(productId, u"/upload-original"), form);
    co_return StudioImageProject::fromJson(requireObject(unwrapUpload(response.body)));
}

QCoro::Task<StudioImageProject> StudioRepository::removeBackground(QString productId) {
    co_return StudioImageProject::fromJson(
        requireObject(co_await m_apiClient->postJson(productImagesPath(productId, u"/remove-background"))));
}

QCoro::Task<StudioImageProject> StudioRepository::selectFrontReference(QString assetId, QString productId) {
    const QJsonObject body{{u"asset_id"_s, assetId}};
    co_return StudioImageProject::fromJson(
        requireObject(co_await m_apiClient->postJson(productImagesPath(productId, u"/select-source"), body)));
}

QCoro::Task<StudioImageProject> StudioRepository::deleteOriginal(QString assetId, QString productId) {
    co_return StudioImageProject::fromJson(requireObject(
        co_await m_apiClient->deleteJson(productImagesPath(productId, u"/originals/") + assetId)));
}

QCoro::Task<StudioImageJob> StudioRepository::generateImages(GenerateImagesInput input) {
    const QJsonObject body = generateImagesBody(input);
    co_return StudioImageJob::fromJson(requireObject(co_await m_apiClient->postJson(
        productImagesPath(input.productId, u"/generate"), body, kGenerateImagesOptions)));
}

QCoro::Task<QStringList> StudioRepository::suggestSellingPoints(QString idempotencyKey, QString productId) {
    QUrlQuery query;
    query.addQueryItem(u"count"_s, QString::number(kSuggestionCount));
    query.addQueryItem(u"idempotency_key"_s, idempotencyKey);
    co_return readTextList(
        co_await m_apiClient->getJson(productImagesPath(productId, u"/selling-point-suggestions"), query));
}

// Materials -----------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioAsset>> StudioRepository::listMaterials(std::optional<QString> projectId) {
    QUrlQuery query;
    if (projectId)
        query.addQueryItem(u"product_id"_s, *projectId);
    co_return readList(co_await m_apiClient->getJson(u"materials"_s, query), &StudioAsset::fromJson);
}

QCoro::Task<StudioAsset> StudioRepository::uploadMaterial(QString filePath, QString assetType,
                                                          std::optional<QString> projectId) {
    FormData form;
    if (projectId)
        form.addField(u"product_id"_s, *projectId);
    form.addField(u"asset_type"_s, assetType);
    const FormData::Part file = filePart(filePath);
    form.addFile(u"file"_s, file.filePath, file.fileName, file.contentType);
    const RawResponse response = co_await m_apiClient->upload(u"materials/upload"_s, form);
    co_return StudioAsset::fromJson(requireObject(unwrapUpload(response.body)));
}

QCoro::Task<void> StudioRepository::deleteMaterial(QString assetId) {
    co_await m_apiClient->deleteJson(u"materials/"_s + assetId);
}

QCoro::Task<QString> StudioRepository::getMaterialDownloadUrl(QString assetId) {
    const QJsonObject answer =
        requireObject(co_await m_apiClient->postJson(u"materials/"_s + assetId + u"/download-url"_s));
    co_return JsonReader(answer).text("download_url"_L1);
}

QCoro::Task<QByteArray> StudioRepository::downloadMaterial(QString assetId) {
    const QString address = co_await getMaterialDownloadUrl(assetId);
    if (address.isEmpty())
        throw std::runtime_error("下载地址为空");
    co_return co_await m_apiClient->downloadBytes(resolveAssetUrl(address));
}

// Posters -------------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioPosterTemplate>> StudioRepository::listPosterTemplates() {
    co_return readList(co_await m_apiClient->getJson(u"poster-editor/templates"_s),
                       &StudioPosterTemplate::fromJson);
}

QCoro::Task<QList<StudioPosterDraft>> StudioRepository::listPosterDrafts(QString productId) {
    QUrlQuery query;
    query.addQueryItem(u"product_id"_s, productId);
    co_return readList(co_await m_apiClient->getJson(u"poster-editor/drafts"_s, query),
                       &StudioPosterDraft::fromJson);
}

QCoro::Task<StudioPosterDraft> StudioRepository::createPosterDraft(CreatePosterDraftInput input) {
    const QJsonObject body = createPosterDraftBody(input);
    co_return StudioPosterDraft::fromJson(
        requireObject(co_await m_apiClient->postJson(u"poster-editor/drafts"_s, body)));
}

QCoro::Task<StudioPosterDraft> StudioRepository::updatePosterDraft(UpdatePosterDraftInput input) {
    // Built before anything is sent: a schema with a non-text title fails here, not on the service.
    const QJsonObject body = updatePosterDraftBody(input);
    co_return StudioPosterDraft::fromJson(
        requireObject(co_await m_apiClient->putJson(u"poster-editor/drafts/"_s + input.draftId, body)));
}

QCoro::Task<StudioContent> StudioRepository::generatePosterCopy(QString idempotencyKey, QString posterType,
                                                                QString productId, QString visualDirection) {
    const QJsonObject body{{u"product_id"_s, productId},
                           {u"poster_type"_s, posterType},
                           {u"visual_direction"_s, visualDirection},
                           {u"idempotency_key"_s, idempotencyKey}};
    co_return StudioContent::fromJson(
        requireObject(co_await m_apiClient->postJson(u"poster-editor/copy"_s, body)));
}

QCoro::Task<StudioPosterGeneration>
StudioRepository::generateAiPoster(QString idempotencyKey, QString draftId, QString sourceAssetId) {
    const QJsonObject body{{u"source_asset_id"_s, sourceAssetId}, {u"idempotency_key"_s, idempotencyKey}};
    co_return StudioPosterGeneration::fromJson(requireObject(co_await m_apiClient->postJson(
        u"poster-editor/drafts/"_s + draftId + u"/generate"_s, body, kGenerateAiPosterOptions)));
}

// Batch runs and jobs -------------------------------------------------------------------------------------

QCoro::Task<QList<StudioBatchRun>> StudioRepository::listBatchRuns() {
    co_return readList(co_await m_apiClient->getJson(u"batch-generation/runs"_s), &StudioBatchRun::fromJson);
}

QCoro::Task<StudioBatchRun> StudioRepository::createBatchRun(CreateBatchRunInput input) {
    const QJsonObject body = createBatchRunBody(input);
    co_return StudioBatchRun::fromJson(
        requireObject(co_await m_apiClient->postJson(u"batch-generation/runs"_s, body)));
}

QCoro::Task<StudioBatchRun> StudioRepository::cancelBatchRun(QString runId) {
    co_return StudioBatchRun::fromJson(
        requireObject(co_await m_apiClient->postJson(u"batch-generation/runs/"_s + runId + u"/cancel"_s)));
}

QCoro::Task<QList<StudioUnifiedJob>> StudioRepository::listJobs() {
    co_return readList(co_await m_apiClient->getJson(u"jobs"_s), &StudioUnifiedJob::fromJson);
}

QCoro::Task<void> StudioRepository::cancelJob(QString jobId) {
    co_await m_apiClient->postJson(u"jobs/"_s + jobId + u"/cancel"_s);
}

// Addresses -----------------------------------------------------------------------------------------------

QString StudioRepository::resolveAssetUrl(const std::optional<QString>& address) const {
    return resolveAssetUrl(m_apiClient->baseUrl(), address);
}

QString StudioRepository::resolveAssetUrl(const QString& baseUrl, const std::optional<QString>& address) {
    if (!address || address->isEmpty())
        return {};
    if (address->startsWith("http://"_L1) || address->startsWith("https://"_L1))
        return *address;
    // Files are served from the host itself, beside the API rather than under it.
    QString origin = baseUrl;
    const qsizetype api = origin.indexOf("/api"_L1);
    if (api >= 0)
        origin.truncate(api);
    if (origin.endsWith(u'/'))
        origin.chop(1);
    return origin + *address;
}
