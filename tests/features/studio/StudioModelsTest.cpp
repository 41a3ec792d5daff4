/*
 * Checks how the studio records are read from JSON, including defaults, fallbacks, wrong types and
 * times. A data row names a model; readerTable() turns that name into a function that calls the
 * model's fromJson() and writes the result back as JSON through describe(). readers() compares the
 * fields a row lists, while typeErrors() uses the same table to see which key a JsonReadError
 * names. Times depend on the process-wide zone: initTestCase() sets Shanghai for the whole run,
 * and the daylight saving test switches to Berlin rules and puts the old value back after each
 * row.
 */
#include "features/studio/domain/StudioModels.h"
#include "core/json/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Every kept field of a record as JSON, so one table row can state exactly what a reading must give. An
// absent optional is left out; a row expects it absent by naming it with null.
void put(QJsonObject& out, const QString& key, const std::optional<QString>& value) {
    // Tests for presence, not content: an empty string is written as "", which keeps it apart from
    // an absent value.
    if (value)
        out.insert(key, *value);
}
void put(QJsonObject& out, const QString& key, const std::optional<int>& value) {
    // A present 0 is written as 0, not dropped.
    if (value)
        out.insert(key, *value);
}
// Qt::ISODate leaves out fractions of a second, so 08:00:05.250 becomes 08:00:05Z. Rows using this
// cannot see milliseconds; jobTimesAcrossDaylightSaving() compares them.
void put(QJsonObject& out, const QString& key, const std::optional<QDateTime>& value) {
    // UTC, so the rows do not depend on the zone the tests run in; locality is checked separately.
    if (value)
        out.insert(key, value->toUTC().toString(Qt::ISODate));
}

QJsonObject describe(const StudioAsset& a) {
    QJsonObject o{{u"id"_s, a.id}, {u"assetType"_s, a.assetType}, {u"fileName"_s, a.fileName}};
    put(o, u"publicUrl"_s, a.publicUrl);
    put(o, u"thumbnailUrl"_s, a.thumbnailUrl);
    put(o, u"creativeGroup"_s, a.creativeGroup);
    put(o, u"creativeRole"_s, a.creativeRole);
    put(o, u"creativeOrder"_s, a.creativeOrder);
    put(o, u"detailSequence"_s, a.detailSequence);
    return o;
}

// Ids are enough here, since the asset rows cover the other fields. Order and duplicates are kept,
// so a row also states the order of the list.
QJsonArray describeAll(const QList<StudioAsset>& assets) {
    QJsonArray out;
    for (const auto& a : assets)
        out.append(a.id);
    return out;
}

// The four fields set here are not optional and are written each time, so their defaults show up,
// such as {} for rawData.
QJsonObject describe(const StudioProject& p) {
    QJsonObject o{
        {u"id"_s, p.id}, {u"name"_s, p.name}, {u"platform"_s, p.platform}, {u"rawData"_s, p.rawData}};
    put(o, u"productName"_s, p.productName);
    put(o, u"category"_s, p.category);
    put(o, u"sellingPoints"_s, p.sellingPoints);
    put(o, u"brand"_s, p.brand);
    put(o, u"targetAudience"_s, p.targetAudience);
    put(o, u"usageScenario"_s, p.usageScenario);
    put(o, u"promotion"_s, p.promotion);
    return o;
}

QJsonObject describe(const StudioContent& c) {
    QJsonObject o{{u"id"_s, c.id}, {u"platform"_s, c.platform}};
    put(o, u"generationStyle"_s, c.generationStyle);
    put(o, u"posterVisualDirection"_s, c.posterVisualDirection);
    // Not passed through put(), which would convert to UTC and turn 08:00+08:00 into 00:00Z. Here
    // the offset must stay as it was read, and a time without one must print without one.
    if (c.createdAt)
        o.insert(u"createdAt"_s, c.createdAt->toString(Qt::ISODate));
    put(o, u"title"_s, c.title);
    put(o, u"hook"_s, c.hook);
    put(o, u"posterCopy"_s, c.posterCopy);
    put(o, u"shortCopy"_s, c.shortCopy);
    put(o, u"videoScript"_s, c.videoScript);
    put(o, u"storyboard"_s, c.storyboard);
    put(o, u"liveScript"_s, c.liveScript);
    put(o, u"xiaohongshuNote"_s, c.xiaohongshuNote);
    put(o, u"tiktokCopy"_s, c.tiktokCopy);
    put(o, u"commentGuide"_s, c.commentGuide);
    put(o, u"privateDomainScript"_s, c.privateDomainScript);
    put(o, u"riskWarnings"_s, c.riskWarnings);
    put(o, u"keywords"_s, c.keywords);
    return o;
}

