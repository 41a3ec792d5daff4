// The studio endpoints over real HTTP: generation jobs seen from a second connection, charging, cancelling,
// batch runs, uploads and isolation between accounts.

#include "domain/Credits.h"
#include "service/ServiceHarness.h"
#include "store/Database.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <QDir>
#include <QSet>

#include <algorithm>
#include <future>

using namespace Qt::StringLiterals;
using namespace vornalux::service;
using namespace vornalux::service::test;

namespace {

// Encodes the picture in memory as a complete, decodable PNG, because uploads with a broken body
// are refused with 415. The subject is one solid shape spanning x 120 to 280 and y 80 to 460, so
// it stands clear of the plain background on every side.
QByteArray productPng() {
    QImage image(400, 520, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF2));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC0, 0x39, 0x2B));
    p.drawRoundedRect(QRectF(120, 80, 160, 380), 30, 30);
    // Painting ends here explicitly because the painter object lives until the function returns,
    // while the image is read for encoding a few lines further down.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds its own client on each call, so several threads can upload at once without sharing a
// connection. The part is declared as image/png whatever the bytes are, which leaves the service
// to judge an upload by its content. Nothing is checked here; the caller compares the status.
HttpResult upload(ServiceHarness& service, const QString& apiPath, const QByteArray& bytes,
                  const std::string& fileName, const QString& token,
                  const httplib::MultipartFormDataItems& extra = {}) {
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(60, 0);
    httplib::MultipartFormDataItems items = extra;
    items.push_back({"file", bytes.toStdString(), fileName, "image/png"});
    const auto result = client.Post("/api/" + apiPath.toStdString(),
                                    {{"Authorization", "Bearer " + token.toStdString()}}, items);
    // When the request never gets an HTTP answer, the result goes back as constructed, with no
    // status, body or JSON copied into it.
    HttpResult out;
    if (!result)
        return out;
    out.status = result->status;
    out.body = result->body;
    // A body that is not JSON parses to a null document, whose object is empty, so lookups in it
    // give undefined values and do not fail.
    out.json = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    return out;
}

// Returns the id taken from the answer. The status is not checked, so a refused creation yields an
// empty id and shows up later, in the requests whose path is built from it.
QString createProduct(ServiceHarness& service, const QString& token, const QString& name) {
    const HttpResult created = service.post(u"products"_s,
                                            {{u"name"_s, name},
                                             {u"category"_s, u"食品饮料"_s},
                                             {u"platform"_s, u"douyin"_s},
                                             {u"selling_points"_s, u"0 添加蔗糖、冷水速溶、醇厚回甘"_s}},
                                            token);
    return created.data()[u"id"_s].toString();
}

// Keeps output_count equal to the sum of the counts in output_specs: mainCount 12 and detailCount
// 8 give two specs and a total of 20. With no detail images the second spec is left out and not
// sent with a count of zero. Tests that repeat a request pass the same key again; a new run needs
// a new one.
QJsonObject generateBody(const QString& key, int mainCount, int detailCount = 0) {
    QJsonArray specs{QJsonObject{{u"image_type"_s, u"MAIN_VISUAL"_s}, {u"count"_s, mainCount}}};
    if (detailCount)
        specs.append(QJsonObject{{u"image_type"_s, u"DETAIL_STORY"_s}, {u"count"_s, detailCount}});
    return {{u"platform"_s, u"taobao"_s},
            {u"aspect_ratio"_s, u"3:4"_s},
            {u"generation_mode"_s, u"AI_FUSION"_s},
            {u"output_count"_s, mainCount + detailCount},
            {u"output_specs"_s, specs},
            {u"scene_template_id"_s, u"scene-nature-fresh"_s},
            {u"auto_complete_details"_s, true},
            {u"ai_compose_layout"_s, false},
            {u"selling_point_mode"_s, u"AI"_s},
            {u"creative_package"_s, u"COVER"_s},
            {u"text_mode"_s, u"NONE"_s},
            {u"white_background_mode"_s, false},
            {u"idempotency_key"_s, key}};
}

// What the tests carry around after the setup: the token goes into each request and the product id
// into the workspace path.
struct Ready {
    QString token;
    QString productId;
};

// The device id is derived from the phone number, so two numbers also give two devices. Afterwards
// the account owns exactly one stored photo, which is why later checks count one file or one
// material before anything is generated. A failed upload is only logged here, so the log explains
// the check that fails afterwards.
Ready signedInWithPhoto(ServiceHarness& service, const QString& phone = u"13800138000"_s) {
    const SignedIn user = service.signIn(phone, u"device-"_s + phone);
    const QString productId = createProduct(service, user.licenseToken, u"山野冷萃咖啡"_s);
    const HttpResult uploaded =
        upload(service, u"product-images/products/"_s + productId + u"/upload-original"_s, productPng(),
               "photo.png", user.licenseToken);
    if (uploaded.status != 200)
        qWarning() << "upload failed" << QByteArray::fromStdString(uploaded.body);
    return {user.licenseToken, productId};
}

HttpResult postJson(ServiceHarness& service, const QString& path, const QJsonObject& body,
                    const QString& token) {
    return service.post(path, body, token);
}

// The id of the product's latest job once the service reports it running; empty when it never does.
QString processingJobId(ServiceHarness& service, const QString& workspacePath, const QString& token) {
    QString jobId;
    // Polls until the condition holds or 20 seconds pass. Each poll overwrites jobId, even when
    // the job it saw is not running, so the id may only be handed out when the wait itself
    // succeeded.
    const bool running = QTest::qWaitFor(
        [&] {
            const QJsonObject job = service.get(workspacePath, token).data()[u"latest_job"_s].toObject();
            jobId = job[u"id"_s].toString();
            return job[u"status"_s] == u"PROCESSING"_s;
        },
        20000);
    return running ? jobId : QString();
}

// An item that lacks the key reads as an empty string and is not counted for a non-empty value.
// The cast is there because count_if returns the iterator's difference type.
int countOf(const QJsonArray& list, const QString& key, const QString& value) {
    return int(std::count_if(list.begin(), list.end(),
                             [&](const QJsonValue& item) { return item[key].toString() == value; }));
}

// Uses whichever template the service lists first, so no template id is fixed in the tests. Only
// the poster requests need the returned draft; the other kinds ignore it.
QString firstPosterDraft(ServiceHarness& service, const Ready& ready) {
    const QJsonArray templates = service.get(u"poster-editor/templates"_s, ready.token).data().toArray();
    return postJson(service, u"poster-editor/drafts"_s,
                    {{u"product_id"_s, ready.productId},
                     {u"template_id"_s, templates[0][u"id"_s]},
                     {u"canvas_schema"_s, QJsonObject{{u"title"_s, u"新品上市"_s}}}},
                    ready.token)
        .data()[u"id"_s]
        .toString();
}

// One paid request of each kind, by name, with the given key.
HttpResult paidRequest(ServiceHarness& service, const Ready& ready, const QString& kind, const QString& key,
                       const QString& draftId = {}) {
    // The kinds differ in route and in price: the tests expect 5 points for copy, 3 for poster
    // copy, and 9 each for a poster and an image. A draft id matters for the poster alone, where
    // it is part of the path.
    if (kind == u"copy"_s)
        return postJson(service, u"product-copy/generate"_s,
                        {{u"product_id"_s, ready.productId}, {u"idempotency_key"_s, key}}, ready.token);
    if (kind == u"poster copy"_s)
        return postJson(service, u"poster-editor/copy"_s,
                        {{u"product_id"_s, ready.productId}, {u"idempotency_key"_s, key}}, ready.token);
    if (kind == u"poster"_s)
        return postJson(service, u"poster-editor/drafts/"_s + draftId + u"/generate"_s,
                        {{u"idempotency_key"_s, key}}, ready.token);
    // Any kind not matched above ends up here as a request for a single main image, so a mistyped
    // kind would silently test image generation.
    return postJson(service, u"product-images/products/"_s + ready.productId + u"/generate"_s,
                    generateBody(key, 1), ready.token);
}

