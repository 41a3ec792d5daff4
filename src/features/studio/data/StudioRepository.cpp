/*
 * Turns typed inputs into requests to the content-generation service and reads the answers into
 * studio models. A call puts its body or query together first, sends it through the shared
 * ApiClient, checks the outer shape of the answer and hands each object to the model's fromJson.
 * Lists of models and the image workspace fetched by product id take a further step that weighs
 * the answer and picks between reading it in place and reading it on a worker. Uploads differ at
 * both ends: the file is prepared before sending, and the raw answer is unwrapped before it is
 * read. The body builders are static and use no repository state, so key order and the rules for
 * optional keys live there alone.
 */
#include "features/studio/data/StudioRepository.h"

#include "core/async/OffThread.h"
#include "core/json/JsonReader.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiPath.h"
#include "core/network/JsonBody.h"
#include "core/network/UploadProgress.h"
#include "features/studio/data/UploadFiles.h"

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
// Only the second figure differs from the image options: 240 seconds, four minutes, against 900,
// the fifteen minutes the header gives for generateImages.
const RequestOptions kGenerateAiPosterOptions{std::chrono::seconds(120), std::chrono::seconds(240)};

// Shared by both suggestion calls: a number in the draft body, text in the query for an existing
// product. The length of the answer is not checked against it.
constexpr int kSuggestionCount = 4;

// Stands between an answer and fromJson because toObject() turns a null, a list or a text into an
// empty object; without the check such an answer would reach the model as an object with no
// fields.
QJsonObject requireObject(const QJsonValue& value) {
    if (!value.isObject())
        throw JsonReadError(u"data"_s, u"an object"_s);
    return value.toObject();
}

// All or nothing: one entry that is no object throws and the entries read so far are dropped.
// Order is kept and an empty list gives an empty result. The reader is a plain function pointer,
// so it carries no state when readListOf hands it to a worker.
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

// Roughly how many objects reading an answer walks: the entries of a list times one plus the entries of the
// lists its first entry holds, or for an object one plus the entries of its lists. Cheap on purpose: it
// looks at one object only.
qsizetype nestedEntries(const QJsonObject& object) {
    // Counts only lists held directly by the object; a list inside a nested object adds nothing.
    qsizetype count = 0;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it->isArray())
            count += it->toArray().size();
    return count;
}

// Twenty entries whose first holds lists of 3 and 4 weigh 20 * (1 + 7) = 160, enough for the
// worker; an object with lists of 100 and 20 weighs 121 and is read in place. Anything that is
// neither list nor object weighs 0, so its shape error is thrown in place.
qsizetype readWeight(const QJsonValue& value) {
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        // A first entry that is no object counts as an empty one, leaving the weight at the number
        // of entries; rejecting it is left to readList.
        return items.isEmpty() ? 0 : items.size() * (1 + nestedEntries(items.first().toObject()));
    }
    return value.isObject() ? 1 + nestedEntries(value.toObject()) : 0;
}

// A polled page reads long lists every few seconds; from this many objects on they are read on the worker,
// below it the hop costs more than the read.
constexpr qsizetype kOffThreadObjects = 128;

// The work is built before the wait: GCC 12 mishandles a temporary argument inside co_await.
template <class T>
QCoro::Task<QList<T>> readListOf(QJsonValue value, T (*read)(const QJsonObject&)) {
    // The bound is strict: a weight of 127 is read here, 128 goes to the worker.
    if (readWeight(value) < kOffThreadObjects)
        co_return readList(value, read);
    // The answer moves into the closure, so the worker reads data the closure owns and not this
    // coroutine's parameter. `value` must not be used here afterwards.
    auto work = [value = std::move(value), read] { return readList(value, read); };
    co_return co_await OffThread::run(std::move(work));
}