// A job without content gives an empty object, which is how a row can expect "content" to be null.
QJsonObject describe(const StudioCopyJob& j) {
    QJsonObject o;
    if (j.content)
        o.insert(u"content"_s, describe(*j.content));
    return o;
}

// The counts are plain numbers, so a missing key shows as the record's default: 4 for outputCount,
// 0 for successCount.
QJsonObject describe(const StudioImageJob& j) {
    QJsonObject o{{u"status"_s, j.status},
                  {u"progress"_s, j.progress},
                  {u"currentStage"_s, j.currentStage},
                  {u"outputCount"_s, j.outputCount},
                  {u"successCount"_s, j.successCount},
                  {u"resultAssets"_s, describeAll(j.resultAssets)}};
    put(o, u"startedAt"_s, j.startedAt);
    return o;
}

// Single assets are reduced to their ids like the lists, but the latest job is described in full,
// so a row that expects one must list all of its fields.
QJsonObject describe(const StudioImageProject& p) {
    QJsonObject o{{u"aspectRatio"_s, p.aspectRatio},
                  {u"generationMode"_s, p.generationMode},
                  {u"originalAssets"_s, describeAll(p.originalAssets)},
                  {u"resultAssets"_s, describeAll(p.resultAssets)}};
    put(o, u"sceneTemplateId"_s, p.sceneTemplateId);
    if (p.originalAsset)
        o.insert(u"originalAsset"_s, p.originalAsset->id);
    if (p.cutoutAsset)
        o.insert(u"cutoutAsset"_s, p.cutoutAsset->id);
    if (p.latestJob)
        o.insert(u"latestJob"_s, describe(*p.latestJob));
    return o;
}

QJsonObject describe(const StudioSceneTemplate& t) {
    return {{u"id"_s, t.id}, {u"name"_s, t.name}};
}

QJsonObject describe(const StudioPosterTemplate& t) {
    return {{u"id"_s, t.id}, {u"name"_s, t.name}, {u"layout"_s, t.layout}};
}

QJsonObject describe(const StudioPosterDraft& d) {
    QJsonObject o{{u"id"_s, d.id}, {u"canvasSchema"_s, d.canvasSchema}};
    put(o, u"templateId"_s, d.templateId);
    put(o, u"sourceContentId"_s, d.sourceContentId);
    put(o, u"previewAssetId"_s, d.previewAssetId);
    return o;
}

// Both nested records are described in full, so a row naming "poster" or "asset" is compared with
// the complete object.
QJsonObject describe(const StudioPosterGeneration& g) {
    return {{u"poster"_s, describe(g.poster)},
            {u"asset"_s, describe(g.asset)},
            {u"deduplicated"_s, g.deduplicated}};
}

QJsonObject describe(const StudioBatchItem& i) {
    QJsonObject o{{u"status"_s, i.status}};
    put(o, u"productName"_s, i.productName);
    put(o, u"errorMessage"_s, i.errorMessage);
    return o;
}

// The counts are copied from the record and not derived from the items: the batch row has one item
// that is DONE and still expects successCount 0, because the input gives no success_count.
QJsonObject describe(const StudioBatchRun& r) {
    QJsonArray items;
    for (const auto& item : r.items)
        items.append(describe(item));
    return {{u"id"_s, r.id},
            {u"operation"_s, r.operation},
            {u"status"_s, r.status},
            {u"progress"_s, r.progress},
            {u"totalCount"_s, r.totalCount},
            {u"successCount"_s, r.successCount},
            {u"failedCount"_s, r.failedCount},
            {u"currentStage"_s, r.currentStage},
            {u"items"_s, items}};
}

