/*
 * Turns a request for product pictures into a paid job and answers with that job's JSON. The
 * request is parsed into a plan, then a job, a hold on points for the whole plan and the
 * workspace's pointer to the job are written together. Rendering runs on the worker pool while the
 * requester waits on the shared StudioRun. Each picture is written to disk first, then listed and
 * paid from the hold in one transaction; the end of the run releases what was not spent. A map of
 * running keys, guarded by its own mutex, lets a repeated request wait for the first run instead
 * of opening another.
 */
#include "studio/ImageGeneration.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "render/BackgroundRemoval.h"
#include "render/Catalogue.h"
#include "render/PaintKit.h"
#include "render/ProductImageCompositor.h"
#include "store/Database.h"
#include "studio/ImageWorkspaces.h"
#include "studio/StudioAssets.h"
#include "studio/StudioJobs.h"
#include "studio/WorkerPool.h"

#include <QFile>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vornalux::service {

// The work goes to runPaid as two callbacks: the first makes the list, the second writes a
// finished job on the connection it is handed and passes the list through unchanged.
QJsonArray ImageGeneration::sellingPointSuggestions(const QString& account, const QString& productId,
                                                    int count, const QString& idempotencyKey) {
    const Product product = requireProduct(m_context, account, productId);
    // A count outside 1 to 8 is pulled to the nearest end instead of being refused: 0 gives 1 and
    // 50 gives 8.
    const int wanted = std::clamp(count, 1, 8);
    const Charge charge{account,
                        prices::kTextSet,
                        scopedKey("selling_points", product.id, idempotencyKey),
                        u"selling_point_suggestions"_s,
                        u"product"_s,
                        product.id,
                        1};
    const ChargeOutcome outcome = m_context.credits().runPaid(
        charge,
        [&] {
            QJsonArray out;
            for (const QString& point : render::suggestSellingPoints(factsOf(product), wanted))
                out.append(point);
            return QJsonValue(out);
        },
        [&](Connection& db, const QJsonValue& points) {
            // The summary quotes the number asked for after clamping, not the length of the list
            // that came back.
            m_jobs.recordFinishedJobWithin(db, account, product.id, product.name, u"SELLING_POINTS"_s,
                                           u"生成 %1 条卖点建议"_s.arg(wanted), u"已完成"_s,
                                           charge.idempotencyKey);
            return points;
        });
    return outcome.result.toArray();
}