// Counterpart of readListOf for a single object. The shape check sits inside both branches, since
// a long list arriving where an object was due can weigh enough for the worker and has to be
// refused there too.
template <class T>
QCoro::Task<T> readObjectOf(QJsonValue value, T (*read)(const QJsonObject&)) {
    if (readWeight(value) < kOffThreadObjects)
        co_return read(requireObject(value));
    auto work = [value = std::move(value), read] { return read(requireObject(value)); };
    co_return co_await OffThread::run(std::move(work));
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
        // toInteger() gives 0 for a number with a fraction, so 2.5 compares unequal below and
        // prints as "2.5", while 4.0 prints as "4". Printing the integer and not the double also
        // keeps the digits of whole numbers above 2^53. Seventeen significant digits are enough to
        // tell any two doubles apart, at the price of 0.1 showing as 0.10000000000000001.
        const qint64 whole = value.toInteger();
        return double(whole) == d ? QString::number(whole) : QString::number(d, 'g', 17);
    }
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // The one type without a text form; it leaves the switch and ends as an empty string.
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// Only the outer list is checked. Entries are converted, not refused or skipped: ["a", 4, null]
// becomes "a", "4", "null".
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
        // Compared with a JSON true, so 1 or "true" does not count as an envelope. A successful
        // envelope without "data" yields an undefined value, which requireObject then refuses in
        // the upload calls.
        if (object.value("success"_L1) == QJsonValue(true))
            return object.value("data"_L1);
    }
    return body;
}

// For text typed with stray spaces: "  red " goes out as "red", and a text of spaces alone leaves
// the key out.
void insertTrimmedIfNotEmpty(JsonBody& body, const QString& key, const QString& value) {
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty())
        body.insert(key, trimmed);
}

// Unlike the trimming variant, spaces count as content here: " " is sent as it stands.
void insertIfNotEmpty(JsonBody& body, const QString& key, const QString& value) {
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
QList<JsonBody> outputSpecs(const StudioImageTypeCounts& counts) {
    QList<JsonBody> specs;
    // Specs follow the order of the list, and a type listed twice gives two specs, since nothing
    // merges them. With MAIN_VISUAL at 2 and another type at 0, one spec is sent.
    for (const auto& [type, count] : counts) {
        if (count > 0)
            specs.append(JsonBody().insert(u"image_type"_s, type).insert(u"count"_s, count));
    }
    return specs;
}

// Describes the prepared file for the form. The path says where the bytes are; the name is what
// the service sees and the only source of the content type.
FormData::Part filePart(const UploadFiles::Prepared& prepared) {
    const QString& filePath = prepared.path;
    QString fileName = prepared.fileName;
    if (fileName.isEmpty())
        fileName = u"upload.png"_s;
    // Matching by extension looks at the name only, so the file is not opened here.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    FormData::Part part;
    part.filePath = filePath;
    part.fileName = fileName;
    // An extension Qt does not know yields its default type; that case and an invalid type both
    // end as the general binary type.
    part.contentType = mime.isValid() && !mime.isDefault() ? mime.name() : u"application/octet-stream"_s;
    return part;
}

// The tail is appended as it stands, so it must bring its own leading slash. A further id belongs
// in ApiPath::id() and not in the tail, which is why deleteOriginal builds its path itself.
QString productImagesPath(const QString& productId, QStringView tail = {}) {
    return ApiPath(u"product-images/products").id(productId).toString() + tail;
}

} // namespace

// Shares ownership of the client, which therefore lives at least as long as the repository. The
// calls below are member coroutines that reach it through `this`, so the repository has to stay
// alive until they are done with the client.
StudioRepository::StudioRepository(std::shared_ptr<ApiClient> apiClient)
    : m_apiClient(std::move(apiClient)) {}

StudioRepository::~StudioRepository() = default;

// Request bodies ------------------------------------------------------------------------------------------

JsonBody StudioRepository::createProjectBody(const CreateProjectInput& input) {
    JsonBody body;
    // The product name wins and the project name is the fallback. The test does not trim, so a
    // product name of spaces still wins.
    body.insert(u"name"_s, input.productName.isEmpty() ? input.name : input.productName);
    body.insert(u"category"_s, input.category);
    // Fixed here, as the input has no platform field; the copy, image and batch bodies take theirs
    // from the caller.
    body.insert(u"platform"_s, u"douyin"_s);
    body.insert(u"selling_points"_s, input.sellingPoints);
    insertTrimmedIfNotEmpty(body, u"brand"_s, input.brand);
    insertTrimmedIfNotEmpty(body, u"target_audience"_s, input.targetAudience);
    insertTrimmedIfNotEmpty(body, u"usage_scenario"_s, input.usageScenario);
    // An empty body means no raw data: the key is left out, not sent as an empty object.
    if (!input.rawData.isEmpty())
        body.insert(u"raw_data"_s, input.rawData);
    return body;
}