// publicEngineName is a plain field with a default text, so it is present even when the server
// sends none.
QJsonObject describe(const StudioUnifiedJob& j) {
    QJsonObject o{{u"id"_s, j.id},
                  {u"jobKind"_s, j.jobKind},
                  {u"status"_s, j.status},
                  {u"currentStage"_s, j.currentStage},
                  {u"publicEngineName"_s, j.publicEngineName},
                  {u"summary"_s, j.summary}};
    put(o, u"productName"_s, j.productName);
    put(o, u"startedAt"_s, j.startedAt);
    put(o, u"finishedAt"_s, j.finishedAt);
    return o;
}

// Picks the describe() overload by the type that fromJson() returns. The overloads live in an
// unnamed namespace and are looked up from this point, so one for a new record has to be declared
// above.
template <class T>
QJsonObject read(const QJsonObject& json) {
    return describe(T::fromJson(json));
}

// Built on first use and then shared. The keys are the names in the "model" column. A name missing
// here yields an empty std::function, and calling that throws std::bad_function_call, so a new
// model needs an entry before its rows can run.
const QHash<QString, std::function<QJsonObject(const QJsonObject&)>>& readerTable() {
    static const QHash<QString, std::function<QJsonObject(const QJsonObject&)>> table{
        {u"project"_s, read<StudioProject>},
        {u"content"_s, read<StudioContent>},
        {u"copyJob"_s, read<StudioCopyJob>},
        {u"asset"_s, read<StudioAsset>},
        {u"imageProject"_s, read<StudioImageProject>},
        {u"imageJob"_s, read<StudioImageJob>},
        {u"sceneTemplate"_s, read<StudioSceneTemplate>},
        {u"posterTemplate"_s, read<StudioPosterTemplate>},
        {u"posterDraft"_s, read<StudioPosterDraft>},
        {u"posterGeneration"_s, read<StudioPosterGeneration>},
        {u"batchRun"_s, read<StudioBatchRun>},
        {u"batchItem"_s, read<StudioBatchItem>},
        {u"unifiedJob"_s, read<StudioUnifiedJob>},
    };
    return table;
}

// Serves both inputs and expectations. A bad fixture ends the whole program, so a typing error in
// a row cannot pass for a result of the reader. A top-level array is refused as well.
QJsonObject parse(const char* text) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad fixture: %s", text);
    return document.object();
}

} // namespace

class StudioModelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readers_data();
    void readers();
    void typeErrors_data();
    void typeErrors();
    void jobTimesAreLocal();
    void jobTimesAcrossDaylightSaving_data();
    void jobTimesAcrossDaylightSaving();
};

void StudioModelsTest::initTestCase() {
    // The date rows only mean something when local time is not UTC; Shanghai has no daylight saving.
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library read the changed TZ; setting the variable alone may leave the old zone
    // in use.
    tzset();
    // Proves that the zone took effect: 8 hours, or 28800 seconds. A failure here makes Qt Test
    // skip the test functions, so date rows are not judged in a wrong zone.
    QCOMPARE(QDateTime(QDate(2024, 5, 1), QTime(8, 0)).offsetFromUtc(), 8 * 3600);
}