// The delay paces rendering. Zero suits tests that only look at the result, while a larger value
// keeps a job running long enough to be watched, cancelled or overtaken by a parallel request.
HarnessOptions withDelay(int ms) {
    HarnessOptions options;
    options.config.renderDelayMs = ms;
    return options;
}

// The newest job of the account that is not among `seen`, as the job list shows it; empty while none.
QJsonObject newJob(ServiceHarness& service, const QString& token, const QSet<QString>& seen) {
    const QJsonArray jobs = service.get(u"jobs"_s, token).data().toArray();
    // Takes the first unseen entry in the order of the list, so it depends on the service listing
    // newer jobs before older ones. Callers add each id they have handled to the set before asking
    // again.
    for (const auto& job : jobs) {
        if (!seen.contains(job[u"id"_s].toString()))
            return job.toObject();
    }
    return {};
}

// Reads through the job list, so it sees what a client would see. An id that is not listed gives
// an empty object, whose status then matches no expected value.
QJsonObject jobById(ServiceHarness& service, const QString& token, const QString& id) {
    for (const auto& job : service.get(u"jobs"_s, token).data().toArray()) {
        if (job[u"id"_s].toString() == id)
            return job.toObject();
    }
    return {};
}

} // namespace

// Each test starts its own service and signs in afresh, so balances, files and jobs never carry
// over from one test or data row to the next. A slot ending in _data fills the table for the test
// of the same name, which then runs once per row.
class TestServiceStudio : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void generationShowsProgressAndChargesOnce();
    void cancellingMidJobRefundsWhatWasNotMade();
    void aCancelStopsTheJobOrIsRefused_data();
    void aCancelStopsTheJobOrIsRefused();
    void batchWithAProductWithoutPhoto();
    void cancellingABatchStopsWhatHasNotStarted();
    void uploadsAreSniffedAndBounded_data();
    void uploadsAreSniffedAndBounded();
    void accountsAreIsolated();
    void photoLimitAndFrontReference();
    void photoLimitHoldsUnderParallelUploads();
    void copyAndPosterFlow();
    void jobsInterruptedByAStopEndFailed();
    void stoppingInterruptsARunningGeneration();
    void parallelRunsNeverDeliverUnpaidWork();
    void sameKeyInParallelRunsOnce_data();
    void sameKeyInParallelRunsOnce();
    void keysAreScopedPerOperation();
    void aFailedChargeLeavesNothingBehind_data();
    void aFailedChargeLeavesNothingBehind();
    void pointsHeldByInterruptedWorkComeBack();
    void overlongTextsAreRefused_data();
    void overlongTextsAreRefused();
};

// Four images at 250 ms each give a run long enough for the 20 ms polling below to catch the
// states in between. The second half repeats the request and then exceeds the limit, and checks
// after each that the balance has not moved again.
void TestServiceStudio::generationShowsProgressAndChargesOnce() {
    ServiceHarness service(withDelay(250));
    const Ready ready = signedInWithPhoto(service);
    const qint64 before = service.remaining(ready.token);
    const QString path = u"product-images/products/"_s + ready.productId;

    // The generation request only returns when the job has ended, so it needs its own thread. The
    // lambda borrows locals by reference. That holds even when a check returns early, because the
    // destructor of a future from std::async waits for the thread, and this one is destroyed
    // before the objects it uses.
    auto pending = std::async(std::launch::async, [&] {
        return postJson(service, path + u"/generate"_s, generateBody(u"image-1"_s, 2, 2), ready.token);
    });
    // A second connection watches the job while the first one waits for it.
    QList<int> progress;
    // Becomes true only when a poll during the run finds one to three of the four images. None and
    // all four do not count, since neither would show that images are published while the job goes
    // on.
    bool sawPartialResults = false;
    bool sawProcessing = false;
    // The wait doubles as the polling interval: it returns after 20 ms while the request is open,
    // and at once when the answer has arrived.
    while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const QJsonObject workspace = service.get(path, ready.token).data().toObject();
        const QJsonObject job = workspace[u"latest_job"_s].toObject();
        if (job[u"status"_s] == u"PROCESSING"_s) {
            sawProcessing = true;
            progress << job[u"progress"_s].toInt();
            QVERIFY(!job[u"current_stage"_s].toString().isEmpty());
            const auto shown = workspace[u"result_assets"_s].toArray().size();
            sawPartialResults = sawPartialResults || (shown > 0 && shown < 4);
        }
        // A short request must be answered while the long one is still open, so a running
        // generation may not block the rest of the service.
        QCOMPARE(service.get(u"license/quota"_s, ready.token).status, 200);
    }
    QVERIFY(sawProcessing);
    // Progress may stand still between two polls but may not go back. The check accepts equal
    // neighbours, so 25, 25, 50 passes and 50, 25 does not.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QVERIFY2(sawPartialResults, "images should appear one by one");

    const HttpResult answer = pending.get();
    QCOMPARE(answer.status, 200);
    const QJsonObject job = answer.data().toObject();
    QCOMPARE(job[u"status"_s].toString(), u"SUCCESS"_s);
    QCOMPARE(job[u"success_count"_s].toInt(), 4);
    const QJsonArray assets = job[u"result_assets"_s].toArray();
    QCOMPARE(assets.size(), 4);
    // Results follow the order of the specs, two main images and then two detail images. Index 1
    // is therefore the second main image, with creative_order 2, and index 3 the second detail
    // image, with detail_sequence 2.
    QCOMPARE(assets[0][u"creative_group"_s].toString(), u"主图组"_s);
    QCOMPARE(assets[1][u"creative_order"_s].toInt(), 2);
    QCOMPARE(assets[3][u"creative_group"_s].toString(), u"详情页视觉组"_s);
    QCOMPARE(assets[3][u"detail_sequence"_s].toInt(), 2);
    QVERIFY(assets[0][u"public_url"_s].toString().startsWith(u"/files/"_s));
    // Each image costs 9 points, so this run takes 36. The same sum is checked twice more below,
    // because neither the repeat nor the refused request may change it.
    QCOMPARE(service.remaining(ready.token), before - 4 * 9);

    // The image is served, a PNG of the 3:4 size.
    const HttpResult file = service.request("GET", assets[0][u"public_url"_s].toString().toStdString());
    QCOMPARE(file.status, 200);
    // For the 3:4 ratio a width of 1080 gives a height of 1080 * 4 / 3 = 1440. Decoding the body
    // also proves that a whole image is served and not merely an answer with status 200.
    QCOMPARE(QImage::fromData(QByteArray::fromStdString(file.body)).size(), QSize(1080, 1440));
    // One extra character at the end of the address already gives 404, so a file is found by its
    // exact name only.
    QCOMPARE(service.request("GET", assets[0][u"public_url"_s].toString().toStdString() + "x").status, 404);

    // The same key answers the first result and charges nothing.
    const HttpResult repeated =
        postJson(service, path + u"/generate"_s, generateBody(u"image-1"_s, 2, 2), ready.token);
    // The same job id shows that the stored job was answered and no second one was started.
    QCOMPARE(repeated.data()[u"id"_s], job[u"id"_s]);
    QCOMPARE(service.remaining(ready.token), before - 4 * 9);

    // Over the limit of twenty images: refused before anything runs.
    const HttpResult tooMany =
        postJson(service, path + u"/generate"_s, generateBody(u"image-2"_s, 12, 9), ready.token);
    // 12 main and 9 detail images make 21, one above the limit, although neither count exceeds it
    // alone. The limit therefore applies to the sum of the specs.
    QCOMPARE(tooMany.status, 400);
    QCOMPARE(service.remaining(ready.token), before - 4 * 9);
}

