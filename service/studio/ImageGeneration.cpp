/*
 * Turns paid image requests into stored product images and hands out paid selling-point
 * suggestions. An image request becomes a plan, one transaction opens its job with the points on
 * hold, and a pool thread renders slot by slot while the requesting thread waits on a shared
 * StudioRun. A run ends either by settling the hold for the images made or by abandoning the job,
 * which releases the hold and withdraws its assets. m_keysMutex guards the map of running keys, so
 * requests that carry the same key wait on one run instead of opening two.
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

#include <cmath>

using namespace Qt::StringLiterals;

namespace vornalux::service {

QJsonArray ImageGeneration::sellingPointSuggestions(const QString& account, const QString& productId,
                                                    int count, const QString& idempotencyKey) {
    const Product product = requireProduct(m_context, account, productId);
    // Out-of-range counts are adjusted, not refused: 0 becomes 1 and 50 becomes 8. The price stays
    // one text set whatever the number, and the job summary quotes this number rather than the
    // size of the list that comes back.
    const int wanted = std::clamp(count, 1, 8);
    const Charge charge{account,
                        prices::kTextSet,
                        scopedKey("selling_points", product.id, idempotencyKey),
                        u"selling_point_suggestions"_s,
                        u"product"_s,
                        product.id,
                        1};
    // The first lambda only computes the points; the second records the finished job on the
    // connection it is handed, under the same key as the charge.
    const ChargeOutcome outcome = m_context.credits().runPaid(
        charge,
        [&] {
            QJsonArray out;
            for (const QString& point : render::suggestSellingPoints(factsOf(product), wanted))
                out.append(point);
            return QJsonValue(out);
        },
        [&](Connection& db, const QJsonValue& points) {
            m_jobs.recordFinishedJobWithin(db, account, product.id, product.name, u"SELLING_POINTS"_s,
                                           u"生成 %1 条卖点建议"_s.arg(wanted), u"已完成"_s,
                                           charge.idempotencyKey);
            return points;
        });
    return outcome.result.toArray();
}

// Parses and checks the body without opening a job or holding points, so a refused request leaves
// no charge behind. `counts` holds the wanted image types with their numbers and `total` is their
// sum, which later sets the size of the hold.
ImagePlan ImageGeneration::planImages(const QString& account, const Product& product,
                                      const QJsonObject& body) {
    ImagePlan plan;
    plan.aspectRatio = json::text(body, u"aspect_ratio"_s, u"3:4"_s);
    plan.platform = json::text(body, u"platform"_s, u"taobao"_s);
    plan.sceneTemplateId = json::text(body, u"scene_template_id"_s);
    plan.whiteBackground = json::optionalBool(body, u"white_background_mode"_s).value_or(false);
    plan.idempotencyKey = json::text(body, u"idempotency_key"_s);
    plan.logoAssetId = json::text(body, u"brand_logo_asset_id"_s);
    // Only the first three materials are used; further ids are dropped without an error.
    plan.compositionAssetIds =
        json::optionalTextList(body, u"composition_asset_ids"_s).value_or(QStringList()).mid(0, 3);
    // A missing or null list is accepted and leads to the output_count path below; any other value
    // that is not a list is refused.
    const QJsonValue specs = body.value(u"output_specs"_s);
    if (!specs.isUndefined() && !specs.isNull() && !specs.isArray())
        throw errors::badRequest(u"output_specs 必须是列表"_s);
    for (const auto& value : specs.toArray()) {
        const QJsonObject spec = value.toObject();
        const QString type = spec.value(u"image_type"_s).toString();
        const QJsonValue count = spec.value(u"count"_s);
        if (!render::isKnownImageType(type))
            throw errors::badRequest(u"不支持的图片类型：%1"_s.arg(type.left(40)));
        // JSON numbers arrive as doubles, so the floor comparison is what rejects fractions: 2.5
        // differs from 2 and is refused, while 3.0 passes as 3.
        if (!count.isDouble() || count.toDouble() != std::floor(count.toDouble()) || count.toInt() < 0 ||
            count.toInt() > 12)
            throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);
        // A type with count 0 is valid and simply adds nothing. A list made up only of zeros still
        // counts as a list, so it skips the fallback below and is refused by the check on the
        // total.
        if (count.toInt() > 0) {
            plan.counts.append({type, count.toInt()});
            plan.total += count.toInt();
        }
    }
    // Without specs the whole run is of a single type, and one image is made when no output_count
    // is given.
    if (specs.toArray().isEmpty()) {
        const qint64 count = json::optionalInteger(body, u"output_count"_s).value_or(1);
        if (count < 1 || count > ImageWorkspaces::kMaxImagesPerRun)
            throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);
        plan.counts.append({plan.whiteBackground ? u"WHITE_BACKGROUND"_s : u"MAIN_VISUAL"_s, int(count)});
        plan.total = int(count);
    }
    // Checks the sum, because types that each respect their own limit can exceed the limit of a
    // run together.
    if (plan.total < 1 || plan.total > ImageWorkspaces::kMaxImagesPerRun)
        throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);

    plan.sellingPoints = json::optionalTextList(body, u"selling_points"_s).value_or(QStringList());
    // Points sent with the request replace the product's own instead of being merged with them;
    // either way the first four are kept.
    if (plan.sellingPoints.isEmpty())
        plan.sellingPoints = splitPoints(product.sellingPoints);
    plan.sellingPoints = plan.sellingPoints.mid(0, 4);
    QStringList texts = json::optionalTextList(body, u"text_contents"_s).value_or(QStringList());
    for (const auto& value : body.value(u"text_materials"_s).toArray())
        texts << value.toObject().value(u"content"_s).toString();
    // Trimming before the comparison makes " A " and "A" one entry, and blank entries disappear.
    // The order of first appearance is kept, with text_contents ahead of text_materials.
    for (const QString& text : texts) {
        if (!text.trimmed().isEmpty() && !plan.texts.contains(text.trimmed()))
            plan.texts << text.trimmed().left(60);
    }
    // Runs last so that NONE overrides texts from both sources.
    if (json::text(body, u"text_mode"_s) == u"NONE"_s)
        plan.texts.clear();
    Q_UNUSED(account);
    return plan;
}

// The workspace row must already exist, since the UPDATE matches nothing without it. With
// keepSettings the plan's ratio, platform, count and scene are saved as the workspace's settings;
// without it only the latest job and the time stamp change.
OpenedJob ImageGeneration::openImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                                        const QString& summary, const QString& chargeKey, bool keepSettings) {
    OpenedJob opened;
    auto db = m_context.database().acquire();
    // The job, its points on hold and the workspace pointing at it appear together or not at all; a short
    // balance refuses here, before anything is rendered.
    db->transaction([&] {
        opened.jobId = m_jobs.createJobWithin(*db, account, product.id, product.name, u"PRODUCT_IMAGE"_s,
                                              u"PENDING"_s, plan.total, summary, chargeKey);
        // Holds the most the run can cost: five planned images hold five times the image price,
        // even if fewer are made later.
        opened.holdId =
            m_context.credits().holdWithin(*db, account, prices::kImage * plan.total, opened.jobId);
        // Numbered placeholders let both statements share the binds for 1, 6, 7 and 8. The shorter
        // one does not mention 2 to 5, which are bound only when settings are kept.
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
            // An empty scene is stored as NULL, which also clears a scene saved by an earlier run.
            if (plan.sceneTemplateId.isEmpty())
                update.bindNull(5);
            else
                update.bind(5, plan.sceneTemplateId);
        }
        update.bind(6, m_context.clock().nowMs()).bind(7, account).bind(8, product.id).exec();
    });
    return opened;
}

// A key with a stored result is answered at once, a key still running is joined, and otherwise a
// new job is opened. Joined callers share the outcome of the run, including its exception.
QJsonObject ImageGeneration::generateImages(const QString& account, const QString& productId,
                                            const QJsonObject& body) {
    const Product product = requireProduct(m_context, account, productId);
    const QString key = scopedKey("product_image", product.id, json::text(body, u"idempotency_key"_s));
    // Looked up before the body is checked, so a repeated request gets its first answer even if
    // the originals have been deleted since.
    if (auto previous = m_context.credits().previousResult(account, key))
        return previous->toObject();
    ImagePlan plan = planImages(account, product, body);
    // Replaces the raw key that planImages read from the body. The run is charged under
    // plan.idempotencyKey, and the lookups here use the scoped key, so the two must match.
    plan.idempotencyKey = key;
    m_workspaces.ensureWorkspace(account, product);
    if (m_assets.assetsWhere(account, product.id, u"original"_s).isEmpty())
        throw errors::badRequest(u"请先上传商品图。"_s, u"ORIGINAL_REQUIRED"_s);

    std::shared_ptr<StudioRun> running;
    QString jobId;
    bool joined = false;
    {
        // The lock spans the lookup, the opening of the job and its registration; releasing it in
        // between would let two requests with one key both find nothing and open two jobs. An
        // empty key is neither looked up nor registered, so each such request gets its own job.
        std::lock_guard lock(m_keysMutex);
        const QString runningKey = account + u'|' + key;
        if (!key.isEmpty()) {
            if (auto it = m_runningKeys.find(runningKey); it != m_runningKeys.end()) {
                jobId = it->second;
                // The pool thread untracks the job and erases the key under this same lock, so the
                // two lookups see both entries or neither as far as that thread is concerned.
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
            // Shared ownership keeps the run alive for every waiter after the pool thread has
            // untracked it.
            running = std::make_shared<StudioRun>();
            running->holdId = opened.holdId;
            m_jobs.track(jobId, running);
            if (!key.isEmpty())
                m_runningKeys[runningKey] = jobId;
        }
    }
    if (!joined) {
        m_context.products().touch(account, product.id);
        // Everything is captured by value, so the task holds no reference into the request's stack
        // frame. Exceptions are caught here and carried over to the waiting threads.
        m_pool.submit([this, account, product, plan, jobId, running, key] {
            QJsonObject result;
            std::exception_ptr error;
            try {
                result = runImageJob(account, product, plan, jobId, *running);
            } catch (...) {
                error = std::current_exception();
            }
            {
                // The key is retired only after the run has ended, by which time a successful run
                // has been settled. A request that comes later therefore goes through the stored
                // result instead of joining.
                std::lock_guard lock(m_keysMutex);
                m_jobs.untrack(jobId);
                m_runningKeys.erase(account + u'|' + key);
            }
            {
                // Result, error and the done flag change under the mutex the waiters use, so
                // whoever sees `done` also sees the final result and error.
                std::lock_guard lock(running->mutex);
                running->result = result;
                running->error = error;
                running->done = true;
            }
            running->cv.notify_all();
        });
    }
    std::unique_lock lock(running->mutex);
    // The predicate covers spurious wake-ups and a run that finished before this thread began to
    // wait; in that case it returns immediately.
    running->cv.wait(lock, [&] { return running->done; });
    if (running->error)
        std::rethrow_exception(running->error);
    // A job that produced nothing is a failure for the one who waited for it, not an empty success.
    if (running->result.value(u"status"_s).toString() == u"FAILED"_s)
        throw DomainError(DomainError::Kind::Failed, u"GENERATION_FAILED"_s,
                          u"图片生成失败，未扣除服务额度，请稍后重试。"_s);
    return running->result;
}

// Withdrawing the assets, releasing the hold and ending the job are one transaction. The files go
// only after it has succeeded, because a deleted file cannot be rolled back; if the transaction
// throws, they stay in place along with the rows that refer to them.
void ImageGeneration::abandonImageJob(const QString& account, const QString& jobId, const QString& holdId,
                                      const QString& status, const QString& stage, int success, int failed) {
    QStringList urls;
    auto db = m_context.database().acquire();
    db->transaction([&] {
        urls = withdrawJobAssetsWithin(*db, account, jobId);
        m_context.credits().releaseWithin(*db, holdId);
        m_jobs.updateJobWithin(*db, jobId, status, 100, stage, success, failed, true);
    });
    removeFiles(m_context.files(), urls);
}

QJsonObject ImageGeneration::runImageJob(const QString& account, const Product& product,
                                         const ImagePlan& plan, const QString& jobId, StudioRun& running) {
    try {
        return renderImageJob(account, product, plan, jobId, running);
    } catch (...) {
        // Whatever stopped the job, it ends failed with its points back and nothing of it left published.
        try {
            // A failure of this clean-up is swallowed so that the rethrow below still reports what
            // originally stopped the job.
            abandonImageJob(account, jobId, running.holdId, u"FAILED"_s, u"生成失败"_s, 0, 0);
        } catch (...) {
        }
        throw;
    }
}

// Loads the inputs once, renders one slot at a time and then ends in one of four ways: cancelled,
// nothing made, settled, or a duplicate of a key already charged. A slot that fails is only
// counted; a database error or an unreadable product photo ends the whole job.
QJsonObject ImageGeneration::renderImageJob(const QString& account, const Product& product,
                                            const ImagePlan& plan, const QString& jobId, StudioRun& running) {
    m_jobs.updateJob(jobId, u"PROCESSING"_s, 2, u"正在准备商品素材"_s);
    // The cut-out when there is one, else the front photo.
    QImage photo;
    {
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
        // The list order is the priority. An unreadable cut-out leaves `photo` null, so the
        // original gets its turn.
        for (const QString& id : {cutoutId, originalId}) {
            if (photo.isNull() && !id.isEmpty()) {
                if (const auto asset = m_assets.findAsset(account, id))
                    photo = loadAssetImage(m_context.files(), asset->url);
            }
        }
    }
    // Last resort when neither id in the workspace row yields an image: the first original in the
    // list.
    if (photo.isNull()) {
        const auto originals = m_assets.assetsWhere(account, product.id, u"original"_s);
        if (!originals.isEmpty())
            photo = loadAssetImage(m_context.files(), originals.first().url);
    }
    if (photo.isNull())
        throw errors::badRequest(u"商品图无法读取，请重新上传。"_s, u"ORIGINAL_UNREADABLE"_s);
    QImage logo;
    // The logo is optional: if it is missing or unreadable the images are rendered without it.
    if (!plan.logoAssetId.isEmpty()) {
        if (const auto asset = m_assets.findAsset(account, plan.logoAssetId))
            logo = loadAssetImage(m_context.files(), asset->url);
    }
    QList<QImage> materials;
    for (const QString& id : plan.compositionAssetIds) {
        if (const auto asset = m_assets.findAsset(account, id)) {
            QImage image = loadAssetImage(m_context.files(), asset->url);
            // A material that already has a transparent border is used as it is; others have their
            // background removed first. Unreadable ones are skipped.
            if (!image.isNull())
                materials << (render::paint::hasTransparentBorder(image) ? image
                                                                         : render::removeBackground(image));
        }
    }
    const render::ProductFacts facts = factsOf(product);
    // The product's own story wins, then a sentence built from the usage scenario, and with
    // neither the story is empty.
    const QString story =
        facts.rawData.value(u"product_story"_s).toString().isEmpty()
            ? (facts.usageScenario.isEmpty() ? QString() : u"适用于%1。"_s.arg(facts.usageScenario))
            : facts.rawData.value(u"product_story"_s).toString();
    const auto slots = render::planCreativeSlots(plan.counts);
    const int total = int(slots.size());
    int success = 0;
    int failed = 0;
    for (int i = 0; i < total && !running.cancelled; ++i) {
        const auto& slot = slots[i];
        // Rendering fills the range from 5 to 95 percent. Multiplying before the integer division
        // matters: with four images the second starts at 5 + 90 * 1 / 4 = 27 and ends at 50,
        // whereas dividing first would give 0 for the fraction.
        m_jobs.updateJob(jobId, u"PROCESSING"_s, 5 + 90 * i / total,
                         u"正在生成第 %1/%2 张：%3"_s.arg(i + 1).arg(total).arg(slot.role), success, failed);
        // Leaving the loop here decides nothing yet; the checks after it look at the cancelled
        // flag and the success count.
        if (!m_jobs.pace(running))
            break;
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
            QJsonObject meta{{u"creative_group"_s, slot.group}, {u"creative_role"_s, slot.role},
                             {u"creative_order"_s, slot.order}, {u"image_type"_s, slot.imageType},
                             {u"width"_s, image.width()},       {u"height"_s, image.height()}};
            if (slot.detailSequence) {
                meta.insert(u"detail_sequence"_s, *slot.detailSequence);
                meta.insert(u"detail_total"_s, slot.detailTotal.value_or(*slot.detailSequence));
            }
            // The plan-wide flag and the slot's own type both file the image as white_bg.
            const bool white = plan.whiteBackground || slot.imageType == u"WHITE_BACKGROUND"_s;
            // The job id ties the asset to this run, which is how abandoning the job finds what to
            // withdraw.
            m_assets.storeAsset(
                account, product.id, white ? u"white_bg"_s : u"generated"_s, encodePng(image, true), u"png"_s,
                u"%1-%2-%3.png"_s.arg(safeFilePart(product.name), slot.role).arg(slot.order), meta, jobId);
            ++success;
        } catch (const DatabaseError&) {
            // Must not be counted as one failed image: it leaves the loop and reaches runImageJob,
            // which abandons the job.
            throw;
        } catch (const std::exception&) {
            ++failed;
        }
        m_jobs.updateJob(jobId, u"PROCESSING"_s, 5 + 90 * (i + 1) / total,
                         u"已完成 %1/%2 张"_s.arg(i + 1).arg(total), success, failed);
    }
    // Tested before the success count, so a run cancelled after some images were made is still
    // abandoned in full.
    if (running.cancelled) {
        // Cancelled work costs nothing, so nothing of it stays delivered either.
        abandonImageJob(account, jobId, running.holdId, m_jobs.stopping() ? u"FAILED"_s : u"CANCELLED"_s,
                        m_jobs.stopping() ? u"服务已停止，任务已中断"_s : u"任务已取消"_s, success, failed);
        return m_jobs.jobJson(account, jobId, true);
    }
    // Returns the failed job normally; generateImages turns that status into an error for the
    // waiting caller.
    if (success == 0) {
        abandonImageJob(account, jobId, running.holdId, u"FAILED"_s, u"生成失败，请稍后重试"_s, success,
                        failed);
        return m_jobs.jobJson(account, jobId, true);
    }
    // The charge for what was made, the refund of the rest and the job's final state are one write.
    const Charge charge{account,
                        prices::kImage * success,
                        plan.idempotencyKey,
                        u"product_image_generate"_s,
                        u"product_image_job"_s,
                        jobId,
                        success};
    // With five images planned and three made, the hold covers five and the charge three, and the
    // job ends as PARTIAL_SUCCESS. The job is updated before its JSON is read on the same
    // connection, so the result already shows the final state.
    const ChargeOutcome outcome = m_context.credits().settle(running.holdId, charge, [&](Connection& db) {
        m_jobs.updateJobWithin(db, jobId, failed ? u"PARTIAL_SUCCESS"_s : u"SUCCESS"_s, 100,
                               u"已生成 %1 张图片"_s.arg(success), success, failed, true);
        QJsonObject result = m_jobs.jobJsonWithin(db, account, jobId, true);
        result.insert(u"quota_consumed"_s, prices::kImage * success);
        return QJsonValue(result);
    });
    if (outcome.deduplicated) {
        // Another run of the same key was charged first: this one's images are not paid for.
        abandonImageJob(account, jobId, running.holdId, u"FAILED"_s, u"重复的请求，已返回首次结果"_s, 0, 0);
    }
    return outcome.result.toObject();
}

} // namespace vornalux::service