// Name, category and the idempotency key go out even when empty; the descriptive texts only when
// something is left after trimming.
JsonBody StudioRepository::draftSellingPointsBody(const DraftSellingPointsInput& input) {
    JsonBody body;
    body.insert(u"name"_s, input.name);
    body.insert(u"category"_s, input.category);
    body.insert(u"idempotency_key"_s, input.idempotencyKey);
    insertTrimmedIfNotEmpty(body, u"brand"_s, input.brand);
    insertTrimmedIfNotEmpty(body, u"material_or_ingredient"_s, input.materialOrIngredient);
    insertTrimmedIfNotEmpty(body, u"target_audience"_s, input.targetAudience);
    insertTrimmedIfNotEmpty(body, u"usage_scenario"_s, input.usageScenario);
    insertTrimmedIfNotEmpty(body, u"product_story"_s, input.productStory);
    body.insert(u"count"_s, kSuggestionCount);
    return body;
}

// Direction, style and keywords are left out when empty but otherwise sent untrimmed, so a caller
// that wants them without outer spaces trims them first.
JsonBody StudioRepository::generateCopyBody(const GenerateCopyInput& input) {
    JsonBody body;
    body.insert(u"product_id"_s, input.productId);
    body.insert(u"platform"_s, input.platform);
    body.insert(u"idempotency_key"_s, input.idempotencyKey);
    insertIfNotEmpty(body, u"custom_direction"_s, input.customDirection);
    insertIfNotEmpty(body, u"style"_s, input.style);
    insertIfNotEmpty(body, u"keywords"_s, input.keywords);
    return body;
}

JsonBody StudioRepository::createImageProjectBody(const CreateImageProjectInput& input) {
    JsonBody body;
    body.insert(u"product_id"_s, input.productId);
    body.insert(u"platform"_s, input.platform);
    body.insert(u"aspect_ratio"_s, input.aspectRatio);
    body.insert(u"generation_mode"_s, input.generationMode);
    body.insert(u"output_count"_s, input.outputCount);
    // Tests for presence only: an id that is set but empty is still sent.
    if (input.sceneTemplateId)
        body.insert(u"scene_template_id"_s, *input.sceneTemplateId);
    return body;
}

// Product id is absent on purpose of the path: generateImages puts it into the address. Lists are
// left out when empty, whereas the flags and modes are sent whatever their value.
JsonBody StudioRepository::generateImagesBody(const GenerateImagesInput& input) {
    JsonBody body;
    body.insert(u"platform"_s, input.platform);
    body.insert(u"aspect_ratio"_s, input.aspectRatio);
    body.insert(u"generation_mode"_s, input.generationMode);
    body.insert(u"output_count"_s, input.outputCount);
    if (!input.outputSpecs.isEmpty())
        body.insert(u"output_specs"_s, outputSpecs(input.outputSpecs));
    if (input.sceneTemplateId)
        body.insert(u"scene_template_id"_s, *input.sceneTemplateId);
    body.insert(u"auto_complete_details"_s, input.autoCompleteDetails);
    // Stricter than the scene template above: an empty logo id counts as no logo.
    if (input.brandLogoAssetId && !input.brandLogoAssetId->isEmpty())
        body.insert(u"brand_logo_asset_id"_s, *input.brandLogoAssetId);
    // One test decides both keys, so the layout flag is true exactly when ids are sent. Of five
    // ids the first three go out, in the caller's order; without any the list is missing and the
    // flag is sent as false.
    const bool composes = !input.compositionAssetIds.isEmpty();
    if (composes)
        body.insert(u"composition_asset_ids"_s, toJsonArray(input.compositionAssetIds.mid(0, 3)));
    body.insert(u"ai_compose_layout"_s, composes);
    body.insert(u"selling_point_mode"_s, input.sellingPointMode);
    if (!input.sellingPoints.isEmpty())
        body.insert(u"selling_points"_s, toJsonArray(input.sellingPoints));
    body.insert(u"creative_package"_s, input.creativePackage);
    body.insert(u"text_mode"_s, input.textMode);
    if (!input.textContents.isEmpty())
        body.insert(u"text_contents"_s, toJsonArray(input.textContents));
    // Each material keeps its id beside its text, unlike text_contents above, which is a list of
    // bare texts.
    if (!input.textMaterials.isEmpty()) {
        QList<JsonBody> materials;
        for (const auto& material : input.textMaterials)
            materials.append(JsonBody().insert(u"id"_s, material.id).insert(u"content"_s, material.content));
        body.insert(u"text_materials"_s, materials);
    }
    // The one text of this body that is trimmed.
    insertTrimmedIfNotEmpty(body, u"scene_style"_s, input.sceneStyle);
    if (!input.productContextFields.isEmpty())
        body.insert(u"product_context_fields"_s, toJsonArray(input.productContextFields));
    body.insert(u"white_background_mode"_s, input.whiteBackgroundMode);
    body.insert(u"idempotency_key"_s, input.idempotencyKey);
    return body;
}