// A row lists only the fields it is about; fields it leaves out are not checked.
void StudioModelsTest::readers_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("json");
    // Fields the reading must give; null means "absent".
    QTest::addColumn<QByteArray>("expected");

    // Products: defaults, "product_name" ?? "name", nested first.
    QTest::newRow("project: only id")
        << u"project"_s << QByteArray(R"({"id":"p1"})")
        << QByteArray(R"({"id":"p1","name":"","productName":null,"platform":"general",
                                             "rawData":{},"category":null,"brand":null})");
    QTest::newRow("project: display name falls back to name")
        << u"project"_s << QByteArray(R"({"name":"A"})") << QByteArray(R"({"name":"A","productName":"A"})");
    // The fallback depends on presence, not on content: "" is a value and beats "A", while null in
    // the next row counts as missing.
    QTest::newRow("project: empty product_name wins")
        << u"project"_s << QByteArray(R"({"name":"A","product_name":""})")
        << QByteArray(R"({"name":"A","productName":""})");
    QTest::newRow("project: null product_name falls back")
        << u"project"_s << QByteArray(R"({"name":"A","product_name":null})")
        << QByteArray(R"({"productName":"A"})");
    // Both levels carry both keys with different values, so the result shows which level was used.
    QTest::newRow("project: nested value wins")
        << u"project"_s
        << QByteArray(R"({"product":{"brand":"B","raw_data":{"k":"n"}},"brand":"C","raw_data":{"k":"t"}})")
        << QByteArray(R"({"brand":"B","rawData":{"k":"n"}})");
    QTest::newRow("project: nested lacks the key")
        << u"project"_s << QByteArray(R"({"product":{},"brand":"C","promotion":"P"})")
        << QByteArray(R"({"brand":"C","promotion":"P"})");
    // A null inside the product does not hide the outer value. A nested value of the wrong type is
    // different: typeErrors expects an error there, not "C".
    QTest::newRow("project: nested null falls back")
        << u"project"_s << QByteArray(R"({"product":{"brand":null},"brand":"C"})")
        << QByteArray(R"({"brand":"C"})");
    // The fractional price is accepted although it is not among the described fields; the row
    // "price as text" shows that its type is checked.
    QTest::newRow("project: null product is absent")
        << u"project"_s << QByteArray(R"({"product":null,"selling_points":"S","price":9.5})")
        << QByteArray(R"({"sellingPoints":"S"})");

    // Copy
    QTest::newRow("content: defaults and sections")
        << u"content"_s << QByteArray(R"({"id":"c1","title":"T","keywords":"K","project_id":"p"})")
        << QByteArray(
               R"({"id":"c1","platform":"general","title":"T","keywords":"K","hook":null,"createdAt":null})");
    // Expected without a trailing Z: unlike the job times, a creation time without a zone is not
    // taken as UTC.
    QTest::newRow("content: created_at kept as written")
        << u"content"_s << QByteArray(R"({"created_at":"2024-05-01T08:00:00"})")
        << QByteArray(R"({"createdAt":"2024-05-01T08:00:00"})");
    QTest::newRow("content: created_at keeps its offset")
        << u"content"_s << QByteArray(R"({"created_at":"2024-05-01T08:00:00+08:00"})")
        << QByteArray(R"({"createdAt":"2024-05-01T08:00:00+08:00"})");
    // Text that is no date gives an absent value, whereas a number under the same key is an error
    // in typeErrors.
    QTest::newRow("content: unreadable created_at")
        << u"content"_s << QByteArray(R"({"created_at":"yesterday"})") << QByteArray(R"({"createdAt":null})");
    QTest::newRow("copy job: content object")
        << u"copyJob"_s << QByteArray(R"({"id":"j","content":{"id":"c"}})")
        << QByteArray(R"({"content":{"id":"c","platform":"general"}})");
    // Ignored without an error, in contrast to "product" and "poster", where a value that is not
    // an object is refused.
    QTest::newRow("copy job: content not an object is ignored")
        << u"copyJob"_s << QByteArray(R"({"content":"soon"})") << QByteArray(R"({"content":null})");

    // Assets and workspaces
    QTest::newRow("asset: fields")
        << u"asset"_s
        << QByteArray(R"({"id":"a","asset_type":"poster","public_url":"/f/a.png","creative_order":2,
                          "detail_sequence":3,"detail_total":5})")
        << QByteArray(
               R"({"id":"a","assetType":"poster","fileName":"","publicUrl":"/f/a.png","creativeOrder":2,
                          "detailSequence":3,"thumbnailUrl":null})");
    // Every key is missing, so this pins the defaults a workspace starts with, including two empty
    // lists.
    QTest::newRow("image project: defaults")
        << u"imageProject"_s << QByteArray(R"({})")
        << QByteArray(R"({"aspectRatio":"3:4","generationMode":"BACKGROUND_FIRST","originalAssets":[],
                          "resultAssets":[],"latestJob":null,"originalAsset":null,"cutoutAsset":null})");
    // An empty list counts as missing: the single photo "o" then becomes its one element.
    QTest::newRow("image project: single photo fills the list")
        << u"imageProject"_s << QByteArray(R"({"original_assets":[],"original_asset":{"id":"o"}})")
        << QByteArray(R"({"originalAsset":"o","originalAssets":["o"]})");
    // The single photo "c" is kept in its own field but not added to the list.
    QTest::newRow("image project: list wins over the single photo")
        << u"imageProject"_s
        << QByteArray(R"({"original_assets":[{"id":"a"},{"id":"b"}],"original_asset":{"id":"c"}})")
        << QByteArray(R"({"originalAsset":"c","originalAssets":["a","b"]})");
    // A text, a list and a number stand where objects belong, and each reads as absent. Once
    // latest_job is an object, though, wrong values inside it are errors again.
    QTest::newRow("image project: optional nested objects never fail")
        << u"imageProject"_s
        << QByteArray(R"({"original_asset":"x","cutout_asset":[1],"latest_job":5,"project":{"name":"n"}})")
        << QByteArray(R"({"originalAsset":null,"cutoutAsset":null,"latestJob":null,"originalAssets":[]})");
    // Nested objects are compared as a whole, so the expected job has to spell out its defaults,
    // such as outputCount 4. Null does not mean "absent" at that depth; startedAt is simply left
    // out.
    QTest::newRow("image project: nested job and results")
        << u"imageProject"_s
        << QByteArray(
               R"({"scene_template_id":"s","cutout_asset":{"id":"cut"},"result_assets":[{"id":"r1"},{"id":"r2"}],
                          "latest_job":{"status":"PROCESSING","progress":40}})")
        << QByteArray(R"({"sceneTemplateId":"s","cutoutAsset":"cut","resultAssets":["r1","r2"],
                          "latestJob":{"status":"PROCESSING","progress":40,"currentStage":"","outputCount":4,
                                       "successCount":0,"resultAssets":[]}})");
    // A null number reads like a missing one and gives 0, while a fraction such as 12.5 is an
    // error.
    QTest::newRow("image job: defaults")
        << u"imageJob"_s << QByteArray(R"({"progress":null})")
        << QByteArray(R"({"status":"","progress":0,"outputCount":4,"successCount":0,"startedAt":null})");
    // Shows why the local zone must differ from UTC: read as Shanghai time, 08:00 would come out
    // as 00:00Z instead of 08:00Z.
    QTest::newRow("image job: time without zone is UTC")
        << u"imageJob"_s
        << QByteArray(R"({"started_at":"2024-05-01 08:00:00","output_count":2,"success_count":1})")
        << QByteArray(R"({"startedAt":"2024-05-01T08:00:00Z","outputCount":2,"successCount":1})");

    // Templates, posters
    QTest::newRow("scene template") << u"sceneTemplate"_s
                                    << QByteArray(
                                           R"({"id":"s","name":"N","category":"c","description":null})")
                                    << QByteArray(R"({"id":"s","name":"N"})");
    QTest::newRow("poster template") << u"posterTemplate"_s
                                     << QByteArray(R"({"id":"t","width":1080,"layout":{"bg":"#fff"}})")
                                     << QByteArray(R"({"id":"t","name":"","layout":{"bg":"#fff"}})");
    // export_asset_id must not end up as the preview: previewAssetId stays absent.
    QTest::newRow("poster draft")
        << u"posterDraft"_s
        << QByteArray(R"({"id":"d","template_id":"t","canvas_schema":{"title":"x"},"export_asset_id":"e"})")
        << QByteArray(R"({"id":"d","templateId":"t","canvasSchema":{"title":"x"},"sourceContentId":null,
                          "previewAssetId":null})");
    // Missing nested records are not absent but built from their defaults, with empty ids and an
    // empty canvas.
    QTest::newRow("poster generation: defaults")
        << u"posterGeneration"_s << QByteArray(R"({})")
        << QByteArray(R"({"poster":{"id":"","canvasSchema":{}},"asset":{"id":"","assetType":"","fileName":""},
                          "deduplicated":false})");
    QTest::newRow("poster generation: repeated request")
        << u"posterGeneration"_s
        << QByteArray(R"({"poster":{"id":"d"},"asset":{"id":"a"},"quota_consumed":0,"deduplicated":true})")
        << QByteArray(R"({"deduplicated":true})");

    // Batch runs and jobs
    QTest::newRow("batch run")
        << u"batchRun"_s << QByteArray(R"({"id":"b","total_count":3,"failed_count":1,
                          "items":[{"product_name":"P","status":"FAILED","error_message":"E"},{"status":"DONE"}]})")
        << QByteArray(R"({"id":"b","operation":"","status":"","progress":0,"totalCount":3,"successCount":0,
                          "failedCount":1,"currentStage":"","items":[{"status":"FAILED","productName":"P",
                          "errorMessage":"E"},{"status":"DONE"}]})");
    // The product name is filled from project_name when no other name is given.
    QTest::newRow("unified job: defaults")
        << u"unifiedJob"_s << QByteArray(R"({"id":"j","project_name":"Q"})")
        << QByteArray(R"({"id":"j","productName":"Q","publicEngineName":"Vornalux 自研算法引擎","summary":"",
                          "startedAt":null,"finishedAt":null})");
    // 08:00 at +08:00 is 00:00 UTC. The quarter second of the other time is lost in describe(),
    // not necessarily in the reader.
    QTest::newRow("unified job: times")
        << u"unifiedJob"_s
        << QByteArray(
               R"({"started_at":"2024-05-01T08:00:00+08:00","finished_at":"2024-05-01T08:00:05.250Z"})")
        << QByteArray(R"({"startedAt":"2024-05-01T00:00:00Z","finishedAt":"2024-05-01T08:00:05Z"})");
    // A date alone means midnight UTC, and six fractional digits do not make a time unreadable.
    QTest::newRow("unified job: microseconds")
        << u"unifiedJob"_s
        << QByteArray(R"({"started_at":"2024-05-01T08:00:00.123456","finished_at":"2024-05-01"})")
        << QByteArray(R"({"startedAt":"2024-05-01T08:00:00Z","finishedAt":"2024-05-01T00:00:00Z"})");
    // Job times are lenient about type too: the number 12 gives an absent value, where created_at
    // would raise an error.
    QTest::newRow("unified job: unreadable times are absent")
        << u"unifiedJob"_s << QByteArray(R"({"started_at":12,"finished_at":""})")
        << QByteArray(R"({"startedAt":null,"finishedAt":null})");
    // Has the shape of a date, but month 13 and hour 99 do not exist; it must not roll over into a
    // later date.
    QTest::newRow("unified job: garbage time is absent")
        << u"unifiedJob"_s << QByteArray(R"({"started_at":"2024-13-45 99:00"})")
        << QByteArray(R"({"startedAt":null})");
}