// Twenty images paced at 400 ms leave ample time to find the job and cancel it. How many are
// finished by then depends on timing, so the expected balance is worked out from the count in the
// answer and not fixed.
void TestServiceStudio::cancellingMidJobRefundsWhatWasNotMade() {
    ServiceHarness service(withDelay(400));
    const Ready ready = signedInWithPhoto(service);
    const qint64 before = service.remaining(ready.token);
    const QString path = u"product-images/products/"_s + ready.productId;
    auto pending = std::async(std::launch::async, [&] {
        return postJson(service, path + u"/generate"_s, generateBody(u"image-c"_s, 12, 8), ready.token);
    });
    const QString jobId = processingJobId(service, path, ready.token);
    QVERIFY(!jobId.isEmpty());
    // Short requests keep being answered while twenty images are queued for rendering.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(service.get(u"license/quota"_s, ready.token).status, 200);
    const QJsonArray jobs = service.get(u"jobs"_s, ready.token).data().toArray();
    QCOMPARE(jobs[0][u"job_kind"_s].toString(), u"PRODUCT_IMAGE"_s);
    QCOMPARE(jobs[0][u"public_engine_name"_s].toString(), u"Vornalux 自研算法引擎"_s);

    // The cancel goes out on another connection while the generating request is still waiting, so
    // it has to reach a job that a different request started.
    QCOMPARE(postJson(service, u"jobs/"_s + jobId + u"/cancel"_s, {}, ready.token).status, 200);
    const HttpResult answer = pending.get();
    // A cancelled image run still answers its own request with 200 and the job as it ended, since
    // some images may have been delivered. A cancelled poster answers 409.
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.data()[u"status"_s].toString(), u"CANCELLED"_s);
    const int published = answer.data()[u"success_count"_s].toInt();
    QVERIFY(published < 20);
    // Three published images would leave the balance 27 points lower; the points for the other
    // seventeen must be free again by the time the request is answered.
    QCOMPARE(service.remaining(ready.token), before - 9 * published);
}

// The delays decide where the cancel lands. The running rows are slow enough for it to arrive
// mid-job, and the finished rows do not pace at all. The race rows use 15 ms so that the cancel
// and the end of the job fall close together, and repeat six times to meet both outcomes.
void TestServiceStudio::aCancelStopsTheJobOrIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("rounds");
    QTest::newRow("image, after images were published") << u"image"_s << u"running"_s << 300 << 1;
    QTest::newRow("poster, while it is designed") << u"poster"_s << u"running"_s << 1500 << 1;
    QTest::newRow("image, after it finished") << u"image"_s << u"finished"_s << 0 << 1;
    QTest::newRow("poster, after it finished") << u"poster"_s << u"finished"_s << 0 << 1;
    QTest::newRow("image, racing its end") << u"image"_s << u"race"_s << 15 << 6;
    QTest::newRow("poster, racing its end") << u"poster"_s << u"race"_s << 15 << 6;
}

// Ties the answer to the cancel to what really happened: 200 must mean the job ended CANCELLED,
// and 409 that it ended SUCCESS. Points, stored results and usage logs must then agree with that
// status. In the race rows either outcome is allowed, but no mixture of the two.
void TestServiceStudio::aCancelStopsTheJobOrIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, when);
    QFETCH(int, delayMs);
    QFETCH(int, rounds);
    ServiceHarness service(withDelay(delayMs));
    const Ready ready = signedInWithPhoto(service);
    const QString draftId = firstPosterDraft(service, ready);
    const QString workspacePath = u"product-images/products/"_s + ready.productId;
    // Lives across the rounds, so that newJob cannot pick up a job from an earlier round in place
    // of the one just started.
    QSet<QString> seen;
    for (int round = 0; round < rounds; ++round) {
        const qint64 before = service.remaining(ready.token);
        // Posters from earlier rounds stay in the materials, so each round counts them first and
        // later looks only at the difference, which must be 0 or 1.
        const int postersBefore =
            countOf(service.get(u"materials"_s, ready.token).data().toArray(), u"asset_type"_s, u"poster"_s);
        // Each round needs a new key. With a repeated one the service would answer the earlier
        // result and no new job would appear.
        const QString key = u"cancel-%1"_s.arg(round);
        // The lambda refers to the key of this round. The future is declared after the key, so it
        // is destroyed first at the end of the round and waits for the thread before the key goes
        // away.
        auto pending = std::async(std::launch::async, [&] {
            return kind == u"image"_s
                       ? postJson(service, workspacePath + u"/generate"_s, generateBody(key, 3), ready.token)
                       : paidRequest(service, ready, kind, key, draftId);
        });
        QJsonObject job;
        // The predicate also stores the job it finds, so the object is ready for use once the wait
        // succeeds. An empty object means the request has not created its job yet.
        QVERIFY(
            QTest::qWaitFor([&] { return !(job = newJob(service, ready.token, seen)).isEmpty(); }, 20000));
        const QString jobId = job[u"id"_s].toString();
        seen.insert(jobId);
        if (when == u"running"_s && kind == u"image"_s) {
            // A published image can be fetched at once, as the client shows it while the run goes on.
            QJsonArray shown;
            // Waiting for the first published image ensures that the cancel comes after at least
            // one delivery. The remaining images at 300 ms each leave time for it to arrive before
            // the third.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return !(shown =
                                 service.get(workspacePath, ready.token).data()[u"result_assets"_s].toArray())
                                .isEmpty();
                },
                20000));
            const HttpResult file =
                service.request("GET", shown[0][u"public_url"_s].toString().toStdString());
            QCOMPARE(file.status, 200);
            QVERIFY(!QImage::fromData(QByteArray::fromStdString(file.body)).isNull());
        } else if (when == u"running"_s) {
            QVERIFY(QTest::qWaitFor(
                [&] { return jobById(service, ready.token, jobId)[u"status"_s] == u"PROCESSING"_s; }, 20000));
        } else if (when == u"finished"_s) {
            // Only waits and does not fetch the result, because a future gives up its result once
            // and the answer is taken further down for all cases.
            pending.wait();
        }
        const HttpResult cancel = postJson(service, u"jobs/"_s + jobId + u"/cancel"_s, {}, ready.token);
        // The generating request must have returned before status, balance and materials are read.
        // Until then the job may still be settling its charge, and the figures would not be final.
        const HttpResult answer = pending.get();
        const QJsonObject ended = jobById(service, ready.token, jobId);
        const QString status = ended[u"status"_s].toString();
        const qint64 charged = before - service.remaining(ready.token);
        const int posters =
            countOf(service.get(u"materials"_s, ready.token).data().toArray(), u"asset_type"_s, u"poster"_s) -
            postersBefore;
        // The race rows match neither branch here, since the winner is not known in advance; the
        // next block accepts both answers.
        if (when == u"running"_s) {
            QCOMPARE(cancel.status, 200);
        } else if (when == u"finished"_s) {
            QCOMPARE(cancel.status, 409);
        }
        // From here on the cancel's own answer decides what is expected. A refusal has to give the
        // specific code for a finished job, and that job must really have succeeded.
        if (cancel.status == 200) {
            QCOMPARE(status, u"CANCELLED"_s);
        } else {
            QCOMPARE(cancel.status, 409);
            QCOMPARE(cancel.errorCode(), u"JOB_FINISHED"_s);
            QCOMPARE(cancel.errorMessage(), u"任务已完成，无法取消。"_s);
            QCOMPARE(status, u"SUCCESS"_s);
        }
        // A poster is a single result, so there is no partial charge: 0 points and no poster, or 9
        // points and one poster. The rest of the round concerns images only.
        if (kind == u"poster"_s) {
            // Either the poster is delivered and paid for, or neither.
            if (status == u"CANCELLED"_s) {
                QCOMPARE(answer.status, 409);
                QCOMPARE(answer.errorCode(), u"JOB_CANCELLED"_s);
                QCOMPARE(charged, 0);
                QCOMPARE(posters, 0);
            } else {
                QCOMPARE(answer.status, 200);
                QCOMPARE(charged, 9);
                QCOMPARE(posters, 1);
            }
            continue;
        }
        // Images: every image that was published is paid for, and only those.
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.data()[u"status"_s].toString(), status);
        const int published = answer.data()[u"success_count"_s].toInt();
        QCOMPARE(answer.data()[u"result_assets"_s].toArray().size(), published);
        QCOMPARE(charged, 9 * published);
        // The job was cancelled after its first image had been seen and before the third could be
        // made, which leaves one or two. Three would mean that the cancel had no effect.
        if (when == u"running"_s)
            QVERIFY(published >= 1 && published < 3);
        // Charges are logged per image, each entry carrying the job id and 9 points. Two published
        // images must therefore show as two entries of 9 and not as one of 18.
        int loggedImages = 0;
        for (const auto& log : service.get(u"license/usage-logs"_s, ready.token).data().toArray()) {
            if (log[u"resource_id"_s].toString() == jobId) {
                QCOMPARE(log[u"amount"_s].toInteger(), 9);
                ++loggedImages;
            }
        }
        QCOMPARE(loggedImages, published);
        // Each image that was paid for must still be served after the cancel, so clearing up the
        // job may not remove the files already delivered.
        for (const auto& asset : answer.data()[u"result_assets"_s].toArray())
            QCOMPARE(service.request("GET", asset[u"public_url"_s].toString().toStdString()).status, 200);
    }
}