// Reads the body into a plan and refuses bad input with a bad-request error; it writes nothing, so
// it can run before any points are held. On return, total equals the sum of counts and lies
// between 1 and kMaxImagesPerRun.
ImagePlan ImageGeneration::planImages(const QString& account, const Product& product,
                                      const QJsonObject& body) {
    ImagePlan plan;
    plan.aspectRatio = json::text(body, u"aspect_ratio"_s, u"3:4"_s);
    plan.platform = json::text(body, u"platform"_s, u"taobao"_s);
    plan.sceneTemplateId = json::text(body, u"scene_template_id"_s);
    plan.whiteBackground = json::optionalBool(body, u"white_background_mode"_s).value_or(false);
    // This is the client's raw key. generateImages replaces it with the scoped key before the run,
    // and renderImageJob records its answer under whatever the plan then carries.
    plan.idempotencyKey = json::text(body, u"idempotency_key"_s);
    plan.logoAssetId = json::text(body, u"brand_logo_asset_id"_s);
    // Only the first three materials are kept; further ids are dropped without an error.
    plan.compositionAssetIds =
        json::optionalTextList(body, u"composition_asset_ids"_s).value_or(QStringList()).mid(0, 3);
    // A missing or null list is allowed and leads to the output_count fallback below; a value of
    // another type, such as an object or a string, is refused.
    const QJsonValue specs = body.value(u"output_specs"_s);
    if (!specs.isUndefined() && !specs.isNull() && !specs.isArray())
        throw errors::badRequest(u"output_specs 必须是列表"_s);
    for (const auto& value : specs.toArray()) {
        const QJsonObject spec = value.toObject();
        const QString type = spec.value(u"image_type"_s).toString();
        const QJsonValue count = spec.value(u"count"_s);
        if (!render::isKnownImageType(type))
            throw errors::badRequest(u"不支持的图片类型：%1"_s.arg(type.left(40)));
        // JSON numbers arrive as doubles, so the floor comparison is what refuses 2.5 instead of
        // letting it be cut to a whole number. A count sent as text fails isDouble.
        if (!count.isDouble() || count.toDouble() != std::floor(count.toDouble()) || count.toInt() < 0 ||
            count.toInt() > 12)
            throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);
        // Zero is valid but adds no entry, so a client may send types it does not want. Counts of
        // 3, 0 and 2 give two entries and a total of 5.
        if (count.toInt() > 0) {
            plan.counts.append({type, count.toInt()});
            plan.total += count.toInt();
        }
    }
    // Only a missing or empty list falls back to output_count. A list whose counts are all zero
    // skips this branch and is refused by the total check below.
    if (specs.toArray().isEmpty()) {
        const qint64 count = json::optionalInteger(body, u"output_count"_s).value_or(1);
        if (count < 1 || count > ImageWorkspaces::kMaxImagesPerRun)
            throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);
        // With no types given the whole run is of one type, chosen by the white background switch.
        plan.counts.append({plan.whiteBackground ? u"WHITE_BACKGROUND"_s : u"MAIN_VISUAL"_s, int(count)});
        plan.total = int(count);
    }
    // The limit per type does not bound the sum: two types at 12 each pass the loop but make 24,
    // over the 20 the message names.
    if (plan.total < 1 || plan.total > ImageWorkspaces::kMaxImagesPerRun)
        throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);

    // Points sent with the request win over the ones saved on the product; at most four are used,
    // whichever source they come from.
    plan.sellingPoints = json::optionalTextList(body, u"selling_points"_s).value_or(QStringList());
    if (plan.sellingPoints.isEmpty())
        plan.sellingPoints = splitPoints(product.sellingPoints);
    plan.sellingPoints = plan.sellingPoints.mid(0, 4);
    // Texts come from two fields, plain strings first and then the content of each material, and
    // are filtered together below.
    QStringList texts = json::optionalTextList(body, u"text_contents"_s).value_or(QStringList());
    for (const auto& value : body.value(u"text_materials"_s).toArray())
        texts << value.toObject().value(u"content"_s).toString();
    for (const QString& text : texts) {
        // Texts are trimmed before they are compared, so "A " and " A" give one entry. Blank ones
        // are dropped and each kept text is cut to 60 characters.
        if (!text.trimmed().isEmpty() && !plan.texts.contains(text.trimmed()))
            plan.texts << text.trimmed().left(60);
    }
    // Checked after the texts are gathered, so NONE wins over whatever texts were sent along with
    // it.
    if (json::text(body, u"text_mode"_s) == u"NONE"_s)
        plan.texts.clear();
    Q_UNUSED(account);
    return plan;
}

// The workspace row must exist already: the UPDATE matches nothing, without an error, when it does
// not. keepSettings also saves the plan's ratio, platform, count and scene on the workspace;
// without it only the job pointer and the time stamp change. The caller needs both returned ids,
// one to follow the job and one to spend or release its hold.
OpenedJob ImageGeneration::openImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                                        const QString& summary, const QString& chargeKey, bool keepSettings) {
    OpenedJob opened;
    auto db = m_context.database().acquire();
    // The job, its points on hold and the workspace pointing at it appear together or not at all; a short
    // balance refuses here, before anything is rendered.
    db->transaction([&] {
        opened.jobId = m_jobs.createJobWithin(*db, account, product.id, product.name, u"PRODUCT_IMAGE"_s,
                                              u"PENDING"_s, plan.total, summary, chargeKey);
        // The hold is tied to the job's id, so the job has to be created first. It covers the full
        // plan, as if every picture will succeed.
        opened.holdId =
            m_context.credits().holdWithin(*db, account, prices::kImage * plan.total, opened.jobId);
        // Both statements use the same parameter numbers, so the bind calls for 1, 6, 7 and 8
        // serve either one. The short form simply does not mention 2 to 5, which are bound only
        // when settings are kept.
        auto update = db->prepare(
            keepSettings
                ? "UPDATE studio_workspaces SET latest_job_id = ?1, aspect_ratio = ?2, platform = ?3, "
                  "output_count = ?4, scene_template_id = ?5, updated_at = ?6 WHERE account_id = ?7 "
                  "AND product_id = ?8"
                : "UPDATE studio_workspaces SET latest_job_id = ?1, updated_at = ?6 WHERE "
                  "account_id = ?7 AND product_id = ?8");
        update.bind(1, opened.jobId);
        if (keepSettings) {
            update.bind(2, plan.aspectRatio).bind(3, plan.platform).bind(4, plan.total);
            // No scene is stored as NULL, not as empty text, matching how createWorkspace writes
            // the same column.
            if (plan.sceneTemplateId.isEmpty())
                update.bindNull(5);
            else
                update.bind(5, plan.sceneTemplateId);
        }
        update.bind(6, m_context.clock().nowMs()).bind(7, account).bind(8, product.id).exec();
    });
    return opened;
}