void StudioModelsTest::readers() {
    QFETCH(QString, model);
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, expected);

    const QJsonObject actual = readerTable().value(model)(parse(json.constData()));
    const QJsonObject wanted = parse(expected.constData());
    // Walks the expected keys only, so extra fields in the reading are allowed. The message
    // carries the whole reading, because the check stops at the first mismatch.
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        const QString message = u"%1: got %2"_s.arg(
            it.key(), QString::fromUtf8(QJsonDocument(actual).toJson(QJsonDocument::Compact)));
        // Absent fields are left out by describe(), so null is tested as a missing key. In the
        // other branch a missing key gives an undefined value, which equals no expected value and
        // fails.
        if (it.value().isNull())
            QVERIFY2(!actual.contains(it.key()), qPrintable(message));
        else
            QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(message));
    }
}

// The key is the name in the incoming JSON, not the field name of the record. Errors in nested
// records give the inner key alone, without a path.
void StudioModelsTest::typeErrors_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");

    QTest::newRow("fractional progress")
        << u"imageJob"_s << QByteArray(R"({"progress":12.5})") << u"progress"_s;
    QTest::newRow("number for a text") << u"project"_s << QByteArray(R"({"name":5})") << u"name"_s;
    QTest::newRow("type-only key still checked")
        << u"project"_s << QByteArray(R"({"status":true})") << u"status"_s;
    QTest::newRow("product not an object")
        << u"project"_s << QByteArray(R"({"product":"x"})") << u"product"_s;
    // The valid outer "C" must not cover up the wrong nested value; only a missing or null one
    // falls back.
    QTest::newRow("nested value of the wrong type")
        << u"project"_s << QByteArray(R"({"product":{"brand":1},"brand":"C"})") << u"brand"_s;
    QTest::newRow("price as text") << u"project"_s << QByteArray(R"({"price":"9.9"})") << u"price"_s;
    QTest::newRow("extra information not an object")
        << u"project"_s << QByteArray(R"({"raw_data":[]})") << u"raw_data"_s;
    // The second alternative is valid, but it is not consulted once the first is present with a
    // wrong type.
    QTest::newRow("first alternative of the wrong type")
        << u"asset"_s << QByteArray(R"({"product_id":1,"project_id":"p"})") << u"product_id"_s;
    // The error names the list, not the position of the bad element; the valid first element does
    // not rescue the reading.
    QTest::newRow("list element not an object")
        << u"imageProject"_s << QByteArray(R"({"original_assets":[{"id":"a"},"b"]})") << u"original_assets"_s;
    QTest::newRow("list not a list") << u"batchRun"_s << QByteArray(R"({"items":{}})") << u"items"_s;
    // The job is an object, so it is read and its own error passes through the workspace reader
    // with the inner key.
    QTest::newRow("error inside a nested record")
        << u"imageProject"_s << QByteArray(R"({"latest_job":{"success_count":"1"}})") << u"success_count"_s;
    QTest::newRow("workspace product not an object")
        << u"imageProject"_s << QByteArray(R"({"product":[]})") << u"product"_s;
    QTest::newRow("poster not an object")
        << u"posterGeneration"_s << QByteArray(R"({"poster":1})") << u"poster"_s;
    QTest::newRow("boolean as text") << u"posterGeneration"_s << QByteArray(R"({"deduplicated":"true"})")
                                     << u"deduplicated"_s;
    QTest::newRow("created_at not a text")
        << u"content"_s << QByteArray(R"({"created_at":1})") << u"created_at"_s;
    QTest::newRow("integer type-only key")
        << u"asset"_s << QByteArray(R"({"detail_total":1.5})") << u"detail_total"_s;
    QTest::newRow("layout as text") << u"posterTemplate"_s << QByteArray(R"({"layout":"{}"})") << u"layout"_s;
    // Several wrong values: the one named is the first the reader checks, not the first in key order.
    QTest::newRow("several wrong, product")
        << u"project"_s << QByteArray(R"({"brand":1,"category":2,"id":3})") << u"id"_s;
    // Here the input names creative_order first, so text order is ruled out. In the row above,
    // brand comes first both in the text and in sorted order, yet id is reported.
    QTest::newRow("several wrong, asset")
        << u"asset"_s << QByteArray(R"({"creative_order":"1","asset_type":2,"file_name":3})")
        << u"asset_type"_s;
}

