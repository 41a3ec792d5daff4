/*
 * Checks the studio repository from both ends: the exact request each operation sends, and how its
 * answers are read or refused. A real API client talks to a local test server, so encoding,
 * time-outs and envelopes take part. A shared table maps operation names to calls, and the
 * data-driven tests find the call by name, then compare the server's request log or expect a read
 * error. The server and its path handlers live for the whole run, while the log, fallback handler,
 * preferences and storage are renewed before each test or data row. Tasks are awaited to their
 * end, except in the test about a caller that has gone.
 */
#include "features/studio/data/StudioRepository.h"

#include "core/config/AppConfig.h"
#include "core/di/Container.h"
#include "core/json/JsonReader.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiException.h"
#include "core/network/NetworkProviders.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/studio/data/StudioProviders.h"
#include "support/AwaitTask.h"
#include "support/TestHttpServer.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Request = TestHttpServer::Request;
using Response = TestHttpServer::Response;

// Lets an optional address be a test data column, so that absent and empty can be separate rows in
// resolveAssetUrl_data. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Turns a fixture into the value a server handler sends. The top level must be an array or an
// object.
QJsonValue parse(const QByteArray& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // A null document means the text did not parse. That is a mistake in the test itself, so the
    // whole run stops instead of reporting a failed row.
    if (document.isNull())
        qFatal("bad fixture: %s", text.constData());
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// The expected bodies are written across lines for reading; the wire text has no blanks outside strings.
QByteArray withoutLayout(const QByteArray& text) {
    // Copies the text while tracking whether the position is inside a string; blanks and newlines
    // are dropped only outside. `{"a": "b c"}` becomes `{"a":"b c"}`.
    QByteArray out;
    bool inString = false;
    bool escaped = false;
    // Going byte by byte is sound for UTF-8, because no byte of a multi-byte character equals a
    // quote, a backslash or a blank.
    for (const char c : text) {
        // The character after a backslash is copied without being examined, so an escaped quote
        // does not end the string. In `"a\" b"` the blank is therefore kept.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ' ' || c == '\n') {
            continue;
        }
        out.append(c);
    }
    return out;
}

// A list long enough (and an answer large enough) to be read away from the UI thread; `last` ends it.
QByteArray longList(int count, const QByteArray& entry, const QByteArray& last) {
    // The result holds count + 1 elements. For count 2, entry `{"id":"%1"}` and last `7` it is
    // `[{"id":"0"},{"id":"1"},7]`. The entry is copied for each round because replace changes its
    // object in place.
    QByteArray text = "[";
    for (int i = 0; i < count; ++i)
        text += QByteArray(entry).replace("%1", QByteArray::number(i)) + ',';
    return text + last + ']';
}

// Awaits a task nobody else holds and says how many entries it brought.
QCoro::Task<void> countWhenDone(QCoro::Task<QList<StudioUnifiedJob>> task, int* count) {
    // The task is taken by value, so the coroutine keeps it alive after the caller has let go. The
    // counter is a plain pointer and must outlive the coroutine; it is written once, after the
    // list has arrived.
    const QList<StudioUnifiedJob> jobs = co_await std::move(task);
    *count = int(jobs.size());
}

using Operation = std::function<void(StudioRepository&)>;

// Sets what a generation request needs and leaves the optional parts alone. Tests start from this
// and change single fields, so a difference in the request comes from the field they set.
GenerateImagesInput baseGeneration() {
    GenerateImagesInput input;
    input.productId = u"p1"_s;
    input.platform = u"taobao"_s;
    input.aspectRatio = u"3:4"_s;
    input.generationMode = u"AI_FUSION"_s;
    input.outputCount = 4;
    input.sellingPointMode = u"AI"_s;
    input.creativePackage = u"COVER"_s;
    input.textMode = u"NONE"_s;
    input.idempotencyKey = u"image-1"_s;
    return input;
}