// The steps run from cheap refusals to costly ones: an earlier answer, the plan, the original
// photo, and only then the hold. Requests with the same account and key share one run: the first
// opens and submits it, the others only wait, and each gets the same result or the same error.
QJsonObject ImageGeneration::generateImages(const QString& account, const QString& productId,
                                            const QJsonObject& body) {
    const Product product = requireProduct(m_context, account, productId);
    const QString key = scopedKey("product_image", product.id, json::text(body, u"idempotency_key"_s));
    // An answer already recorded under this key is returned before the body is checked or a photo
    // is asked for, so a repeat still works after the originals were deleted.
    if (auto previous = m_context.credits().previousResult(account, key))
        return previous->toObject();
    ImagePlan plan = planImages(account, product, body);
    plan.idempotencyKey = key;
    // openImageJob only updates the workspace row, so the row has to be there before it is called.
    m_workspaces.ensureWorkspace(account, product);
    if (m_assets.assetsWhere(account, product.id, u"original"_s).isEmpty())
        throw errors::badRequest(u"请先上传商品图。"_s, u"ORIGINAL_REQUIRED"_s);

    std::shared_ptr<StudioRun> running;
    QString jobId;
    bool joined = false;
    {
        // The lock covers both the lookup and the opening of the job. Released in between, two
        // requests with one key could each find no run and each put points on hold.
        std::lock_guard lock(m_keysMutex);
        const QString runningKey = account + u'|' + key;
        if (!key.isEmpty()) {
            if (auto it = m_runningKeys.find(runningKey); it != m_runningKeys.end()) {
                jobId = it->second;
                // A key found in the map still has its run tracked, because the worker untracks
                // the job and erases the key under this same mutex.
                running = m_jobs.find(jobId);
                joined = true;
            } else if (auto previous = m_context.credits().previousResult(account, key)) {
                // Finished between the first look and taking the lock.
                return previous->toObject();
            }
        }
        if (!joined) {
            const OpenedJob opened =
                openImageJob(account, product, plan, u"生成 %1 张商品图"_s.arg(plan.total), key, true);
            jobId = opened.jobId;
            running = std::make_shared<StudioRun>();
            running->holdId = opened.holdId;
            // Tracking comes before the key is published, so a request that joins through the map
            // can find the run.
            m_jobs.track(jobId, running);
            // Requests without a key are not entered and so cannot be joined; each opens a job of
            // its own.
            if (!key.isEmpty())
                m_runningKeys[runningKey] = jobId;
        }
    }
    if (!joined) {
        m_context.products().touch(account, product.id);
        // The task copies its inputs, and its shared pointer keeps the run alive after untracking.
        // The service itself is captured as a bare pointer, so it must outlive the queued work.
        m_pool.submit([this, account, product, plan, jobId, running, key] {
            QJsonObject result;
            std::exception_ptr error;
            try {
                result = runImageJob(account, product, plan, jobId, *running);
            } catch (...) {
                // The exception is kept instead of leaving the pool's thread, so that it can be
                // thrown again on the threads that wait.
                error = std::current_exception();
            }
            {
                // By now a run that ended normally has recorded its answer, so a request arriving
                // after the erase finds it through previousResult. A run that failed or was
                // cancelled records none here, which leaves the key free for another try.
                std::lock_guard lock(m_keysMutex);
                m_jobs.untrack(jobId);
                m_runningKeys.erase(account + u'|' + key);
            }
            {
                // Result, error and done change under the mutex the waiters use, so a waiter
                // cannot miss the wake-up or see done without the outcome.
                std::lock_guard lock(running->mutex);
                running->result = result;
                running->error = error;
                running->done = true;
            }
            // Several requests may have joined this run, so one wake-up would not be enough.
            running->cv.notify_all();
        });
    }
    std::unique_lock lock(running->mutex);
    // The predicate covers a run that finished before this wait began, as well as spurious
    // wake-ups.
    running->cv.wait(lock, [&] { return running->done; });
    if (running->error)
        std::rethrow_exception(running->error);
    // A job that produced nothing is a failure for the one who waited for it, not an empty success.
    if (running->result.value(u"status"_s).toString() == u"FAILED"_s)
        throw DomainError(DomainError::Kind::Failed, u"GENERATION_FAILED"_s,
                          u"图片生成失败，未扣除服务额度，请稍后重试。"_s);
    return running->result;
}