// Runs one product with a photo and one without, so a single run contains a success and a failure.
// The failure may neither stop the other product nor be charged.
void TestServiceStudio::batchWithAProductWithoutPhoto() {
    ServiceHarness service(withDelay(0));
    const Ready ready = signedInWithPhoto(service);
    const QString bare = createProduct(service, ready.token, u"还没有照片的商品"_s);
    const qint64 before = service.remaining(ready.token);
    const HttpResult created = postJson(
        service, u"batch-generation/runs"_s,
        {{u"operation"_s, u"IMAGE"_s},
         {u"product_ids"_s, QJsonArray{ready.productId, bare}},
         {u"platform"_s, u"taobao"_s},
         {u"aspect_ratio"_s, u"3:4"_s},
         {u"idempotency_key"_s, u"batch-1"_s},
         {u"output_specs"_s, QJsonArray{QJsonObject{{u"image_type"_s, u"MAIN_VISUAL"_s}, {u"count"_s, 1}}}}},
        ready.token);
    QCOMPARE(created.status, 200);
    const QString runId = created.data()[u"id"_s].toString();
    QJsonObject run;
    // The lambda is called inside the macro's expression, so each retry fetches the run again and
    // leaves the latest state in run for the checks below. It waits for any final status, not just
    // the expected one, so a wrong ending fails at the comparison and not after a 30 second
    // timeout.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            run = service.get(u"batch-generation/runs"_s, ready.token).data().toArray().at(0).toObject();
            const QString status = run[u"status"_s].toString();
            return status != u"PENDING"_s && status != u"PROCESSING"_s;
        }(),
        30000);
    QCOMPARE(run[u"id"_s].toString(), runId);
    QCOMPARE(run[u"status"_s].toString(), u"PARTIAL_SUCCESS"_s);
    QCOMPARE(run[u"success_count"_s].toInt(), 1);
    QCOMPARE(run[u"failed_count"_s].toInt(), 1);
    const QJsonArray items = run[u"items"_s].toArray();
    // Items come back in the order of product_ids, so index 0 is the product with the photo and
    // index 1 the bare one.
    QCOMPARE(items[0][u"status"_s].toString(), u"SUCCESS"_s);
    QCOMPARE(items[1][u"status"_s].toString(), u"FAILED"_s);
    QVERIFY(items[1][u"error_message"_s].toString().contains(u"商品图"_s));
    QCOMPARE(service.remaining(ready.token), before - 9);
    // Repeating the request answers the same run.
    const HttpResult again = postJson(service, u"batch-generation/runs"_s,
                                      {{u"operation"_s, u"IMAGE"_s},
                                       {u"product_ids"_s, QJsonArray{ready.productId}},
                                       {u"idempotency_key"_s, u"batch-1"_s}},
                                      ready.token);
    // The repeated request names only one product and leaves out platform, ratio and specs, yet
    // gets the first run back. The key alone decides, and the body is not compared.
    QCOMPARE(again.data()[u"id"_s].toString(), runId);

    // A copy run needs no photos: both products get a plan, 5 points each.
    const QString copyRun = postJson(service, u"batch-generation/runs"_s,
                                     {{u"operation"_s, u"COPY"_s},
                                      {u"product_ids"_s, QJsonArray{ready.productId, bare}},
                                      {u"platform"_s, u"douyin"_s},
                                      {u"idempotency_key"_s, u"batch-2"_s},
                                      {u"copy_style"_s, u"直播口播"_s}},
                                     ready.token)
                                .data()[u"id"_s]
                                .toString();
    // The newest run is listed first. Comparing the id as well makes sure that the wait ends on
    // the copy run and not on the image run from above.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            run = service.get(u"batch-generation/runs"_s, ready.token).data().toArray().at(0).toObject();
            return run[u"id"_s] == copyRun && run[u"status"_s] == u"SUCCESS"_s;
        }(),
        30000);
    QCOMPARE(run[u"success_count"_s].toInt(), 2);
    // One image at 9 points and two plans at 5 points make 19 in all; the failed image item adds
    // nothing.
    QCOMPARE(service.remaining(ready.token), before - 9 - 2 * 5);
    const QJsonArray plans =
        service.get(u"product-copy/contents?product_id="_s + bare, ready.token).data().toArray();
    QCOMPARE(plans.size(), 1);
    QCOMPARE(plans[0][u"generation_style"_s].toString(), u"直播口播"_s);
}

// Three products with three images each, paced at 300 ms, keep the run going well past the cancel.
// Both the product being worked on and those still waiting must end as cancelled.
void TestServiceStudio::cancellingABatchStopsWhatHasNotStarted() {
    ServiceHarness service(withDelay(300));
    const Ready ready = signedInWithPhoto(service);
    QJsonArray products{ready.productId};
    for (const QString& name : {u"第二件"_s, u"第三件"_s}) {
        const QString id = createProduct(service, ready.token, name);
        upload(service, u"product-images/products/"_s + id + u"/upload-original"_s, productPng(), "p.png",
               ready.token);
        products.append(id);
    }
    // Taken after the other products and their photos are in place, so only the batch itself can
    // change the balance from here on.
    const qint64 before = service.remaining(ready.token);
    const QString runId =
        postJson(service, u"batch-generation/runs"_s,
                 {{u"operation"_s, u"IMAGE"_s},
                  {u"product_ids"_s, products},
                  {u"idempotency_key"_s, u"batch-c"_s},
                  {u"output_specs"_s,
                   QJsonArray{QJsonObject{{u"image_type"_s, u"MAIN_VISUAL"_s}, {u"count"_s, 3}}}}},
                 ready.token)
            .data()[u"id"_s]
            .toString();
    // The job list shows the first product's job running, with its start time and no finish time.
    QJsonArray jobs;
    // Cancelling before the first job runs would not test much, so the test first waits for an
    // image job to be in progress.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            jobs = service.get(u"jobs"_s, ready.token).data().toArray();
            return jobs[0][u"job_kind"_s] == u"PRODUCT_IMAGE"_s && jobs[0][u"status"_s] == u"PROCESSING"_s;
        }(),
        20000);
    QVERIFY(jobs[0].toObject().contains(u"started_at"_s));
    QVERIFY(!jobs[0].toObject().contains(u"finished_at"_s));

    QCOMPARE(postJson(service, u"batch-generation/runs/"_s + runId + u"/cancel"_s, {}, ready.token).status,
             200);
    QJsonObject run;
    // The cancel is answered with 200 before the run has necessarily come to rest, so the final
    // status is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            run = service.get(u"batch-generation/runs"_s, ready.token).data().toArray().at(0).toObject();
            return run[u"status"_s] == u"CANCELLED"_s;
        }(),
        20000);
    for (const auto& item : run[u"items"_s].toArray())
        QCOMPARE(item[u"status"_s].toString(), u"CANCELLED"_s);
    // Only images that had been published before the cancel are paid for.
    const QJsonArray materials = service.get(u"materials"_s, ready.token).data().toArray();
    // Timing decides how many images were finished, so the expected charge is counted from the
    // materials: two generated images mean 18 points, none means the full balance.
    QCOMPARE(service.remaining(ready.token),
             before - 9 * countOf(materials, u"asset_type"_s, u"generated"_s));
}