void StudioModelsTest::typeErrors() {
    QFETCH(QString, model);
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    try {
        readerTable().value(model)(parse(json.constData()));
        // Reached when no exception was thrown. QFAIL normally records the failure and returns, so
        // the handler below does not take it for a read error.
        QFAIL("reading succeeded");
    } catch (const JsonReadError& error) {
        // Only the key is compared, which leaves the wording of the error free to change.
        QCOMPARE(error.key(), key);
    }
}

// Comparing two QDateTime values compares instants, so 16:00 in Shanghai equals 08:00 UTC. The
// time specification therefore needs its own check, or a value left in UTC would pass.
void StudioModelsTest::jobTimesAreLocal() {
    const auto job = StudioUnifiedJob::fromJson(parse(R"({"started_at":"2024-05-01 08:00:00"})"));
    QVERIFY(job.startedAt);
    QCOMPARE(job.startedAt->timeSpec(), Qt::LocalTime);
    QCOMPARE(*job.startedAt, QDateTime(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc()));
}

void StudioModelsTest::jobTimesAcrossDaylightSaving_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // the instant; invalid means absent

    // Fixes the year at 2026 and the seconds at 0, so a row states only what differs.
    const auto utc = [](int month, int day, int hour, int minute, int msec = 0) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute, 0, msec), QTimeZone::utc());
    };
    // Berlin skips 02:00-03:00 local on 29 March and repeats 02:00-03:00 on 25 October. A zone-less time is
    // UTC, so neither matters to it.
    QTest::newRow("in the spring gap") << u"2026-03-29T02:30:00"_s << utc(3, 29, 2, 30);
    // Berlin has no 02:30 on this day. A reader that went through local time would have to shift
    // it, while the UTC reading keeps 02:30.
    QTest::newRow("in the gap, blank separator") << u"2026-03-29 02:30:00"_s << utc(3, 29, 2, 30);
    // Local 02:30 occurs twice on this day, at 00:30 and 01:30 UTC. The expected 02:30 UTC is
    // neither, so a local reading fails whichever it picks.
    QTest::newRow("in the repeated autumn hour") << u"2026-10-25T02:30:00"_s << utc(10, 25, 2, 30);
    // Cut to milliseconds: .123456 becomes 123.
    QTest::newRow("microseconds") << u"2026-03-29T02:30:00.123456"_s << utc(3, 29, 2, 30, 123);
    QTest::newRow("without seconds") << u"2026-03-29T02:30"_s << utc(3, 29, 2, 30);
    QTest::newRow("date only") << u"2026-03-29"_s << utc(3, 29, 0, 0);
    QTest::newRow("Z") << u"2026-03-29T02:30:00Z"_s << utc(3, 29, 2, 30);
    // 10:30 minus 8 hours is 02:30 UTC; in the next row 00:30 plus 2 hours gives the same instant.
    QTest::newRow("offset") << u"2026-03-29T10:30:00+08:00"_s << utc(3, 29, 2, 30);
    QTest::newRow("offset without colon") << u"2026-03-29T00:30:00-0200"_s << utc(3, 29, 2, 30);
    QTest::newRow("not a date") << u"29.03.2026 02:30"_s << QDateTime();
    // Must be absent and not roll over into March.
    QTest::newRow("no such day") << u"2026-02-30T02:30:00"_s << QDateTime();
    // Hour 24 is accepted as the end of the day, so 24:00 on the 28th is 00:00 on the 29th. Hour
    // 25 in the next row is not.
    QTest::newRow("end of the day") << u"2026-03-28T24:00:00"_s << utc(3, 29, 0, 0);
    QTest::newRow("no such hour") << u"2026-03-29T25:30:00"_s << QDateTime();
    // A readable beginning is not enough; the whole text has to be a time.
    QTest::newRow("trailing words") << u"2026-03-29T02:30:00 soon"_s << QDateTime();
}