// Puts a job into a final state without recording an answer under its key. The release and the
// status share one transaction, so no reader sees a finished job whose points are still held.
// Callers in renderImageJob set tally.closed afterwards, which keeps runImageJob from closing the
// job again.
void ImageGeneration::closeImageJob(const QString& jobId, const QString& holdId, const QString& status,
                                    const QString& stage, std::optional<int> success,
                                    std::optional<int> failed) {
    // The images delivered so far were paid for one by one and stay; what is still held goes back.
    auto db = m_context.database().acquire();
    db->transaction([&] {
        m_context.credits().releaseWithin(*db, holdId);
        m_jobs.updateJobWithin(*db, jobId, status, 100, stage, success, failed, true);
    });
}

// The tally lives outside renderImageJob so that it survives an exception. If five pictures were
// planned and a database error strikes after three were published, the job closes as
// PARTIAL_SUCCESS with 3, the points for the other two are released, and the job is answered
// instead of the error.
QJsonObject ImageGeneration::runImageJob(const QString& account, const Product& product,
                                         const ImagePlan& plan, const QString& jobId, StudioRun& running) {
    RunTally tally;
    try {
        return renderImageJob(account, product, plan, jobId, running, tally);
    } catch (...) {
        // The job's state and hold are already settled, as with the disk-full error, so the
        // exception only has to pass through.
        if (tally.closed)
            throw;
        // Whatever stopped the job, its unspent points go back. Images already delivered were charged as
        // they appeared, so the job answers what it made rather than an error that hides the charge.
        try {
            closeImageJob(jobId, running.holdId, tally.delivered ? u"PARTIAL_SUCCESS"_s : u"FAILED"_s,
                          tally.delivered ? u"生成中断，已生成 %1 张图片"_s.arg(tally.delivered)
                                          : u"生成失败"_s,
                          tally.delivered, {});
        } catch (...) {
        }
        // A failure while closing was swallowed above, so this throws the error that stopped the
        // job, not one from the cleanup.
        if (!tally.delivered)
            throw;
        return m_jobs.jobJson(account, jobId, true);
    }
}