JsonBody StudioRepository::createPosterDraftBody(const CreatePosterDraftInput& input) {
    JsonBody body;
    body.insert(u"product_id"_s, input.productId);
    body.insert(u"template_id"_s, input.templateId);
    body.insert(u"name"_s, input.name);
    // A QJsonObject keeps its keys sorted, so inside the schema the insertion order that JsonBody
    // preserves does not apply.
    body.insert(u"canvas_schema"_s, input.canvasSchema);
    if (input.sourceContentId)
        body.insert(u"source_content_id"_s, *input.sourceContentId);
    return body;
}

// Neither the draft id nor a product id is in this body: the draft is addressed by the path, and
// the input offers no way to move it to another product.
JsonBody StudioRepository::updatePosterDraftBody(const UpdatePosterDraftInput& input) {
    JsonBody body;
    body.insert(u"template_id"_s, input.templateId);
    body.insert(u"name"_s, input.name);
    body.insert(u"canvas_schema"_s, input.canvasSchema);
    // Derived from the schema's title on each update, so callers have no separate copy text to
    // keep in step. This read is what makes the builder throw on a title that is not a text.
    body.insert(u"poster_copy"_s, JsonReader(input.canvasSchema).text("title"_L1));
    if (input.sourceContentId)
        body.insert(u"source_content_id"_s, *input.sourceContentId);
    return body;
}

JsonBody StudioRepository::createBatchRunBody(const CreateBatchRunInput& input) {
    JsonBody body;
    body.insert(u"operation"_s, input.operation);
    body.insert(u"product_ids"_s, toJsonArray(input.productIds));
    body.insert(u"platform"_s, input.platform);
    // Fixed, as the input carries no ratio.
    body.insert(u"aspect_ratio"_s, u"3:4"_s);
    body.insert(u"idempotency_key"_s, input.idempotencyKey);
    // Specs, style and keywords are included by whether they are filled, not by the operation;
    // nothing here checks that they fit it.
    if (!input.outputSpecs.isEmpty())
        body.insert(u"output_specs"_s, outputSpecs(input.outputSpecs));
    insertIfNotEmpty(body, u"copy_style"_s, input.copyStyle);
    insertIfNotEmpty(body, u"keywords"_s, input.keywords);
    return body;
}

// Products ------------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioProject>> StudioRepository::listProjects() {
    // Two waits follow each other: the first for the network, the second for the read, which hops
    // to a worker only when the list is heavy. The other model lists work the same way.
    QJsonValue data = co_await m_apiClient->getJson(u"products"_s);
    co_return co_await readListOf(std::move(data), &StudioProject::fromJson);
}

// Inputs are taken by value here and in the other coroutines: the frame keeps its own copy, while
// a reference could point at a caller's object that is gone by the time the wait ends.
QCoro::Task<StudioProject> StudioRepository::createProject(CreateProjectInput input) {
    const JsonBody body = createProjectBody(input);
    co_return StudioProject::fromJson(requireObject(co_await m_apiClient->postJson(u"products"_s, body)));
}

// Works from the description alone, before a product exists; suggestSellingPoints is the variant
// for a stored product.
QCoro::Task<QStringList> StudioRepository::suggestDraftSellingPoints(DraftSellingPointsInput input) {
    const JsonBody body = draftSellingPointsBody(input);
    co_return readTextList(co_await m_apiClient->postJson(u"products/selling-point-suggestions"_s, body));
}

// Product copy --------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioContent>> StudioRepository::listContents(std::optional<QString> productId) {
    QUrlQuery query;
    // No id means no filter. An id that is set but empty still adds the parameter.
    if (productId)
        query.addQueryItem(u"product_id"_s, *productId);
    QJsonValue data = co_await m_apiClient->getJson(u"product-copy/contents"_s, query);
    co_return co_await readListOf(std::move(data), &StudioContent::fromJson);
}