void StudioModelsTest::jobTimesAcrossDaylightSaving() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // POSIX rules for Berlin, so the row does not depend on the zone files of the machine.
    const QByteArray previous = qgetenv("TZ");
    // POSIX counts offsets westward, so CET-1 means one hour ahead of UTC. M3.5.0 is the last
    // Sunday in March, at 02:00 by default, and M10.5.0/3 the last Sunday in October at 03:00.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    // A guard, because a failed comparison and the return for absent values both leave early.
    // tzset() has to run again, or the C library would keep the Berlin rules.
    const auto restore = qScopeGuard([&] {
        qputenv("TZ", previous);
        tzset();
    });
    // Confirms the rules are active: in July the offset is 2 hours, 7200 seconds, which a zone
    // without summer time at +1 would not give.
    QCOMPARE(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), 2 * 3600);

    // The same text goes into both fields, so each row covers the start and the finish time
    // together.
    const auto job =
        StudioUnifiedJob::fromJson(QJsonObject{{u"started_at"_s, text}, {u"finished_at"_s, text}});
    // Compares presence first, because the lines further down dereference the value.
    QCOMPARE(job.startedAt.has_value(), expected.isValid());
    if (!expected.isValid())
        return;
    QCOMPARE(job.startedAt->timeSpec(), Qt::LocalTime);
    // Compared in UTC, milliseconds included, which describe() would have dropped.
    QCOMPARE(job.startedAt->toUTC(), expected);
    QCOMPARE(job.finishedAt, job.startedAt);
}

// The records need no widgets, so the tests run with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(StudioModelsTest)
#include "StudioModelsTest.moc"