// Each row fails or passes for a different reason: wrong content, a correct signature with nothing
// decodable behind it, too many bytes, and a sound image whose file name contains a path.
void TestServiceStudio::uploadsAreSniffedAndBounded_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("status");
    QTest::newRow("script named .png") << QByteArray("#!/bin/sh\nrm -rf /\n") << u"photo.png"_s << 415;
    QTest::newRow("png signature, broken body")
        << QByteArray("\x89PNG\r\n\x1a\nnot really an image", 28) << u"broken.png"_s << 415;
    // Starts as a sound PNG and is padded with 21 * 1024 * 1024 zero bytes, so the expected 413
    // can only come from the size and not from the content.
    QByteArray huge = productPng();
    huge.append(QByteArray(21 * 1024 * 1024, '\0'));
    QTest::newRow("over 20 MB") << huge << u"big.png"_s << 413;
    QTest::newRow("a real png with a hostile name") << productPng() << u"../../etc/passwd.png"_s << 200;
}

// The account uploads nothing beforehand, so after a refusal both the materials and the files
// directory must be completely empty. A check of the status alone would miss a file written before
// the refusal.
void TestServiceStudio::uploadsAreSniffedAndBounded() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fileName);
    QFETCH(int, status);
    ServiceHarness service(withDelay(0));
    const SignedIn user = service.signIn();
    const QString productId = createProduct(service, user.licenseToken, u"测试商品"_s);
    const HttpResult answer =
        upload(service, u"product-images/products/"_s + productId + u"/upload-original"_s, bytes,
               fileName.toStdString(), user.licenseToken);
    QCOMPARE(answer.status, status);
    // The success flag in the body has to agree with the HTTP status in both directions.
    QCOMPARE(answer.object()[u"success"_s].toBool(), status == 200);
    const QJsonArray stored = service.get(u"materials"_s, user.licenseToken).data().toArray();
    if (status != 200) {
        QVERIFY(!answer.errorMessage().isEmpty());
        QCOMPARE(stored.size(), 0);
        QCOMPARE(QDir(service.dataDir() + u"/files"_s).entryList(QDir::Files).size(), 0);
        return;
    }
    QCOMPARE(stored.size(), 1);
    // Only the last part of the sent name is kept, as a label for display. The address is
    // independent of it, so the sent name cannot influence where the file is served.
    QCOMPARE(stored[0][u"file_name"_s].toString(), u"passwd.png"_s);
    QVERIFY(stored[0][u"public_url"_s].toString().startsWith(u"/files/"_s));
    QVERIFY(!stored[0][u"public_url"_s].toString().contains(u"passwd"_s));
}

// A second account tries the first one's ids. The answer is 404 and not 403, so it does not admit
// that the id exists, and lists come back empty instead of failing.
void TestServiceStudio::accountsAreIsolated() {
    ServiceHarness service(withDelay(0));
    const Ready owner = signedInWithPhoto(service, u"13800138001"_s);
    const SignedIn other = service.signIn(u"13900139000"_s, u"device-other"_s);
    const QString path = u"product-images/products/"_s + owner.productId;

    const HttpResult missing = service.get(path, other.licenseToken);
    QCOMPARE(missing.status, 404);
    QCOMPARE(missing.errorCode(), u"IMAGE_WORKSPACE_NOT_FOUND"_s);
    QCOMPARE(missing.errorMessage(), u"商品图工作区不存在"_s);
    QCOMPARE(service.get(u"materials"_s, other.licenseToken).data().toArray().size(), 0);

    const QJsonArray mine = service.get(u"materials"_s, owner.token).data().toArray();
    // The one material is the photo uploaded during the setup. Its id serves to try deletion and
    // download from the other account.
    QCOMPARE(mine.size(), 1);
    const QString assetId = mine[0][u"id"_s].toString();
    QCOMPARE(
        service.request("DELETE", "/api/materials/" + assetId.toStdString(), {}, other.licenseToken).status,
        404);
    QCOMPARE(postJson(service, u"materials/"_s + assetId + u"/download-url"_s, {}, other.licenseToken).status,
             404);
    QCOMPARE(postJson(service, path + u"/generate"_s, generateBody(u"k"_s, 1), other.licenseToken).status,
             404);
    QCOMPARE(service.get(u"jobs"_s, other.licenseToken).data().toArray().size(), 0);
    // Without a token nothing is answered at all.
    QCOMPARE(service.get(u"materials"_s).status, 401);
    // The owner's own workspace and its cut-out.
    const HttpResult cut = postJson(service, path + u"/remove-background"_s, {}, owner.token);
    // The owner succeeds with the same product id that was refused above, which shows that those
    // 404 answers came from the account and not from a wrong id.
    QCOMPARE(cut.status, 200);
    QCOMPARE(cut.data()[u"cutout_asset"_s][u"asset_type"_s].toString(), u"cutout"_s);
}

// Follows the role of the front photo through its changes: the first upload holds it by default,
// it can be given to another photo, and it passes on when its holder is deleted.
void TestServiceStudio::photoLimitAndFrontReference() {
    ServiceHarness service(withDelay(0));
    const Ready ready = signedInWithPhoto(service);
    const QString path = u"product-images/products/"_s + ready.productId;
    // The setup has already stored the first photo, so counting from 2 to 4 adds three more and
    // fills the limit of four exactly.
    for (int i = 2; i <= 4; ++i)
        QCOMPARE(upload(service, path + u"/upload-original"_s, productPng(), "more.png", ready.token).status,
                 200);
    const HttpResult fifth =
        upload(service, path + u"/upload-original"_s, productPng(), "fifth.png", ready.token);
    QCOMPARE(fifth.status, 400);
    QCOMPARE(fifth.errorCode(), u"ORIGINAL_LIMIT"_s);

    // The cut-out is made before the front photo changes, because the next step has to show that
    // it disappears.
    QJsonObject workspace =
        postJson(service, path + u"/remove-background"_s, {}, ready.token).data().toObject();
    const QJsonArray originals = workspace[u"original_assets"_s].toArray();
    QCOMPARE(originals.size(), 4);
    QCOMPARE(workspace[u"original_asset"_s][u"id"_s], originals[0][u"id"_s]);
    QVERIFY(workspace[u"cutout_asset"_s].isObject());

    // A new front photo drops the cut-out made from the old one.
    workspace =
        postJson(service, path + u"/select-source"_s, {{u"asset_id"_s, originals[2][u"id"_s]}}, ready.token)
            .data()
            .toObject();
    // The third photo is chosen on purpose: it is not the default, so the change can be seen, and
    // after its deletion the return to the first photo can be seen too.
    QCOMPARE(workspace[u"original_asset"_s][u"id"_s], originals[2][u"id"_s]);
    QVERIFY(workspace[u"cutout_asset"_s].isNull());

    // Deleting the front photo hands the role to the first remaining one.
    const HttpResult deleted = service.request(
        "DELETE",
        QString(u"/api/"_s + path + u"/originals/"_s + originals[2][u"id"_s].toString()).toStdString(), {},
        ready.token);
    QCOMPARE(deleted.status, 200);
    workspace = deleted.data().toObject();
    QCOMPARE(workspace[u"original_assets"_s].toArray().size(), 3);
    // Photos 0, 1 and 3 of the earlier list remain, and the first of them takes over the role.
    QCOMPARE(workspace[u"original_asset"_s][u"id"_s], originals[0][u"id"_s]);
}