QCoro::Task<StudioCopyJob> StudioRepository::generateCopy(GenerateCopyInput input) {
    const JsonBody body = generateCopyBody(input);
    co_return StudioCopyJob::fromJson(
        requireObject(co_await m_apiClient->postJson(u"product-copy/generate"_s, body)));
}

// Product images ------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioSceneTemplate>> StudioRepository::listSceneTemplates() {
    QUrlQuery query;
    // Not a choice of the caller: the list is always requested with this filter.
    query.addQueryItem(u"featured"_s, u"true"_s);
    QJsonValue data = co_await m_apiClient->getJson(u"scene-templates"_s, query);
    co_return co_await readListOf(std::move(data), &StudioSceneTemplate::fromJson);
}

// The only single object read through readObjectOf. The calls below that change the workspace
// return the same model but read it in place.
QCoro::Task<StudioImageProject> StudioRepository::getImageProject(QString productId) {
    QJsonValue data = co_await m_apiClient->getJson(productImagesPath(productId));
    co_return co_await readObjectOf(std::move(data), &StudioImageProject::fromJson);
}

QCoro::Task<StudioImageProject> StudioRepository::createImageProject(CreateImageProjectInput input) {
    const JsonBody body = createImageProjectBody(input);
    co_return StudioImageProject::fromJson(
        requireObject(co_await m_apiClient->postJson(u"product-images/products"_s, body)));
}

QCoro::Task<StudioImageProject> StudioRepository::uploadOriginal(QString filePath, QString productId,
                                                                 QPointer<UploadProgress> progress) {
    // Kept until the answer: a converted copy lives in its scratch folder until then.
    auto preparing = UploadFiles::prepare(filePath);
    const UploadFiles::Prepared prepared = co_await std::move(preparing);
    // Tested after the wait, since the QPointer turns null if the progress object is destroyed
    // while the file is being prepared. The notice is set before the upload starts, so it is there
    // while bytes are sent.
    if (progress)
        progress->setNotice(prepared.notice);
    FormData form;
    const FormData::Part file = filePart(prepared);
    form.addFile(u"file"_s, file.filePath, file.fileName, file.contentType);
    const RawResponse response =
        co_await m_apiClient->upload(productImagesPath(productId, u"/upload-original"), form, progress);
    // upload() hands back the raw body, so the envelope has to come off before the shape check;
    // otherwise the envelope itself would be read as the workspace.
    co_return StudioImageProject::fromJson(requireObject(unwrapUpload(response.body)));
}

QCoro::Task<StudioImageProject> StudioRepository::removeBackground(QString productId) {
    co_return StudioImageProject::fromJson(
        requireObject(co_await m_apiClient->postJson(productImagesPath(productId, u"/remove-background"))));
}

// Asset id first, product id second, as in deleteOriginal. Both are QString, so a swapped call
// compiles and addresses the wrong things.
QCoro::Task<StudioImageProject> StudioRepository::selectFrontReference(QString assetId, QString productId) {
    const JsonBody body = JsonBody().insert(u"asset_id"_s, assetId);
    co_return StudioImageProject::fromJson(
        requireObject(co_await m_apiClient->postJson(productImagesPath(productId, u"/select-source"), body)));
}

// Unlike deleteMaterial, this reads the answer: the workspace has to come back, and an answer that
// is no object throws JsonReadError.
QCoro::Task<StudioImageProject> StudioRepository::deleteOriginal(QString assetId, QString productId) {
    co_return StudioImageProject::fromJson(requireObject(co_await m_apiClient->deleteJson(
        ApiPath(u"product-images/products").id(productId).add(u"originals").id(assetId))));
}

// Sent with the long limits, because the request stays open during rendering. What comes back is a
// job, not the workspace.
QCoro::Task<StudioImageJob> StudioRepository::generateImages(GenerateImagesInput input) {
    const JsonBody body = generateImagesBody(input);
    co_return StudioImageJob::fromJson(requireObject(co_await m_apiClient->postJson(
        productImagesPath(input.productId, u"/generate"), body, kGenerateImagesOptions)));
}

// A GET without a body, so the idempotency key travels in the query beside the count.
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
    // What callers call a project id goes out as product_id, here and in uploadMaterial.
    if (projectId)
        query.addQueryItem(u"product_id"_s, *projectId);
    QJsonValue data = co_await m_apiClient->getJson(u"materials"_s, query);
    co_return co_await readListOf(std::move(data), &StudioAsset::fromJson);
}