// Every operation that sends a request, with what it must send. The answer is only as rich as the reading
// needs; model readings have their own tests.
const QHash<QString, Operation>& operations() {
    // Built on first use and shared by requests() and wrongShapes(). The key must equal the row
    // name or operation column exactly; an unknown name yields an empty function, not an error.
    static const QHash<QString, Operation> table{
        {u"listProjects"_s, [](StudioRepository& r) { awaitTask(r.listProjects()); }},
        {u"createProject"_s,
         [](StudioRepository& r) {
             // With an empty product name the request falls back to `name` and sends "面霜". The
             // blank brand and empty scenario are left out, and the audience is trimmed to "女性".
             awaitTask(r.createProject({.name = u"面霜"_s,
                                        .productName = u""_s,
                                        .category = u"美妆"_s,
                                        .sellingPoints = u"补水、保湿"_s,
                                        .brand = u"  "_s,
                                        .targetAudience = u" 女性 "_s,
                                        .usageScenario = u""_s,
                                        .rawData = {}}));
         }},
        {u"createProject full"_s,
         [](StudioRepository& r) {
             // Here the product name is filled in, so "pn" is sent and "n" does not appear in the
             // request at all.
             awaitTask(r.createProject({.name = u"n"_s,
                                        .productName = u"pn"_s,
                                        .category = u"c"_s,
                                        .sellingPoints = u"s"_s,
                                        .brand = u"b"_s,
                                        .targetAudience = u"t"_s,
                                        .usageScenario = u"u"_s,
                                        .rawData = JsonBody().insert(u"产地"_s, u"上海"_s)}));
         }},
        {u"suggestDraftSellingPoints"_s,
         [](StudioRepository& r) {
             // Optional texts are trimmed first and then dropped if nothing remains: " b " goes
             // out as "b", while "" and "  " leave no key behind.
             awaitTask(r.suggestDraftSellingPoints({.name = u"n"_s,
                                                    .category = u"c"_s,
                                                    .idempotencyKey = u"k"_s,
                                                    .brand = u" b "_s,
                                                    .materialOrIngredient = u""_s,
                                                    .targetAudience = u"  "_s,
                                                    .usageScenario = u"u"_s,
                                                    .productStory = u"story"_s}));
         }},
        {u"listContents"_s, [](StudioRepository& r) { awaitTask(r.listContents()); }},
        {u"listContents for a product"_s, [](StudioRepository& r) { awaitTask(r.listContents(u"p1"_s)); }},
        {u"generateCopy"_s,
         [](StudioRepository& r) {
             // The two empty texts, direction and keywords, vanish from the request, and the style
             // stays.
             awaitTask(r.generateCopy({.productId = u"p1"_s,
                                       .platform = u"douyin"_s,
                                       .idempotencyKey = u"copy-1"_s,
                                       .customDirection = u""_s,
                                       .style = u"活泼"_s,
                                       .keywords = u""_s}));
         }},
        {u"listSceneTemplates"_s, [](StudioRepository& r) { awaitTask(r.listSceneTemplates()); }},
        {u"getImageProject"_s, [](StudioRepository& r) { awaitTask(r.getImageProject(u"p1"_s)); }},
        {u"createImageProject"_s,
         [](StudioRepository& r) {
             awaitTask(r.createImageProject({.productId = u"p1"_s,
                                             .platform = u"taobao"_s,
                                             .aspectRatio = u"1:1"_s,
                                             .generationMode = u"AI_FUSION"_s,
                                             .outputCount = 6,
                                             .sceneTemplateId = u"s1"_s}));
         }},
        {u"removeBackground"_s, [](StudioRepository& r) { awaitTask(r.removeBackground(u"p1"_s)); }},
        {u"selectFrontReference"_s,
         [](StudioRepository& r) { awaitTask(r.selectFrontReference(u"a9"_s, u"p1"_s)); }},
        {u"deleteOriginal"_s, [](StudioRepository& r) { awaitTask(r.deleteOriginal(u"a9"_s, u"p1"_s)); }},
        {u"generateImages minimal"_s,
         [](StudioRepository& r) { awaitTask(r.generateImages(baseGeneration())); }},
        {u"generateImages full"_s,
         [](StudioRepository& r) {
             // Fills the optional parts together, to fix their place in the key order as well as
             // how each is filtered.
             GenerateImagesInput input = baseGeneration();
             // Entries with a count of zero are filtered out, so three specs become two:
             // MAIN_VISUAL with 1 and DETAIL with 3.
             input.outputSpecs = {{u"MAIN_VISUAL"_s, 1}, {u"LIFESTYLE_SCENE"_s, 0}, {u"DETAIL"_s, 3}};
             input.sceneTemplateId = u"s1"_s;
             input.autoCompleteDetails = true;
             input.brandLogoAssetId = u"logo"_s;
             // Five ids go in and the first three come out, in their given order; "m4" and "m5"
             // are cut.
             input.compositionAssetIds = {u"m1"_s, u"m2"_s, u"m3"_s, u"m4"_s, u"m5"_s};
             input.sellingPoints = {u"补水"_s};
             input.textMode = u"CUSTOM"_s;
             input.textContents = {u"新品"_s};
             input.textMaterials = {{u"t1"_s, u"限时"_s}};
             // Sent without the surrounding blanks, as "暖色".
             input.sceneStyle = u"  暖色  "_s;
             input.productContextFields = {u"brand"_s};
             input.whiteBackgroundMode = true;
             awaitTask(r.generateImages(input));
         }},
        {u"generateImages edge values"_s,
         [](StudioRepository& r) {
             // The three fields are set but carry nothing. Compared with the minimal request, the
             // single difference is an added `"output_specs":[]`.
             GenerateImagesInput input = baseGeneration();
             input.outputSpecs = {{u"MAIN_VISUAL"_s, 0}};
             input.brandLogoAssetId = u""_s;
             input.sceneStyle = u"   "_s;
             awaitTask(r.generateImages(input));
         }},
        {u"suggestSellingPoints"_s,
         [](StudioRepository& r) { awaitTask(r.suggestSellingPoints(u"sp-1"_s, u"p1"_s)); }},
        {u"listMaterials"_s, [](StudioRepository& r) { awaitTask(r.listMaterials()); }},
        {u"listMaterials for a product"_s, [](StudioRepository& r) { awaitTask(r.listMaterials(u"p1"_s)); }},
        {u"deleteMaterial"_s, [](StudioRepository& r) { awaitTask(r.deleteMaterial(u"a9"_s)); }},
        {u"getMaterialDownloadUrl"_s,
         [](StudioRepository& r) { awaitTask(r.getMaterialDownloadUrl(u"a9"_s)); }},
        {u"listPosterTemplates"_s, [](StudioRepository& r) { awaitTask(r.listPosterTemplates()); }},
        {u"listPosterDrafts"_s, [](StudioRepository& r) { awaitTask(r.listPosterDrafts(u"p1"_s)); }},
        {u"createPosterDraft"_s,
         [](StudioRepository& r) {
             // With no source content the request has no source_content_id key; it is not sent as
             // null.
             awaitTask(r.createPosterDraft({.productId = u"p1"_s,
                                            .templateId = u"t1"_s,
                                            .name = u"海报"_s,
                                            .canvasSchema = QJsonObject{{u"title"_s, u"T"_s}},
                                            .sourceContentId = std::nullopt}));
         }},
        {u"updatePosterDraft"_s,
         [](StudioRepository& r) {
             // The title inside the canvas schema is sent twice, once within the schema and once
             // more as poster_copy.
             awaitTask(r.updatePosterDraft({.draftId = u"d1"_s,
                                            .templateId = u"t1"_s,
                                            .name = u"海报"_s,
                                            .canvasSchema = QJsonObject{{u"title"_s, u"大促"_s}},
                                            .sourceContentId = u"c1"_s}));
         }},
        {u"updatePosterDraft without title"_s,
         [](StudioRepository& r) {
             // A schema without a title still produces the poster_copy key, with an empty text as
             // its value.
             awaitTask(r.updatePosterDraft({.draftId = u"d1"_s,
                                            .templateId = u"t1"_s,
                                            .name = u"n"_s,
                                            .canvasSchema = QJsonObject{{u"w"_s, 1}},
                                            .sourceContentId = std::nullopt}));
         }},
        {u"generatePosterCopy"_s,
         [](StudioRepository& r) { awaitTask(r.generatePosterCopy(u"k"_s, u"MAIN"_s, u"p1"_s, u"极简"_s)); }},
        {u"generateAiPoster"_s,
         [](StudioRepository& r) { awaitTask(r.generateAiPoster(u"k"_s, u"d1"_s, u"a9"_s)); }},
        {u"listBatchRuns"_s, [](StudioRepository& r) { awaitTask(r.listBatchRuns()); }},
        {u"createBatchRun"_s,
         [](StudioRepository& r) {
             // No aspect ratio is given here, yet the request carries "3:4". The empty copy style
             // is dropped.
             awaitTask(r.createBatchRun({.operation = u"IMAGES"_s,
                                         .productIds = {u"p1"_s, u"p2"_s},
                                         .platform = u"douyin"_s,
                                         .idempotencyKey = u"batch-1"_s,
                                         .outputSpecs = {{u"MAIN_VISUAL"_s, 2}},
                                         .copyStyle = u""_s,
                                         .keywords = u"夏季"_s}));
         }},
        {u"cancelBatchRun"_s, [](StudioRepository& r) { awaitTask(r.cancelBatchRun(u"b1"_s)); }},
        {u"listJobs"_s, [](StudioRepository& r) { awaitTask(r.listJobs()); }},
        {u"cancelJob"_s, [](StudioRepository& r) { awaitTask(r.cancelJob(u"j1"_s)); }},
    };
    return table;
}

} // namespace

class StudioRepositoryTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the run, unlike the members below, which init() replaces before each
    // test or row.
    std::unique_ptr<TestHttpServer> m_server;
    // Replacing the directory removes the previous one along with the files a test wrote into it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<AppPreferences> m_preferences;
    std::shared_ptr<SecureTokenStorage> m_storage;
    std::shared_ptr<SessionInvalidationNotifier> m_notifier;

    // The third time-out limits receiving, and generationOutlastsDefaultTimeouts shortens just
    // that one. The ten-second defaults leave a slow machine plenty of room.
    std::shared_ptr<ApiClient> makeClient(ApiTimeouts timeouts = {10s, 10s, 10s}) {
        AppConfig config;
        config.apiBaseUrl = u"http://127.0.0.1:1/api/"_s; // the preference must win
        return std::make_shared<ApiClient>(config, m_preferences, m_storage, m_notifier, timeouts);
    }

    // Gives back the full path of a file placed in this test's own directory.
    QString writeFile(const QString& name, const QByteArray& content) {
        QFile file(m_dir->filePath(name));
        // Comparing the written size also catches a partial write. The file is closed when this
        // function returns, so the content is on disk before the caller uses the path.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write fixture file");
        return file.fileName();
    }

private Q_SLOTS:
    // One server for the whole run: stopping one takes about a second, which a server per row would pay
    // dozens of times. Each test sets the handlers it relies on, on paths no other test uses.
    void initTestCase() { m_server = std::make_unique<TestHttpServer>(); }

    void cleanupTestCase() { m_server.reset(); }

    // Runs before each test and also before each data row. Handlers registered with on() for a
    // path stay in force; the log and the fallback start afresh.
    void init() {
        m_server->clearRequests();
        // A request that no handler expects is answered with 404, so it surfaces as an error and
        // cannot pass for a good answer.
        m_server->setFallback([](const Request&) {
            return TestHttpServer::json(404, QJsonObject{{u"detail"_s, u"not found"_s}});
        });
        m_dir = std::make_unique<QTemporaryDir>();
        m_preferences = std::make_shared<AppPreferences>(m_dir->filePath(u"preferences.ini"_s));
        // This entry is what leads the clients from makeClient() to the test server.
        m_preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl), m_server->baseUrl());
        // The key store behind it is a new object each time, so no token is carried from one test
        // to the next.
        m_storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), m_preferences);
        m_notifier = std::make_shared<SessionInvalidationNotifier>();
    }

    // Each row is named after an entry of operations(), which is how requests() finds the call to
    // make. The other columns hold what the server must have received and what it answers.
    void requests_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body"); // empty: no body at all
        QTest::addColumn<QByteArray>("answer");

        // The barest answers of the right kind. They show in passing that the models can be read
        // from an object with no fields.
        const QByteArray list = "[]";
        const QByteArray object = "{}";
        // Returns the new row so that the columns can be streamed into it, in the order of the
        // addColumn calls above.
        const auto row = [](const QString& operation) -> QTestData& {
            return QTest::newRow(qPrintable(operation));
        };

        row(u"listProjects"_s) << u"GET"_s << u"/api/products"_s << QString() << QByteArray() << list;
        // The platform "douyin" is not part of the input; the repository adds it to the request.
        row(u"createProject"_s) << u"POST"_s << u"/api/products"_s << QString()
                                << QByteArray(R"({"name":"面霜","category":"美妆","platform":"douyin",
                                                  "selling_points":"补水、保湿","target_audience":"女性"})")
                                << object;
        row(u"createProject full"_s) << u"POST"_s << u"/api/products"_s << QString()
                                     << QByteArray(R"({"name":"pn","category":"c","platform":"douyin",
                                                       "selling_points":"s","brand":"b","target_audience":"t",
                                                       "usage_scenario":"u","raw_data":{"产地":"上海"}})")
                                     << object;
        // The repository also adds the count of 4, placed after the optional texts.
        row(u"suggestDraftSellingPoints"_s)
            << u"POST"_s << u"/api/products/selling-point-suggestions"_s << QString()
            << QByteArray(
                   R"({"name":"n","category":"c","idempotency_key":"k","brand":"b","usage_scenario":"u",
                              "product_story":"story","count":4})")
            << list;
        row(u"listContents"_s) << u"GET"_s << u"/api/product-copy/contents"_s << QString() << QByteArray()
                               << list;
        row(u"listContents for a product"_s)
            << u"GET"_s << u"/api/product-copy/contents"_s << u"product_id=p1"_s << QByteArray() << list;
        row(u"generateCopy"_s) << u"POST"_s << u"/api/product-copy/generate"_s << QString()
                               << QByteArray(
                                      R"({"product_id":"p1","platform":"douyin","idempotency_key":"copy-1",
                                                 "style":"活泼"})")
                               << object;
        // The call takes no arguments, so the featured filter comes from the repository itself.
        row(u"listSceneTemplates"_s) << u"GET"_s << u"/api/scene-templates"_s << u"featured=true"_s
                                     << QByteArray() << list;
        row(u"getImageProject"_s) << u"GET"_s << u"/api/product-images/products/p1"_s << QString()
                                  << QByteArray() << object;
        // The output count and scene template chosen by the caller pass through unchanged.
        row(u"createImageProject"_s) << u"POST"_s << u"/api/product-images/products"_s << QString()
                                     << QByteArray(
                                            R"({"product_id":"p1","platform":"taobao","aspect_ratio":"1:1",
                                                       "generation_mode":"AI_FUSION","output_count":6,
                                                       "scene_template_id":"s1"})")
                                     << object;
        // A POST without a body: the product is named by the path alone.
        row(u"removeBackground"_s) << u"POST"_s << u"/api/product-images/products/p1/remove-background"_s
                                   << QString() << QByteArray() << object;
        // The call takes the asset first and the product second. The product goes into the path
        // and the asset into the body.
        row(u"selectFrontReference"_s) << u"POST"_s << u"/api/product-images/products/p1/select-source"_s
                                       << QString() << QByteArray(R"({"asset_id":"a9"})") << object;
        // The arguments are asset "a9" and product "p1", while the path names the product first.
        // Swapping them would still give a well-formed address, so the two ids differ on purpose
        // in this row.
        row(u"deleteOriginal"_s) << u"DELETE"_s << u"/api/product-images/products/p1/originals/a9"_s
                                 << QString() << QByteArray() << object;
        // Flags are sent even when false, whereas unset ids, lists and texts are absent
        // altogether.
        row(u"generateImages minimal"_s)
            << u"POST"_s << u"/api/product-images/products/p1/generate"_s << QString()
            << QByteArray(R"({"platform":"taobao","aspect_ratio":"3:4","generation_mode":"AI_FUSION",
                              "output_count":4,"auto_complete_details":false,"ai_compose_layout":false,
                              "selling_point_mode":"AI","creative_package":"COVER","text_mode":"NONE",
                              "white_background_mode":false,"idempotency_key":"image-1"})")
            << object;
        // ai_compose_layout is true here and false in the minimal request, though neither input
        // sets such a field directly: the repository derives it from the rest of the input.
        row(u"generateImages full"_s)
            << u"POST"_s << u"/api/product-images/products/p1/generate"_s << QString()
            << QByteArray(R"({"platform":"taobao","aspect_ratio":"3:4","generation_mode":"AI_FUSION",
                              "output_count":4,
                              "output_specs":[{"image_type":"MAIN_VISUAL","count":1},{"image_type":"DETAIL","count":3}],
                              "scene_template_id":"s1","auto_complete_details":true,"brand_logo_asset_id":"logo",
                              "composition_asset_ids":["m1","m2","m3"],"ai_compose_layout":true,
                              "selling_point_mode":"AI","selling_points":["补水"],"creative_package":"COVER",
                              "text_mode":"CUSTOM","text_contents":["新品"],
                              "text_materials":[{"id":"t1","content":"限时"}],"scene_style":"暖色",
                              "product_context_fields":["brand"],"white_background_mode":true,
                              "idempotency_key":"image-1"})")
            << object;
        // An all-zero count map is still a list; an empty logo id and a blank style are left out.
        row(u"generateImages edge values"_s)
            << u"POST"_s << u"/api/product-images/products/p1/generate"_s << QString()
            << QByteArray(R"({"platform":"taobao","aspect_ratio":"3:4","generation_mode":"AI_FUSION",
                              "output_count":4,"output_specs":[],"auto_complete_details":false,
                              "ai_compose_layout":false,"selling_point_mode":"AI","creative_package":"COVER",
                              "text_mode":"NONE","white_background_mode":false,"idempotency_key":"image-1"})")
            << object;
        // The query is compared as text, so the order count, then key, is part of the expectation.
        // The call itself takes the key first and the product second.
        row(u"suggestSellingPoints"_s)
            << u"GET"_s << u"/api/product-images/products/p1/selling-point-suggestions"_s
            << u"count=4&idempotency_key=sp-1"_s << QByteArray() << list;
        row(u"listMaterials"_s) << u"GET"_s << u"/api/materials"_s << QString() << QByteArray() << list;
        row(u"listMaterials for a product"_s)
            << u"GET"_s << u"/api/materials"_s << u"product_id=p1"_s << QByteArray() << list;
        row(u"deleteMaterial"_s) << u"DELETE"_s << u"/api/materials/a9"_s << QString() << QByteArray()
                                 << object;
        // Although this only asks for an address, it is a POST, and it has no body.
        row(u"getMaterialDownloadUrl"_s)
            << u"POST"_s << u"/api/materials/a9/download-url"_s << QString() << QByteArray() << object;
        row(u"listPosterTemplates"_s)
            << u"GET"_s << u"/api/poster-editor/templates"_s << QString() << QByteArray() << list;
        row(u"listPosterDrafts"_s) << u"GET"_s << u"/api/poster-editor/drafts"_s << u"product_id=p1"_s
                                   << QByteArray() << list;
        row(u"createPosterDraft"_s) << u"POST"_s << u"/api/poster-editor/drafts"_s << QString()
                                    << QByteArray(R"({"product_id":"p1","template_id":"t1","name":"海报",
                                                      "canvas_schema":{"title":"T"}})")
                                    << object;
        // The draft id appears in the path and not in the body. The content id, given here, is the
        // last key.
        row(u"updatePosterDraft"_s) << u"PUT"_s << u"/api/poster-editor/drafts/d1"_s << QString()
                                    << QByteArray(R"({"template_id":"t1","name":"海报",
                                                      "canvas_schema":{"title":"大促"},"poster_copy":"大促",
                                                      "source_content_id":"c1"})")
                                    << object;
        row(u"updatePosterDraft without title"_s)
            << u"PUT"_s << u"/api/poster-editor/drafts/d1"_s << QString()
            << QByteArray(R"({"template_id":"t1","name":"n","canvas_schema":{"w":1},"poster_copy":""})")
            << object;
        // The call's arguments are key, poster type, product and direction, while the body starts
        // with the product and ends with the key.
        row(u"generatePosterCopy"_s) << u"POST"_s << u"/api/poster-editor/copy"_s << QString()
                                     << QByteArray(R"({"product_id":"p1","poster_type":"MAIN",
                                                       "visual_direction":"极简","idempotency_key":"k"})")
                                     << object;
        // The draft is addressed by the path, and the image to use is named in the body.
        row(u"generateAiPoster"_s) << u"POST"_s << u"/api/poster-editor/drafts/d1/generate"_s << QString()
                                   << QByteArray(R"({"source_asset_id":"a9","idempotency_key":"k"})")
                                   << object;
        row(u"listBatchRuns"_s) << u"GET"_s << u"/api/batch-generation/runs"_s << QString() << QByteArray()
                                << list;
        // The map of counts is turned into a list of objects, in the same form as for a single
        // generation.
        row(u"createBatchRun"_s) << u"POST"_s << u"/api/batch-generation/runs"_s << QString()
                                 << QByteArray(R"({"operation":"IMAGES","product_ids":["p1","p2"],
                                                   "platform":"douyin","aspect_ratio":"3:4",
                                                   "idempotency_key":"batch-1",
                                                   "output_specs":[{"image_type":"MAIN_VISUAL","count":2}],
                                                   "keywords":"夏季"})")
                                 << object;
        row(u"cancelBatchRun"_s) << u"POST"_s << u"/api/batch-generation/runs/b1/cancel"_s << QString()
                                 << QByteArray() << object;
        row(u"listJobs"_s) << u"GET"_s << u"/api/jobs"_s << QString() << QByteArray() << list;
        row(u"cancelJob"_s) << u"POST"_s << u"/api/jobs/j1/cancel"_s << QString() << QByteArray() << object;
    }

    // Runs one operation and compares its single request with the row, field by field.
    void requests() {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);

        const QJsonValue data = parse(answer);
        // The fallback answers any path with success, so a wrong address shows up below as a
        // readable difference instead of a 404 exception. The value is captured by copy because
        // the handler stays in the server after this function ends.
        m_server->setFallback([data](const Request&) { return TestHttpServer::envelope(data); });
        StudioRepository repository(makeClient());
        // The current row's name is the key into the table. The check that follows catches a row
        // without an entry before the empty function is called.
        const auto operation = operations().value(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(operation);
        operation(repository);

        const QList<Request> sent = m_server->requests();
        // One operation must cost exactly one request, with no repeats or side calls. It also
        // guarantees that first() has something to return.
        QCOMPARE(sent.size(), 1);
        const Request& request = sent.first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, path);
        QCOMPARE(request.query, query);
        QCOMPARE(request.headers.value(u"x-vornalux-client"_s), u"desktop"_s);
        // An empty column means that nothing was sent. Then the content type must be missing too,
        // so an empty JSON body would not pass.
        if (body.isEmpty()) {
            QVERIFY2(request.body.isEmpty(), request.body.constData());
            QVERIFY(request.contentType.isEmpty());
        } else {
            QCOMPARE(request.contentType, QByteArray("application/json"));
            // Byte for byte: the keys go out in the documented order, nested objects included.
            QCOMPARE(request.body, withoutLayout(body));
        }
    }

    // The ids contain characters with a meaning in addresses. Left raw, "a&b#c" would end at the
    // hash and "a/b?c=d" would become two segments and a query. "a b%20" shows double decoding,
    // which would turn its "%20" into a blank.
    void idsReachTheServiceAsOnePathSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("ampersand and hash") << u"a&b#c"_s;
        QTest::newRow("slash and question mark") << u"a/b?c=d"_s;
        QTest::newRow("blank and percent") << u"a b%20"_s;
        QTest::newRow("Chinese") << u"产品一"_s;
    }

    void idsReachTheServiceAsOnePathSegment() {
        QFETCH(QString, id);
        // Each of the five calls below can be read from an empty object, so one fallback serves
        // them all.
        m_server->setFallback([](const Request&) { return TestHttpServer::envelope(QJsonObject{}); });
        StudioRepository repository(makeClient());
        awaitTask(repository.getImageProject(id));
        // The id is used in both positions, so the second segment is put to the same test as the
        // first.
        awaitTask(repository.deleteOriginal(id, id));
        awaitTask(repository.deleteMaterial(id));
        awaitTask(repository.cancelBatchRun(id));
        awaitTask(repository.cancelJob(id));
        QStringList paths;
        for (const Request& request : m_server->requests()) {
            // A question mark that slipped through unencoded would show here as a query, for
            // example "c=d" from the second row.
            QVERIFY2(request.query.isEmpty(), qPrintable(request.target));
            paths.append(request.path);
        }
        // The server reports the path decoded, so it must equal the plain id put between the fixed
        // parts.
        QCOMPARE(paths,
                 QStringList({u"/api/product-images/products/"_s + id,
                              u"/api/product-images/products/"_s + id + u"/originals/"_s + id,
                              u"/api/materials/"_s + id, u"/api/batch-generation/runs/"_s + id + u"/cancel"_s,
                              u"/api/jobs/"_s + id + u"/cancel"_s}));
    }

    // Generation requests may stay open far longer than the client's default receive time-out.
    void generationOutlastsDefaultTimeouts() {
        // Each answer is held back for 800 ms, more than five times the 150 ms receive limit the
        // client is given below.
        const Response slowImageJob = [] {
            Response r =
                TestHttpServer::envelope(QJsonObject{{u"status"_s, u"SUCCEEDED"_s}, {u"success_count"_s, 4}});
            r.delay = 800ms;
            return r;
        }();
        const Response slowPoster = [] {
            Response r = TestHttpServer::envelope(QJsonObject{{u"deduplicated"_s, true}});
            r.delay = 800ms;
            return r;
        }();
        // The product id "slow" gives this test paths of its own, which matters because handlers
        // stay registered for the rest of the run.
        m_server->on(u"POST"_s, u"/api/product-images/products/slow/generate"_s,
                     [slowImageJob](const Request&) { return slowImageJob; });
        m_server->on(u"POST"_s, u"/api/poster-editor/drafts/slow/generate"_s,
                     [slowPoster](const Request&) { return slowPoster; });
        m_server->on(u"GET"_s, u"/api/product-images/products/slow"_s,
                     [slowImageJob](const Request&) { return slowImageJob; });

        // Connecting and sending keep generous limits, so a time-out here can only come from
        // waiting for the answer.
        StudioRepository repository(makeClient({10s, 10s, 150ms}));
        GenerateImagesInput input = baseGeneration();
        input.productId = u"slow"_s;
        // The count of 4 is taken from the delayed answer, which proves that the call waited for
        // it and did not return early with an empty result.
        QCOMPARE(awaitTask(repository.generateImages(input)).successCount, 4);
        QVERIFY(awaitTask(repository.generateAiPoster(u"k"_s, u"slow"_s, u"a9"_s)).deduplicated);
        // The same delay on an ordinary request is a time-out: the long limits are for those two alone.
        try {
            // This path serves the same 800 ms answer, so the request itself is what differs. A
            // receive time-out is reported with the code NETWORK_ERROR.
            awaitTask(repository.getImageProject(u"slow"_s));
            QFAIL("an ordinary request outlived the receive time-out");
        } catch (const ApiException& error) {
            QCOMPARE(error.code(), std::optional<QString>(u"NETWORK_ERROR"_s));
        }
    }

    // The content type follows the file name: the extension is matched regardless of case, and an
    // unknown or missing one gives application/octet-stream. The bytes are the same in each row,
    // so the type cannot come from the content.
    void uploads_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("contentType");

        QTest::newRow("png") << u"front.png"_s << QByteArray("image/png");
        QTest::newRow("jpeg, upper case") << u"SHOT.JPG"_s << QByteArray("image/jpeg");
        QTest::newRow("webp") << u"产品图.webp"_s << QByteArray("image/webp");
        QTest::newRow("unknown extension") << u"scan.zzq"_s << QByteArray("application/octet-stream");
        QTest::newRow("no extension") << u"photo"_s << QByteArray("application/octet-stream");
    }

    void uploads() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, contentType);
        // The length is given because the data contains a zero byte, at which a constructor
        // without a length would stop.
        const QByteArray bytes("\x89PNG\r\n\x1a\n\0\x01binary", 16);
        const QString path = writeFile(fileName, bytes);
        // The returned kind is fixed, so the second upload below, which passes no kind, still
        // reads "brand_logo" from the answer. What was actually sent is checked further down.
        m_server->on(u"POST"_s, u"/api/materials/upload"_s, [](const Request&) {
            return TestHttpServer::envelope(
                QJsonObject{{u"id"_s, u"m1"_s}, {u"asset_type"_s, u"brand_logo"_s}});
        });
        m_server->on(u"POST"_s, u"/api/product-images/products/p1/upload-original"_s, [](const Request&) {
            return TestHttpServer::envelope(
                QJsonObject{{u"original_asset"_s, QJsonObject{{u"id"_s, u"o1"_s}}}});
        });
        StudioRepository repository(makeClient());

        // Three uploads in the order the log is read later: a material with product and kind, one
        // with neither, and a product original.
        QCOMPARE(awaitTask(repository.uploadMaterial(path, u"brand_logo"_s, u"p1"_s)).id, u"m1"_s);
        QCOMPARE(awaitTask(repository.uploadMaterial(path)).assetType, u"brand_logo"_s);
        QCOMPARE(awaitTask(repository.uploadOriginal(path, u"p1"_s)).originalAssets.first().id, u"o1"_s);

        const QList<Request> sent = m_server->requests();
        QCOMPARE(sent.size(), 3);
        // Lists the part names in sending order, so the comparisons below cover order as well as
        // presence.
        const auto names = [](const Request& request) {
            QStringList out;
            for (const auto& part : request.parts)
                out.append(part.name);
            return out;
        };
        // The text fields come before the file. The loop at the end relies on this when it takes
        // the last part as the file.
        QCOMPARE(names(sent[0]), (QStringList{u"product_id"_s, u"asset_type"_s, u"file"_s}));
        QCOMPARE(sent[0].parts[0].content, QByteArray("p1"));
        QCOMPARE(sent[0].parts[1].content, QByteArray("brand_logo"));
        // The materials page passes neither a product nor a kind.
        QCOMPARE(names(sent[1]), (QStringList{u"asset_type"_s, u"file"_s}));
        // Without a kind the repository sends "original", and the missing product leaves no part
        // behind.
        QCOMPARE(sent[1].parts[0].content, QByteArray("original"));
        // The product of an original is named in the path, which leaves the file as the only part.
        QCOMPARE(names(sent[2]), QStringList{u"file"_s});
        for (const Request& request : sent) {
            // Compared by its beginning, since the boundary that follows is chosen by the client.
            QVERIFY(request.contentType.startsWith("multipart/form-data"));
            const TestHttpServer::Part& file = request.parts.last();
            // Only the name without its directory is sent, and a name in Chinese arrives intact.
            QCOMPARE(file.fileName, fileName);
            QCOMPARE(file.contentType, contentType);
            QCOMPARE(file.content, bytes);
        }
    }

    // Upload answers are unwrapped locally: a failed envelope is read as the record itself.
    void uploadAnswers_data() {
        // A failed envelope has no id at its top level, so the expected id is empty and no
        // exception is thrown.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("id");

        QTest::newRow("envelope") << QByteArray(R"({"success":true,"data":{"id":"m1"}})") << u"m1"_s;
        QTest::newRow("bare record") << QByteArray(R"({"id":"m2","asset_type":"original"})") << u"m2"_s;
        QTest::newRow("failed envelope")
            << QByteArray(R"({"success":false,"error":{"message":"x"}})") << u""_s;
    }

    void uploadAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, id);
        // Sent with json(), not envelope(), so the row's text is the whole answer and its own
        // wrapping, or lack of it, is what gets read.
        m_server->on(u"POST"_s, u"/api/materials/upload"_s,
                     [answer](const Request&) { return TestHttpServer::json(200, parse(answer)); });
        StudioRepository repository(makeClient());
        QCOMPARE(
            awaitTask(repository.uploadMaterial(writeFile(u"a.png"_s, QByteArray("\x89PNG\r\n\x1a\n", 8))))
                .id,
            id);
    }

    // These answers are well-formed JSON inside a successful envelope, so the request succeeds and
    // the reading of the data is what must fail.
    void wrongShapes_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("answer");

        // A list wrapped in an object is refused; the reader does not go looking for the "items"
        // inside.
        QTest::newRow("object for a list") << u"listProjects"_s << QByteArray(R"({"items":[]})");
        // The first element is fine and the second is not, so one bad element spoils the whole
        // list and no partial result is returned.
        QTest::newRow("list element not an object") << u"listJobs"_s << QByteArray(R"([{"id":"j"},"j2"])");
        QTest::newRow("list for an object") << u"getImageProject"_s << QByteArray("[]");
        // The fraction 12.5 is still a number, but not one the model accepts for its progress.
        QTest::newRow("model type error") << u"listBatchRuns"_s << QByteArray(R"([{"progress":12.5}])");
        QTest::newRow("download address not a text")
            << u"getMaterialDownloadUrl"_s << QByteArray(R"({"download_url":5})");
        // The same faults at the end of answers long enough to be read on the worker.
        const QByteArray job = "{\"id\":\"j-%1\",\"summary\":\"" + QByteArray(120, 'x') + "\"}";
        // 400 entries of about 147 bytes each, roughly 59 KB in all, come before a bare text as
        // element 401. The padding in the summary is what brings the size up.
        QTest::newRow("long list, last element not an object")
            << u"listJobs"_s << longList(400, job, "\"j\"");
        // The fault lies inside a model and not in the element's kind, so it is found only when
        // the last record is being read.
        QTest::newRow("long list, model type error at the end")
            << u"listBatchRuns"_s
            << longList(400, R"({"id":"b-%1","items":[{"product_id":"p"}]})",
                        R"({"id":"b","progress":12.5})");
        // The long list is nested in a single object here, so the size has to be noticed for
        // answers that are not lists as well.
        QTest::newRow("long workspace, result of the wrong type")
            << u"getImageProject"_s
            << "{\"id\":\"w\",\"result_assets\":" + longList(400, R"({"id":"r-%1"})", "7") + '}';
    }

    void wrongShapes() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, answer);
        const QJsonValue data = parse(answer);
        m_server->setFallback([data](const Request&) { return TestHttpServer::envelope(data); });
        StudioRepository repository(makeClient());
        // For the long rows the error arises away from the calling thread and must still reach the
        // awaiting caller with its own type.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, operations().value(operation)(repository));
    }

    // Long answers are read on the worker; what comes back is what an in-place read gives, in the same order.
    void longListsReadInOrder() {
        // 399 generated runs and the closing one make 400. The last has an empty item list, so
        // both kinds are covered.
        const QByteArray runs = longList(
            399, R"({"id":"b-%1","status":"SUCCESS","items":[{"product_id":"p-%1","status":"SUCCESS"}]})",
            R"({"id":"b-last","items":[]})");
        const QJsonValue data = parse(runs);
        m_server->on(u"GET"_s, u"/api/batch-generation/runs"_s,
                     [data](const Request&) { return TestHttpServer::envelope(data); });
        StudioRepository repository(makeClient());
        const QList<StudioBatchRun> read = awaitTask(repository.listBatchRuns());
        QCOMPARE(read.size(), 400);
        for (int i = 0; i < read.size(); ++i) {
            // The same JSON is read directly as the reference. Comparing index by index means that
            // an entry out of place fails even if none is missing.
            const StudioBatchRun inPlace = StudioBatchRun::fromJson(data.toArray().at(i).toObject());
            QCOMPARE(read.at(i).id, inPlace.id);
            QCOMPARE(read.at(i).items.size(), inPlace.items.size());
            // Calling first() on an empty list is not allowed, and "b-last" has no items.
            if (!inPlace.items.isEmpty())
                QCOMPARE(read.at(i).items.first().status, inPlace.items.first().status);
        }
    }

    // A page closed while its long answer is read: the repository and the client go, the read finishes
    // unobserved and nothing touches what is gone.
    void longAnswerOutlivesItsCaller() {
        // 600 padded entries plus the last give the 601 expected at the end.
        const QByteArray job = "{\"id\":\"j-%1\",\"summary\":\"" + QByteArray(200, 'y') + "\"}";
        const QJsonValue data = parse(longList(600, job, R"({"id":"j-last"})"));
        m_server->on(u"GET"_s, u"/api/jobs"_s,
                     [data](const Request&) { return TestHttpServer::envelope(data); });
        // The value -1 means not finished, which an empty list could not be mistaken for. It is
        // declared outside the block because the coroutine writes to it after the block has ended.
        int read = -1;
        {
            // The client is created in the argument and held by the repository alone, so leaving
            // the block lets go of both.
            auto repository = std::make_unique<StudioRepository>(makeClient());
            // Destroying a QCoro task does not stop its coroutine, so the counting goes on after
            // this handle is gone.
            auto watched = countWhenDone(repository->listJobs(), &read);
            // Waits until the request has reached the server, so that the call is truly under way
            // when its owner disappears.
            QTRY_COMPARE(m_server->requests().size(), 1);
        }
        // Reaching 601 shows that the list was read to its end without the repository; a lost
        // continuation would leave -1.
        QTRY_COMPARE(read, 601);
    }

    void updatePosterDraftRefusesNonTextTitleBeforeSending() {
        StudioRepository repository(makeClient());
        // The title is a number. The repository needs it as a text for poster_copy, so the input
        // cannot be turned into a request.
        UpdatePosterDraftInput input{.draftId = u"d1"_s,
                                     .templateId = u"t1"_s,
                                     .name = u"n"_s,
                                     .canvasSchema = QJsonObject{{u"title"_s, 3}},
                                     .sourceContentId = std::nullopt};
        QVERIFY_THROWS_EXCEPTION(JsonReadError, awaitTask(repository.updatePosterDraft(input)));
        // init() has emptied the log, so any entry would mean that the request went out before the
        // title was looked at.
        QVERIFY(m_server->requests().isEmpty());
    }

    void suggestionsAreTextForms() {
        m_server->setFallback([](const Request&) {
            // One element of each kind, in an answer that should hold texts. They are converted
            // and not refused: 5 becomes "5", true becomes "true", and the object becomes its
            // compact JSON.
            return TestHttpServer::envelope(QJsonArray{u"补水"_s, 5, 2.5, true, QJsonObject{{u"a"_s, 1}}});
        });
        StudioRepository repository(makeClient());
        QCOMPARE(awaitTask(repository.suggestSellingPoints(u"k"_s, u"p1"_s)),
                 (QStringList{u"补水"_s, u"5"_s, u"2.5"_s, u"true"_s, uR"({"a":1})"_s}));
    }

    void downloadMaterial() {
        // A download takes two steps: a POST that yields the address, then a GET of the file. The
        // address has no host here, so the repository has to complete it from the server's base.
        m_server->on(u"POST"_s, u"/api/materials/a1/download-url"_s, [](const Request&) {
            return TestHttpServer::envelope(QJsonObject{{u"download_url"_s, u"/files/a1.png"_s}});
        });
        m_server->on(u"GET"_s, u"/files/a1.png"_s, [](const Request&) {
            Response r;
            // The file is sent bare, without an envelope, and must come back byte for byte.
            r.body = QByteArray("\x89PNG-bytes");
            r.contentType = "image/png";
            return r;
        });
        StudioRepository repository(makeClient());
        QCOMPARE(awaitTask(repository.downloadMaterial(u"a1"_s)), QByteArray("\x89PNG-bytes"));
        // Exactly the two steps, with no request made twice.
        QCOMPARE(m_server->requests().size(), 2);
    }

    void downloadMaterialWithoutAddress() {
        // The answer succeeds but has no address in it, which reads as an empty text and not as an
        // error.
        m_server->setFallback([](const Request&) { return TestHttpServer::envelope(QJsonObject{}); });
        StudioRepository repository(makeClient());
        QCOMPARE(awaitTask(repository.getMaterialDownloadUrl(u"a2"_s)), QString());
        // Removes the request made just above, so that the count at the end belongs to the
        // download alone.
        m_server->clearRequests();
        // The download must fail with a plain runtime error. An ApiException is caught separately
        // because it would present the empty address as a fault reported by the service.
        try {
            awaitTask(repository.downloadMaterial(u"a2"_s));
            QFAIL("download without an address succeeded");
        } catch (const ApiException&) {
            QFAIL("an empty address is not a service failure");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), u"下载地址为空"_s);
        }
        // The address was asked for once, and no file request followed it.
        QCOMPARE(m_server->requests().size(), 1);
    }

    // The rows follow one rule: a full address is kept, a missing one gives an empty text, and a
    // path is appended to the base after the base's own path has been cut at "/api".
    void resolveAssetUrl_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<QString>("expected");

        const QString base = u"https://studio.example.com/api/"_s;
        QTest::newRow("absent") << base << std::optional<QString>() << QString();
        QTest::newRow("empty") << base << std::optional<QString>(u""_s) << QString();
        QTest::newRow("https unchanged") << base << std::optional<QString>(u"https://cdn.example.com/a.png"_s)
                                         << u"https://cdn.example.com/a.png"_s;
        QTest::newRow("http unchanged")
            << base << std::optional<QString>(u"http://x/a.png"_s) << u"http://x/a.png"_s;
        QTest::newRow("relative to the host")
            << base << std::optional<QString>(u"/f/x.png"_s) << u"https://studio.example.com/f/x.png"_s;
        // The port belongs to the host part, so cutting the path leaves it in place.
        QTest::newRow("port kept") << u"http://127.0.0.1:8080/api/"_s
                                   << std::optional<QString>(u"/files/a.png"_s)
                                   << u"http://127.0.0.1:8080/files/a.png"_s;
        QTest::newRow("cut at the first /api")
            << u"https://h/v2/api/v1/api/"_s << std::optional<QString>(u"/f.png"_s)
            << u"https://h/v2/f.png"_s;
        // With nothing to cut, the closing slash of the base must still go, or the result would
        // have two slashes in a row.
        QTest::newRow("base without /api")
            << u"https://h/"_s << std::optional<QString>(u"/f.png"_s) << u"https://h/f.png"_s;
        // "/api" in the host is no path: only the path is cut.
        QTest::newRow("host api.") << u"https://api.example.com/api/"_s
                                   << std::optional<QString>(u"/files/a.png"_s)
                                   << u"https://api.example.com/files/a.png"_s;
        QTest::newRow("host api. without path")
            << u"https://api.example.com/"_s << std::optional<QString>(u"/files/a.png"_s)
            << u"https://api.example.com/files/a.png"_s;
        // Searching the whole address would find "/api" at position 6, inside "//api", and leave
        // "http:/". Searching the path alone keeps the host and the prefix "/v1".
        QTest::newRow("host api with port and prefix")
            << u"http://api:8080/v1/api/"_s << std::optional<QString>(u"/f.png"_s)
            << u"http://api:8080/v1/f.png"_s;
    }

    void resolveAssetUrl() {
        QFETCH(QString, base);
        QFETCH(std::optional<QString>, address);
        QFETCH(QString, expected);
        // A static function, so neither a client nor the server takes part.
        QCOMPARE(StudioRepository::resolveAssetUrl(base, address), expected);
    }

    void providerFollowsTheApiClient() {
        Container container;
        // The factory makes a new client on each call, so rebuilding after invalidation gives a
        // truly different one.
        container.overrideWithFactory(apiClientProvider, [this](Container&) { return makeClient(); });
        const auto first = container.read(studioRepositoryProvider);
        // Two reads in a row must share one repository.
        QCOMPARE(container.read(studioRepositoryProvider), first);
        // Dropping the client must also drop the repository built on it; otherwise the next read
        // would hand out one that still uses the old client.
        container.invalidate(apiClientProvider);
        QVERIFY(container.read(studioRepositoryProvider) != first);
    }
};

// Runs with a QCoreApplication, which provides the event loop that networking and coroutines need
// without requiring a display.
QTEST_GUILESS_MAIN(StudioRepositoryTest)
#include "StudioRepositoryTest.moc"