// Twelve uploads compete for four places. Counting the photos and storing a new one has to act as
// one step: if several requests could each count three before any of them stored, more than four
// would get in. Exactly four must succeed, so refusing too many is an error as well.
void TestServiceStudio::photoLimitHoldsUnderParallelUploads() {
    ServiceHarness service(withDelay(0));
    const SignedIn user = service.signIn();
    const QString productId = createProduct(service, user.licenseToken, u"测试商品"_s);
    const QString path = u"product-images/products/"_s + productId;
    const QByteArray photo = productPng();
    std::vector<std::future<HttpResult>> uploads;
    for (int i = 0; i < 12; ++i) {
        // The threads share the photo, path and token by reference, which works because none of
        // them changes while the uploads run. Each call opens its own connection.
        uploads.push_back(std::async(std::launch::async, [&] {
            return upload(service, path + u"/upload-original"_s, photo, "photo.png", user.licenseToken);
        }));
    }
    QList<int> statuses;
    for (auto& pending : uploads)
        statuses << pending.get().status;
    QCOMPARE(statuses.count(200), 4);
    QCOMPARE(statuses.count(400), 8);
    QCOMPARE(service.get(path, user.licenseToken).data()[u"original_assets"_s].toArray().size(), 4);
    // The refused uploads leave no file behind.
    QCOMPARE(QDir(service.dataDir() + u"/files"_s).entryList(QDir::Files).size(), 4);
}

// Takes one product through written copy, a draft and a finished poster. Creating the draft costs
// nothing, so the total is 5 for the copy and 9 for the poster.
void TestServiceStudio::copyAndPosterFlow() {
    ServiceHarness service(withDelay(0));
    const Ready ready = signedInWithPhoto(service);
    const qint64 before = service.remaining(ready.token);
    const HttpResult copy = postJson(service, u"product-copy/generate"_s,
                                     {{u"product_id"_s, ready.productId},
                                      {u"platform"_s, u"xiaohongshu"_s},
                                      {u"idempotency_key"_s, u"copy-1"_s},
                                      {u"style"_s, u"内容种草"_s}},
                                     ready.token);
    QCOMPARE(copy.status, 200);
    const QJsonObject content = copy.data()[u"content"_s].toObject();
    QVERIFY(!content[u"xiaohongshu_note"_s].toString().isEmpty());
    QCOMPARE(service.remaining(ready.token), before - 5);
    QCOMPARE(service.get(u"product-copy/contents?product_id="_s + ready.productId, ready.token)
                 .data()
                 .toArray()
                 .size(),
             1);

    const QJsonArray templates = service.get(u"poster-editor/templates"_s, ready.token).data().toArray();
    QVERIFY(templates.size() >= 3);
    const HttpResult draft =
        postJson(service, u"poster-editor/drafts"_s,
                 {{u"product_id"_s, ready.productId},
                  {u"template_id"_s, templates[0][u"id"_s]},
                  {u"name"_s, u"海报"_s},
                  {u"canvas_schema"_s, QJsonObject{{u"title"_s, u"新品上市"_s}, {u"cta"_s, u"立即抢购"_s}}}},
                 ready.token);
    QCOMPARE(draft.status, 200);
    const QString draftId = draft.data()[u"id"_s].toString();
    // This local object hides the helper function of the same name for the rest of the test. It is
    // sent twice unchanged, so the second request carries the same key.
    const QJsonObject generateBody{{u"source_asset_id"_s, QString()},
                                   {u"idempotency_key"_s, u"poster-ai-1"_s}};
    const HttpResult poster =
        postJson(service, u"poster-editor/drafts/"_s + draftId + u"/generate"_s, generateBody, ready.token);
    QCOMPARE(poster.status, 200);
    QCOMPARE(poster.data()[u"asset"_s][u"asset_type"_s].toString(), u"poster"_s);
    QCOMPARE(poster.data()[u"deduplicated"_s].toBool(), false);
    // The draft has to point at the image just made, so that its preview and the delivered asset
    // are the same.
    QCOMPARE(poster.data()[u"poster"_s][u"preview_asset_id"_s], poster.data()[u"asset"_s][u"id"_s]);
    const HttpResult repeated =
        postJson(service, u"poster-editor/drafts/"_s + draftId + u"/generate"_s, generateBody, ready.token);
    // The flag tells a repeated answer from a fresh run, while the asset id stays the same and the
    // balance below shows a single charge.
    QCOMPARE(repeated.data()[u"deduplicated"_s].toBool(), true);
    QCOMPARE(repeated.data()[u"asset"_s][u"id"_s], poster.data()[u"asset"_s][u"id"_s]);
    QCOMPARE(service.remaining(ready.token), before - 5 - 9);
}

// Runs two services one after the other on the same data directory. The inner block destroys the
// first before the second opens the data, and the directory object outlives both. They also share
// one clock, so the second carries on from the time of the first.
void TestServiceStudio::jobsInterruptedByAStopEndFailed() {
    auto clock = std::make_shared<ManualClock>();
    QTemporaryDir dir;
    QString token;
    QString jobId;
    {
        HarnessOptions options = withDelay(0);
        options.clock = clock;
        options.dataDir = dir.path();
        ServiceHarness service(options);
        const Ready ready = signedInWithPhoto(service);
        token = ready.token;
        jobId = postJson(service, u"product-images/products/"_s + ready.productId + u"/generate"_s,
                         generateBody(u"image-r"_s, 1), token)
                    .data()[u"id"_s]
                    .toString();
        // As if the process had died mid-render.
        auto db = service.context().database().acquire();
        // The job has really finished by now. Its row is set back to running, without a finish
        // time, straight in the database, because that is the state a process leaves behind when
        // it dies during a job.
        db->prepare("UPDATE studio_jobs SET status = 'PROCESSING', finished_at = NULL WHERE id = ?")
            .bindAll(jobId)
            .exec();
    }
    HarnessOptions options = withDelay(0);
    options.clock = clock;
    options.dataDir = dir.path();
    // Starting up is the step being tested: nothing can still be working on a job left as running,
    // so it must already be marked as failed when the first request asks for the list.
    ServiceHarness restarted(options);
    const QJsonArray jobs = restarted.get(u"jobs"_s, token).data().toArray();
    QCOMPARE(jobs[0][u"id"_s].toString(), jobId);
    QCOMPARE(jobs[0][u"status"_s].toString(), u"FAILED"_s);
}