QCoro::Task<StudioAsset> StudioRepository::uploadMaterial(QString filePath, QString assetType,
                                                          std::optional<QString> projectId,
                                                          QPointer<UploadProgress> progress) {
    // `prepared` must stay a local of this coroutine until the upload has answered, for the reason
    // given in uploadOriginal.
    auto preparing = UploadFiles::prepare(filePath);
    const UploadFiles::Prepared prepared = co_await std::move(preparing);
    if (progress)
        progress->setNotice(prepared.notice);
    FormData form;
    // Without a project the field is missing altogether, not sent empty.
    if (projectId)
        form.addField(u"product_id"_s, *projectId);
    form.addField(u"asset_type"_s, assetType);
    const FormData::Part file = filePart(prepared);
    form.addFile(u"file"_s, file.filePath, file.fileName, file.contentType);
    const RawResponse response = co_await m_apiClient->upload(u"materials/upload"_s, form, progress);
    co_return StudioAsset::fromJson(requireObject(unwrapUpload(response.body)));
}

// The answer's content is ignored; a failure still reaches the caller as an exception from the
// client.
QCoro::Task<void> StudioRepository::deleteMaterial(QString assetId) {
    co_await m_apiClient->deleteJson(ApiPath(u"materials").id(assetId));
}

QCoro::Task<QString> StudioRepository::getMaterialDownloadUrl(QString assetId) {
    const QJsonObject answer =
        requireObject(co_await m_apiClient->postJson(ApiPath(u"materials").id(assetId).add(u"download-url")));
    co_return JsonReader(answer).text("download_url"_L1);
}

// Two requests in a row: one for the address, one for the bytes. The address is requested anew on
// each download and not kept.
QCoro::Task<QByteArray> StudioRepository::downloadMaterial(QString assetId) {
    const QString address = co_await getMaterialDownloadUrl(assetId);
    // Neither an ApiException nor a JsonReadError, so a caller that catches just those two does
    // not catch this. Without the check resolveAssetUrl would return "" and the download would be
    // started with no address.
    if (address.isEmpty())
        throw std::runtime_error("下载地址为空");
    // The service may answer with a path instead of an absolute address, hence the resolving step.
    co_return co_await m_apiClient->downloadBytes(resolveAssetUrl(address));
}

// Posters -------------------------------------------------------------------------------------------------

QCoro::Task<QList<StudioPosterTemplate>> StudioRepository::listPosterTemplates() {
    QJsonValue data = co_await m_apiClient->getJson(u"poster-editor/templates"_s);
    co_return co_await readListOf(std::move(data), &StudioPosterTemplate::fromJson);
}

// The product id is required here, whereas listContents and listMaterials can go unfiltered.
QCoro::Task<QList<StudioPosterDraft>> StudioRepository::listPosterDrafts(QString productId) {
    QUrlQuery query;
    query.addQueryItem(u"product_id"_s, productId);
    QJsonValue data = co_await m_apiClient->getJson(u"poster-editor/drafts"_s, query);
    co_return co_await readListOf(std::move(data), &StudioPosterDraft::fromJson);
}

QCoro::Task<StudioPosterDraft> StudioRepository::createPosterDraft(CreatePosterDraftInput input) {
    const JsonBody body = createPosterDraftBody(input);
    co_return StudioPosterDraft::fromJson(
        requireObject(co_await m_apiClient->postJson(u"poster-editor/drafts"_s, body)));
}

QCoro::Task<StudioPosterDraft> StudioRepository::updatePosterDraft(UpdatePosterDraftInput input) {
    // Built before anything is sent: a schema with a non-text title fails here, not on the service.
    const JsonBody body = updatePosterDraftBody(input);
    co_return StudioPosterDraft::fromJson(requireObject(
        co_await m_apiClient->putJson(ApiPath(u"poster-editor/drafts").id(input.draftId), body)));
}

QCoro::Task<StudioContent> StudioRepository::generatePosterCopy(QString idempotencyKey, QString posterType,
                                                                QString productId, QString visualDirection) {
    // All four keys are sent even when empty. The parameters are four QStrings in another order
    // than the keys, so check the position of each when calling.
    const JsonBody body = JsonBody()
                              .insert(u"product_id"_s, productId)
                              .insert(u"poster_type"_s, posterType)
                              .insert(u"visual_direction"_s, visualDirection)
                              .insert(u"idempotency_key"_s, idempotencyKey);
    co_return StudioContent::fromJson(
        requireObject(co_await m_apiClient->postJson(u"poster-editor/copy"_s, body)));
}