QJsonObject ImageGeneration::renderImageJob(const QString& account, const Product& product,
                                            const ImagePlan& plan, const QString& jobId, StudioRun& running,
                                            RunTally& tally) {
    m_jobs.updateJob(jobId, u"PROCESSING"_s, 2, u"正在准备商品素材"_s);
    // The cut-out when there is one, else the front photo.
    QImage photo;
    {
        // The ids are copied out so that the connection goes back to the pool before the image
        // files are loaded.
        QString cutoutId, originalId;
        {
            auto db = m_context.database().acquire();
            auto row = db->prepare("SELECT cutout_asset_id, original_asset_id FROM studio_workspaces WHERE "
                                   "account_id = ? AND product_id = ?");
            row.bindAll(account, product.id);
            if (row.step()) {
                cutoutId = row.text(0);
                originalId = row.text(1);
            }
        }
        // The first picture that loads wins, so a cut-out whose asset or file is gone gives way to
        // the front photo.
        for (const QString& id : {cutoutId, originalId}) {
            if (photo.isNull() && !id.isEmpty()) {
                if (const auto asset = m_assets.findAsset(account, id))
                    photo = loadAssetImage(m_context.files(), asset->url);
            }
        }
    }
    // Last resort when the workspace names no usable picture: the first original listed for the
    // product.
    if (photo.isNull()) {
        const auto originals = m_assets.assetsWhere(account, product.id, u"original"_s);
        if (!originals.isEmpty())
            photo = loadAssetImage(m_context.files(), originals.first().url);
    }
    if (photo.isNull())
        throw errors::badRequest(u"商品图无法读取，请重新上传。"_s, u"ORIGINAL_UNREADABLE"_s);
    QImage logo;
    if (!plan.logoAssetId.isEmpty()) {
        if (const auto asset = m_assets.findAsset(account, plan.logoAssetId))
            logo = loadAssetImage(m_context.files(), asset->url);
    }
    QList<QImage> materials;
    // Materials are optional: a missing or unreadable one is skipped without failing the run. One
    // that already has a transparent border is used as it is, the others have their background
    // removed first.
    for (const QString& id : plan.compositionAssetIds) {
        if (const auto asset = m_assets.findAsset(account, id)) {
            QImage image = loadAssetImage(m_context.files(), asset->url);
            if (!image.isNull())
                materials << (render::paint::hasTransparentBorder(image) ? image
                                                                         : render::removeBackground(image));
        }
    }
    const render::ProductFacts facts = factsOf(product);
    // The product's own story wins; without it a sentence is built from the usage scenario, and
    // without either the story stays empty.
    const QString story =
        facts.rawData.value(u"product_story"_s).toString().isEmpty()
            ? (facts.usageScenario.isEmpty() ? QString() : u"适用于%1。"_s.arg(facts.usageScenario))
            : facts.rawData.value(u"product_story"_s).toString();
    // The hold was sized from plan.total, so the slots must not outnumber the counts they are
    // planned from.
    const auto slots = render::planCreativeSlots(plan.counts);
    const int total = int(slots.size());
    int success = 0;
    int failed = 0;
    int unstored = 0; // images made but refused by a full disk
    // Follows the job's state in the database, whereas running.cancelled is the flag in memory.
    // Either one ends the loop.
    bool stillRunning = true;
    for (int i = 0; i < total && !running.cancelled && stillRunning; ++i) {
        const auto& slot = slots[i];
        // Progress runs from 5 to 95 in whole numbers, leaving 100 for the final state. With four
        // pictures the second starts at 5 + 90 * 1 / 4 = 27, and the last one finishes at 95.
        m_jobs.updateJob(jobId, u"PROCESSING"_s, 5 + 90 * i / total,
                         u"正在生成第 %1/%2 张：%3"_s.arg(i + 1).arg(total).arg(slot.role), success, failed);
        if (!m_jobs.pace(running))
            break;
        // Stays empty when composing or storing fails, which is how the code below tells a failed
        // picture from a finished one.
        std::optional<StoredFile> file;
        QJsonObject meta;
        bool white = false;
        try {
            render::ProductImageSpec spec;
            spec.imageType = slot.imageType;
            spec.aspectRatio = plan.aspectRatio;
            spec.product = photo;
            spec.scene = render::findSceneTemplate(plan.sceneTemplateId);
            spec.whiteBackground = plan.whiteBackground;
            spec.productName = product.name;
            spec.roleTitle = slot.role;
            spec.sellingPoints = plan.sellingPoints;
            spec.imageTexts = plan.texts;
            spec.story = story;
            spec.logo = logo;
            spec.materials = materials;
            spec.variant = slot.variant;
            const QImage image = render::composeProductImage(spec);
            meta = QJsonObject{{u"creative_group"_s, slot.group}, {u"creative_role"_s, slot.role},
                               {u"creative_order"_s, slot.order}, {u"image_type"_s, slot.imageType},
                               {u"width"_s, image.width()},       {u"height"_s, image.height()}};
            if (slot.detailSequence) {
                meta.insert(u"detail_sequence"_s, *slot.detailSequence);
                meta.insert(u"detail_total"_s, slot.detailTotal.value_or(*slot.detailSequence));
            }
            white = plan.whiteBackground || slot.imageType == u"WHITE_BACKGROUND"_s;
            file = m_context.files().store(encodePng(image, true), u"png"_s);
        } catch (const DomainError& error) {
            // The comparison adds 1 for a full disk and 0 for other domain errors, so unstored is
            // a part of failed.
            unstored += error.kind() == DomainError::Kind::StorageFull;
            ++failed;
        } catch (const std::exception&) {
            ++failed;
        }
        // One failed picture does not end the run. Its points stay on hold until the job is
        // closed.
        if (!file) {
            m_jobs.updateJob(jobId, u"PROCESSING"_s, 5 + 90 * (i + 1) / total,
                             u"已完成 %1/%2 张"_s.arg(i + 1).arg(total), success, failed);
            continue;
        }
        // An image is charged as it is published: from here on it is listed and served, so a cancel
        // afterwards refunds only the images not yet made. A cancel that came first wins, and this image
        // is never shown.
        try {
            auto db = m_context.database().acquire();
            stillRunning = db->transaction([&] {
                // The check sits inside BEGIN IMMEDIATE, so no other connection can write a cancel
                // between it and the commit.
                if (!m_jobs.stillRunningWithin(*db, jobId))
                    return false;
                m_assets.insertAssetWithin(
                    *db, account, product.id, white ? u"white_bg"_s : u"generated"_s, file->relativeUrl,
                    u"%1-%2-%3.png"_s.arg(safeFilePart(product.name), slot.role).arg(slot.order), meta,
                    jobId);
                // This charge carries no key, since one run makes many of them; the request's key
                // is used once, when the whole run is recorded at the end.
                m_context.credits().spendHeldWithin(*db, running.holdId,
                                                    Charge{account,
                                                           prices::kImage,
                                                           {},
                                                           u"product_image_generate"_s,
                                                           u"product_image_job"_s,
                                                           jobId,
                                                           1});
                // The counter rises only after the commit, so the row is given success + 1 to
                // include the picture being published.
                m_jobs.updateJobWithin(*db, jobId, u"PROCESSING"_s, 5 + 90 * (i + 1) / total,
                                       u"已完成 %1/%2 张"_s.arg(i + 1).arg(total), success + 1, failed);
                return true;
            });
        } catch (...) {
            // The rollback took the asset row away, so the file would be left with nothing
            // pointing at it.
            QFile::remove(file->path);
            throw;
        }
        if (!stillRunning) {
            QFile::remove(file->path);
            break;
        }
        // Counted after the commit, so tally.delivered never includes a picture whose charge was
        // rolled back.
        ++success;
        tally.delivered = success;
    }
    const auto closeCancelled = [&] {
        // A service shutting down also ends runs, and such a job is marked FAILED as interrupted.
        // If the job's row had already stopped running, it is CANCELLED even during a shutdown.
        const bool stopped = m_jobs.stopping() && stillRunning;
        closeImageJob(jobId, running.holdId, stopped ? u"FAILED"_s : u"CANCELLED"_s,
                      stopped ? u"服务已停止，任务已中断"_s : u"任务已取消"_s, success, failed);
        tally.closed = true;
        return m_jobs.jobJson(account, jobId, true);
    };
    if (running.cancelled || !stillRunning)
        return closeCancelled();
    if (success == 0) {
        closeImageJob(jobId, running.holdId, u"FAILED"_s, u"生成失败，请稍后重试"_s, success, failed);
        // Set before the disk-full error is thrown, so that runImageJob passes it on without
        // closing the job a second time.
        tally.closed = true;
        // Nothing could be kept because the disk is full: say so, rather than that rendering failed.
        if (unstored == failed)
            throw errors::storageFull();
        return m_jobs.jobJson(account, jobId, true);
    }
    // The end of the run: the points still held for images that failed go back, and the answer is kept
    // under the request's key, in one write with the job's final state.
    const Charge charge{account,
                        prices::kImage * success,
                        plan.idempotencyKey,
                        u"product_image_generate"_s,
                        u"product_image_job"_s,
                        jobId,
                        success};
    // Stays empty when the job stopped running before it could be settled.
    std::optional<QJsonObject> result;
    {
        auto db = m_context.database().acquire();
        result = db->transaction([&]() -> std::optional<QJsonObject> {
            // A cancel can still arrive after the last picture was published, and it wins here
            // too.
            if (!m_jobs.stillRunningWithin(*db, jobId))
                return std::nullopt;
            // Published pictures were already paid from the hold one by one. With five planned and
            // one failed, four have been spent and only the fifth goes back.
            m_context.credits().releaseWithin(*db, running.holdId);
            m_jobs.updateJobWithin(*db, jobId, failed ? u"PARTIAL_SUCCESS"_s : u"SUCCESS"_s, 100,
                                   u"已生成 %1 张图片"_s.arg(success), success, failed, true);
            // Read through the same connection after the update, so the answer shows the final
            // state although it is not committed yet.
            QJsonObject answer = m_jobs.jobJsonWithin(*db, account, jobId, true);
            answer.insert(u"quota_consumed"_s, prices::kImage * success);
            // If an earlier answer comes back for this charge, it is returned in place of the new
            // one, so repeats agree.
            if (const auto previous = m_context.credits().recordResultWithin(*db, charge, answer))
                return previous->toObject();
            return answer;
        });
    }
    if (!result) {
        // Makes closeCancelled report a cancel and not a shutdown.
        stillRunning = false;
        return closeCancelled();
    }
    tally.closed = true;
    return *result;
}

} // namespace vornalux::service