// The stop has to end the job early, answer the waiting request and give back all its points. At a
// minute per image no image is finished by then, so nothing may be charged.
void TestServiceStudio::stoppingInterruptsARunningGeneration() {
    // Paced at a minute per image: without interrupting, a stop would wait twenty minutes for this job.
    ServiceHarness service(withDelay(60'000));
    const Ready ready = signedInWithPhoto(service);
    const qint64 before = service.remaining(ready.token);
    const QString path = u"product-images/products/"_s + ready.productId;
    auto pending = std::async(std::launch::async, [&] {
        return postJson(service, path + u"/generate"_s, generateBody(u"image-stop"_s, 12, 8), ready.token);
    });
    const QString jobId = processingJobId(service, path, ready.token);
    QVERIFY(!jobId.isEmpty());

    service.stop();
    // A wait of zero seconds only looks at the state. The request must already have been answered
    // when stop returns, not at some point afterwards.
    QCOMPARE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // The service has been stopped, so status and balance are read directly from the database and
    // the credit store instead of over HTTP.
    auto db = service.context().database().acquire();
    auto row = db->prepare("SELECT status, account_id FROM studio_jobs WHERE id = ?");
    row.bindAll(jobId);
    QVERIFY(row.step());
    QCOMPARE(row.text(0), u"FAILED"_s);
    QCOMPARE(service.context().credits().balance(row.text(1)).remaining, before);
}

// The account starts with 30 points and an image costs 9, so three runs fit (27 points) and the
// fourth would need more than the 3 left. All ten start together, and the points have to be set
// aside before rendering; if each run only compared its price with the balance at the start, all
// ten would render.
void TestServiceStudio::parallelRunsNeverDeliverUnpaidWork() {
    HarnessOptions options = withDelay(200);
    options.config.initialCredits = 30;
    ServiceHarness service(options);
    const Ready ready = signedInWithPhoto(service);
    const QString path = u"product-images/products/"_s + ready.productId + u"/generate"_s;
    std::vector<std::future<HttpResult>> runs;
    for (int i = 0; i < 10; ++i) {
        // The loop variable is captured by value, since it changes while the threads are starting.
        // Each run thus gets its own key, and none can pass as a repeat of another.
        runs.push_back(std::async(std::launch::async, [&, i] {
            return postJson(service, path, generateBody(u"image-p%1"_s.arg(i), 1), ready.token);
        }));
    }
    QList<int> statuses;
    for (auto& run : runs)
        statuses << run.get().status;
    QCOMPARE(statuses.count(200), 3);
    QCOMPARE(statuses.count(402), 7);
    QCOMPARE(service.remaining(ready.token), 3);
    // Only the three paid images exist anywhere: listed, or on disk to be served.
    const QJsonArray materials = service.get(u"materials"_s, ready.token).data().toArray();
    QCOMPARE(countOf(materials, u"asset_type"_s, u"generated"_s), 3);
    // The photo from the setup plus three images. A refused run that had rendered first would show
    // up here as an extra file, even if it were not listed.
    QCOMPARE(QDir(service.dataDir() + u"/files"_s).entryList(QDir::Files).size(), 1 + 3);
}

void TestServiceStudio::sameKeyInParallelRunsOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("price");
    QTest::newRow("poster") << u"poster"_s << 9;
    QTest::newRow("poster copy") << u"poster copy"_s << 3;
    QTest::newRow("copy") << u"copy"_s << 5;
}

// Twelve requests with one key arrive while the first is still working. The latecomers must wait
// for that result or be given it, so all twelve answer 200 with the same content and the price is
// taken once.
void TestServiceStudio::sameKeyInParallelRunsOnce() {
    QFETCH(QString, kind);
    QFETCH(int, price);
    ServiceHarness service(withDelay(300));
    const Ready ready = signedInWithPhoto(service);
    const QString draftId = firstPosterDraft(service, ready);
    const qint64 before = service.remaining(ready.token);
    std::vector<std::future<HttpResult>> repeats;
    for (int i = 0; i < 12; ++i) {
        repeats.push_back(std::async(
            std::launch::async, [&] { return paidRequest(service, ready, kind, u"same-key"_s, draftId); }));
    }
    QSet<QString> answers;
    for (auto& repeat : repeats) {
        const HttpResult answer = repeat.get();
        QCOMPARE(answer.status, 200);
        QJsonObject data = answer.data().toObject();
        // This flag may differ between the request that did the work and the repeats, so it is
        // dropped before comparing. The rest is turned into text and put into a set, where
        // identical answers collapse into one entry.
        data.remove(u"deduplicated"_s);
        answers.insert(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    }
    QCOMPARE(answers.size(), 1);
    QCOMPARE(service.remaining(ready.token), before - price);
    // Made once: one poster file, one written set, one finished job.
    const QJsonArray materials = service.get(u"materials"_s, ready.token).data().toArray();
    QCOMPARE(countOf(materials, u"asset_type"_s, u"poster"_s), kind == u"poster"_s ? 1 : 0);
    // The photo from the setup is always there, so a poster makes two files. Both kinds of copy
    // produce text only and leave just the photo.
    QCOMPARE(QDir(service.dataDir() + u"/files"_s).entryList(QDir::Files).size(),
             kind == u"poster"_s ? 2 : 1);
    QCOMPARE(service.get(u"product-copy/contents"_s, ready.token).data().toArray().size(),
             kind == u"poster"_s ? 0 : 1);
    QCOMPARE(service.get(u"jobs"_s, ready.token).data().toArray().size(), 1);
}

// A key is remembered together with its operation and product. If it counted for the whole
// account, the image request below would get the copy's answer back and never run.
void TestServiceStudio::keysAreScopedPerOperation() {
    ServiceHarness service(withDelay(0));
    const Ready ready = signedInWithPhoto(service);
    const qint64 before = service.remaining(ready.token);
    QCOMPARE(paidRequest(service, ready, u"copy"_s, u"shared-key"_s).status, 200);
    // The same key on another operation is that operation's own run, never the copy's answer.
    const HttpResult image = paidRequest(service, ready, u"image"_s, u"shared-key"_s);
    QCOMPARE(image.status, 200);
    QCOMPARE(image.data()[u"job_kind"_s].toString(), u"PRODUCT_IMAGE"_s);
    QCOMPARE(image.data()[u"result_assets"_s].toArray().size(), 1);
    const HttpResult posterCopy = paidRequest(service, ready, u"poster copy"_s, u"shared-key"_s);
    QCOMPARE(posterCopy.status, 200);
    // An image answer carries job_kind, so its absence shows that the poster copy was not answered
    // with the image's result.
    QVERIFY(!posterCopy.data().toObject().contains(u"job_kind"_s));
    QCOMPARE(service.remaining(ready.token), before - 5 - 9 - 3);
    // Per product too: the key on a second product's images runs again.
    const QString second = createProduct(service, ready.token, u"第二件"_s);
    upload(service, u"product-images/products/"_s + second + u"/upload-original"_s, productPng(), "p.png",
           ready.token);
    QCOMPARE(postJson(service, u"product-images/products/"_s + second + u"/generate"_s,
                      generateBody(u"shared-key"_s, 1), ready.token)
                 .data()[u"product_id"_s]
                 .toString(),
             second);
    // Four separate runs under one key: 5 + 9 + 3 + 9 = 26 points.
    QCOMPARE(service.remaining(ready.token), before - 5 - 9 - 3 - 9);
}

void TestServiceStudio::aFailedChargeLeavesNothingBehind_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("copy") << u"copy"_s;
    QTest::newRow("poster copy") << u"poster copy"_s;
    QTest::newRow("image") << u"image"_s;
    QTest::newRow("poster") << u"poster"_s;
}

// The work itself succeeds and only recording the charge fails, so the result already exists at
// that moment and has to be withdrawn. Points, materials, files and copy must all be as before the
// request.
void TestServiceStudio::aFailedChargeLeavesNothingBehind() {
    QFETCH(QString, kind);
    ServiceHarness service(withDelay(0));
    const Ready ready = signedInWithPhoto(service);
    const QString draftId = firstPosterDraft(service, ready);
    const qint64 before = service.remaining(ready.token);
    // The disk fills up just as the charge is written.
    auto db = service.context().database().acquire();
    // The trigger aborts each insert into the usage log, which makes writing the charge fail while
    // the rest of the database keeps working. It stays in place until it is dropped further down.
    db->execScript("CREATE TRIGGER full_disk BEFORE INSERT ON usage_logs BEGIN SELECT "
                   "RAISE(ABORT, 'database or disk is full'); END;");
    QCOMPARE(paidRequest(service, ready, kind, u"k-1"_s, draftId).status, 500);

    QCOMPARE(service.remaining(ready.token), before);
    const QJsonArray materials = service.get(u"materials"_s, ready.token).data().toArray();
    QCOMPARE(materials.size(), 1); // the photo alone
    QCOMPARE(QDir(service.dataDir() + u"/files"_s).entryList(QDir::Files).size(), 1);
    QCOMPARE(service.get(u"product-copy/contents"_s, ready.token).data().toArray().size(), 0);
    // Does not require that a job is listed, only that none of those listed claims to have
    // succeeded or to be still running.
    for (const auto& job : service.get(u"jobs"_s, ready.token).data().toArray())
        QCOMPARE(job[u"status"_s].toString(), u"FAILED"_s);

    // Once there is room again the same key runs, and is charged, once.
    db->execScript("DROP TRIGGER full_disk");
    // The failed attempt may not be remembered as the answer for this key, or the work could never
    // be done. The first call now runs it, and the second only repeats that result.
    QCOMPARE(paidRequest(service, ready, kind, u"k-1"_s, draftId).status, 200);
    QCOMPARE(paidRequest(service, ready, kind, u"k-1"_s, draftId).status, 200);
    QVERIFY(service.remaining(ready.token) < before);
    QCOMPARE(service.get(u"license/usage-logs"_s, ready.token).data().toArray().size(), 2);
}

// Sets up by hand what a process leaves behind when it dies during a job: a running job, one image
// already recorded and points still held. The next start must undo all three.
void TestServiceStudio::pointsHeldByInterruptedWorkComeBack() {
    auto clock = std::make_shared<ManualClock>();
    QTemporaryDir dir;
    QString token;
    qint64 before = 0;
    {
        HarnessOptions options = withDelay(0);
        options.clock = clock;
        options.dataDir = dir.path();
        ServiceHarness service(options);
        const Ready ready = signedInWithPhoto(service);
        token = ready.token;
        before = service.remaining(token);
        // As if the process died while a four-image job had one image rendered.
        auto db = service.context().database().acquire();
        // The account id is not part of any answer used here, so it is read from the only asset
        // that exists, the photo from the setup.
        auto row = db->prepare("SELECT account_id FROM studio_assets LIMIT 1");
        QVERIFY(row.step());
        const QString accountId = row.text(0);
        db->prepare("INSERT INTO studio_jobs (id, account_id, product_id, kind, status, created_at) VALUES "
                    "('job_crashed', ?, ?, 'PRODUCT_IMAGE', 'PROCESSING', 0)")
            .bindAll(accountId, ready.productId)
            .exec();
        db->prepare(
              "INSERT INTO studio_assets (id, account_id, product_id, asset_type, file_name, url, job_id, "
              "created_at) VALUES ('ast_half', ?, ?, 'generated', 'x.png', '/files/"
              "0123456789abcdef0123456789abcdef.png', 'job_crashed', 0)")
            .bindAll(accountId, ready.productId)
            .exec();
        // Four images at 9 points make 36. The hold is filed under the job's id, which ties it to
        // the interrupted job.
        service.context().credits().hold(accountId, 36, u"job_crashed"_s);
        // Held points already count as gone from the remaining balance, although nothing has been
        // charged.
        QCOMPARE(service.remaining(token), before - 36);
    }
    HarnessOptions options = withDelay(0);
    options.clock = clock;
    options.dataDir = dir.path();
    ServiceHarness restarted(options);
    // All 36 points come back, including those for the image that was already rendered. In return
    // that image is removed, so the account neither pays for it nor keeps it.
    QCOMPARE(restarted.remaining(token), before);
    const QJsonArray materials = restarted.get(u"materials"_s, token).data().toArray();
    QCOMPARE(countOf(materials, u"asset_type"_s, u"generated"_s), 0);
    QCOMPARE(restarted.get(u"jobs"_s, token).data()[0][u"status"_s].toString(), u"FAILED"_s);
}

// The route picks the request to build and the field is the one filled with too much text, so each
// row exceeds a single limit while the other values stay ordinary.
void TestServiceStudio::overlongTextsAreRefused_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("field");
    for (const QString& field : {u"aspect_ratio"_s, u"platform"_s, u"generation_mode"_s})
        QTest::newRow(qPrintable(u"workspace "_s + field)) << u"workspace"_s << field;
    QTest::newRow("image idempotency key") << u"image"_s << u"idempotency_key"_s;
    QTest::newRow("copy keywords") << u"copy"_s << u"keywords"_s;
    QTest::newRow("copy idempotency key") << u"copy"_s << u"idempotency_key"_s;
    QTest::newRow("draft name") << u"draft"_s << u"name"_s;
    QTest::newRow("suggestion key in the query") << u"suggestions"_s << u"idempotency_key"_s;
}