QCoro::Task<StudioPosterGeneration>
StudioRepository::generateAiPoster(QString idempotencyKey, QString draftId, QString sourceAssetId) {
    // The draft id goes into the path; only the source image and the idempotency key are in the
    // body.
    const JsonBody body =
        JsonBody().insert(u"source_asset_id"_s, sourceAssetId).insert(u"idempotency_key"_s, idempotencyKey);
    co_return StudioPosterGeneration::fromJson(requireObject(co_await m_apiClient->postJson(
        ApiPath(u"poster-editor/drafts").id(draftId).add(u"generate"), body, kGenerateAiPosterOptions)));
}

// Batch runs and jobs -------------------------------------------------------------------------------------

QCoro::Task<QList<StudioBatchRun>> StudioRepository::listBatchRuns() {
    QJsonValue data = co_await m_apiClient->getJson(u"batch-generation/runs"_s);
    co_return co_await readListOf(std::move(data), &StudioBatchRun::fromJson);
}

QCoro::Task<StudioBatchRun> StudioRepository::createBatchRun(CreateBatchRunInput input) {
    const JsonBody body = createBatchRunBody(input);
    co_return StudioBatchRun::fromJson(
        requireObject(co_await m_apiClient->postJson(u"batch-generation/runs"_s, body)));
}

// Strict where cancelJob is lenient: the answer must be the run, and anything but an object
// throws.
QCoro::Task<StudioBatchRun> StudioRepository::cancelBatchRun(QString runId) {
    co_return StudioBatchRun::fromJson(requireObject(
        co_await m_apiClient->postJson(ApiPath(u"batch-generation/runs").id(runId).add(u"cancel"))));
}

QCoro::Task<QList<StudioUnifiedJob>> StudioRepository::listJobs() {
    QJsonValue data = co_await m_apiClient->getJson(u"jobs"_s);
    co_return co_await readListOf(std::move(data), &StudioUnifiedJob::fromJson);
}

QCoro::Task<qint64> StudioRepository::cancelJob(QString jobId) {
    const QJsonValue answer = co_await m_apiClient->postJson(ApiPath(u"jobs").id(jobId).add(u"cancel"));
    // The points the job keeps charged (images it had delivered before the cancel). The cancel has been
    // taken whatever this says, so an answer without a readable figure means none rather than a failure.
    const QJsonValue charged = answer.toObject().value("charged_points"_L1);
    // An answer that is no object reads as an empty one and ends as 0 here. A charge of 12 gives
    // 12; -3, the text "12" and 2.5 each give 0, the last because toInteger() falls back to 0 for
    // a fraction.
    co_return charged.isDouble() ? qMax<qint64>(0, charged.toInteger()) : 0;
}

// Addresses -----------------------------------------------------------------------------------------------

QString StudioRepository::resolveAssetUrl(const std::optional<QString>& address) const {
    // Asks the client for its base address on each call and keeps no copy.
    return resolveAssetUrl(m_apiClient->baseUrl(), address);
}

QString StudioRepository::resolveAssetUrl(const QString& baseUrl, const std::optional<QString>& address) {
    if (!address || address->isEmpty())
        return {};
    if (address->startsWith("http://"_L1) || address->startsWith("https://"_L1))
        return *address;
    // Files are served from the host itself, beside the API rather than under it. Only the path is cut: a
    // host such as api.example.com has "/api" right after the scheme's slashes.
    QString origin = baseUrl;
    const qsizetype schemeEnd = origin.indexOf("://"_L1);
    // For an https base the mark is found at 5, so the search starts at 8, past both slashes, and
    // finds the end of the host. A base without a scheme is searched from its start.
    const qsizetype pathStart = origin.indexOf(u'/', schemeEnd < 0 ? 0 : schemeEnd + 3);
    if (pathStart >= 0) {
        // Starting at the path leaves the host alone: host api.example.com with path /api/v1 is
        // cut to the bare host, and a path /shop/api keeps /shop. A base without a path or without
        // "/api" is not cut.
        const qsizetype api = origin.indexOf("/api"_L1, pathStart);
        if (api >= 0)
            origin.truncate(api);
    }
    // A base ending in a slash would otherwise give a double one before "/files/a.png".
    if (origin.endsWith(u'/'))
        origin.chop(1);
    // Nothing puts a slash between the two, so a relative address has to begin with one.
    return origin + *address;
}