void TestServiceStudio::overlongTextsAreRefused() {
    QFETCH(QString, route);
    QFETCH(QString, field);
    ServiceHarness service(withDelay(0));
    const Ready ready = signedInWithPhoto(service);
    const qint64 before = service.remaining(ready.token);
    // Under the body limit of JSON requests (1 MB, refused before reading), far over any field's limit.
    const QString huge(200 * 1024, u'x');
    HttpResult answer;
    if (route == u"workspace"_s) {
        answer = postJson(service, u"product-images/products"_s,
                          {{u"product_id"_s, ready.productId}, {field, huge}}, ready.token);
    } else if (route == u"image"_s) {
        // Starts from a complete, valid request and replaces just the one field, so nothing else
        // in the body can be the reason for the refusal.
        QJsonObject body = generateBody(u"k"_s, 1);
        body.insert(field, huge);
        answer = postJson(service, u"product-images/products/"_s + ready.productId + u"/generate"_s, body,
                          ready.token);
    } else if (route == u"copy"_s) {
        answer = postJson(service, u"product-copy/generate"_s,
                          {{u"product_id"_s, ready.productId}, {field, huge}}, ready.token);
    } else if (route == u"draft"_s) {
        answer = postJson(service, u"poster-editor/drafts"_s,
                          {{u"product_id"_s, ready.productId}, {field, huge}}, ready.token);
    } else {
        // This key travels in the address and not in a body, where much less room is available, so
        // 5000 characters stand in for the larger text.
        answer = service.get(u"product-images/products/"_s + ready.productId +
                                 u"/selling-point-suggestions?idempotency_key="_s + QString(5000, u'k'),
                             ready.token);
    }
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.errorCode(), u"TEXT_TOO_LONG"_s);
    // The message has to name the field, so a client that sends many can tell which one to
    // shorten.
    QVERIFY(answer.errorMessage().contains(field));
    // Nothing was stored or charged.
    QCOMPARE(service.remaining(ready.token), before);
    const QJsonObject workspace =
        service.get(u"product-images/products/"_s + ready.productId, ready.token).data().toObject();
    // The values read back are short ones, so the refused text has not found its way into the
    // workspace.
    QVERIFY(workspace[u"aspect_ratio"_s].toString().size() <= 16);
    QVERIFY(workspace[u"platform"_s].toString().size() <= 32);
    QCOMPARE(service.get(u"poster-editor/drafts?product_id="_s + ready.productId, ready.token)
                 .data()
                 .toArray()
                 .size(),
             0);
    QCOMPARE(service.get(u"jobs"_s, ready.token).data().toArray().size(), 0);
}

// Supplies main, which creates the Qt application object and runs the slots. The include after it
// is needed because the class with Q_OBJECT is defined in a .cpp, so its generated code has to be
// compiled into the same source.
QTEST_MAIN(TestServiceStudio)
#include "tst_service_studio.moc"
