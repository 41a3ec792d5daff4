/*
 * Runs one image or copy operation over a list of products in the background and keeps a progress
 * record that clients can poll. Creating a run validates the request, stores a batch row next to a
 * job row, registers a shared StudioRun under the job id and queues the work on the pool. The
 * worker then goes through the items one at a time, saving counts and the item list as it goes to
 * both the batch row and the job. Cancelling works through that shared StudioRun: the request
 * thread signals it and the worker notices it between steps and writes the outcome. A failure in
 * one product is recorded on its item and does not stop the others.
 */
#include "studio/BatchRuns.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "store/Database.h"
#include "studio/Copywriting.h"
#include "studio/ImageGeneration.h"
#include "studio/ImageWorkspaces.h"
#include "studio/StudioAssets.h"
#include "studio/StudioJobs.h"
#include "studio/WorkerPool.h"

#include <QJsonDocument>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace vornalux::service {

// The lookup filters on the account as well as the id, so a run belonging to another account gives
// the same not-found error as one that does not exist. Other methods here lean on that as their
// ownership check.
QJsonObject BatchRuns::batchJson(const QString& account, const QString& runId) {
    auto db = m_context.database().acquire();
    auto row =
        db->prepare("SELECT id, operation, status, progress, total_count, success_count, failed_count, "
                    "current_stage, items, created_at, updated_at, job_id FROM studio_batch_runs WHERE "
                    "account_id = ? AND id = ?");
    row.bindAll(account, runId);
    if (!row.step())
        throw errors::notFound(u"批量任务不存在"_s, u"BATCH_RUN_NOT_FOUND"_s);
    return QJsonObject{
        {u"id"_s, row.text(0)},
        {u"operation"_s, row.text(1)},
        {u"status"_s, row.text(2)},
        {u"progress"_s, row.integer(3)},
        {u"total_count"_s, row.integer(4)},
        {u"success_count"_s, row.integer(5)},
        {u"failed_count"_s, row.integer(6)},
        {u"current_stage"_s, row.text(7)},
        {u"items"_s, QJsonDocument::fromJson(row.text(8).toUtf8()).array()},
        {u"created_at"_s, isoUtc(row.integer(9))},
        {u"updated_at"_s, isoUtc(row.integer(10))},
        {u"job_id"_s, row.text(11)},
    };
}

// Returns the newest 100 runs. The ids are gathered in an inner scope so that the connection goes
// back to the pool before batchJson borrows one for each run.
QJsonArray BatchRuns::batchRuns(const QString& account) {
    QStringList ids;
    {
        auto db = m_context.database().acquire();
        auto row =
            db->prepare("SELECT id FROM studio_batch_runs WHERE account_id = ? ORDER BY seq DESC LIMIT 100");
        row.bindAll(account);
        while (row.step())
            ids << row.text(0);
    }
    QJsonArray out;
    for (const QString& id : ids)
        out.append(batchJson(account, id));
    return out;
}

// Returns as soon as the work is queued, so the reply describes the run as stored and not its
// final outcome.
QJsonObject BatchRuns::createBatchRun(const QString& account, const QJsonObject& body) {
    const QString operation = json::text(body, u"operation"_s);
    if (operation != u"IMAGE"_s && operation != u"COPY"_s)
        throw errors::badRequest(u"不支持的批量操作"_s);
    const QStringList productIds = json::optionalTextList(body, u"product_ids"_s).value_or(QStringList());
    if (productIds.isEmpty())
        throw errors::badRequest(u"请至少选择一个商品。"_s);
    if (productIds.size() > 50)
        throw errors::badRequest(u"每次最多批量处理 50 个商品。"_s);
    const QString key = scopedKey("batch_run", operation, json::text(body, u"idempotency_key"_s));
    // A repeated request with the same key and operation gets the existing run back instead of
    // starting a second one. With an empty key the lookup is skipped.
    if (!key.isEmpty()) {
        QString existing;
        {
            auto db = m_context.database().acquire();
            auto row =
                db->prepare("SELECT id FROM studio_batch_runs WHERE account_id = ? AND idempotency_key = ?");
            row.bindAll(account, key);
            if (row.step())
                existing = row.text(0);
        }
        if (!existing.isEmpty())
            return batchJson(account, existing);
    }
    if (operation == u"IMAGE"_s) {
        // Validate the image mix now, so a bad request fails as a whole instead of item by item.
        QJsonObject probe = body;
        probe.remove(u"idempotency_key"_s);
        // No real product is needed here: the plan is thrown away and only an exception from
        // planImages matters. The worker plans again for each actual product.
        Product empty;
        m_generation.planImages(account, empty, probe);
    }
    // An unknown product does not reject the request. Its item starts out as FAILED, and the
    // worker skips it and counts it as a failure.
    QJsonArray items;
    for (const QString& id : productIds) {
        const auto product = m_context.products().find(account, id);
        QJsonObject item{{u"product_id"_s, id},
                         {u"product_name"_s, product ? product->name : QString()},
                         {u"status"_s, product ? u"PENDING"_s : u"FAILED"_s}};
        if (!product)
            item.insert(u"error_message"_s, u"商品不存在"_s);
        items.append(item);
    }
    const QString runId = secrets::newId("bat_");
    const QString summary = operation == u"IMAGE"_s
                                ? u"批量生成商品图（%1 个商品）"_s.arg(productIds.size())
                                : u"批量生成商品文案（%1 个商品）"_s.arg(productIds.size());
    // The job comes first because the batch row stores its id, which is how a cancel later finds
    // the running work.
    const QString jobId =
        m_jobs.createJob(account, {}, summary, operation == u"IMAGE"_s ? u"BATCH_IMAGE"_s : u"BATCH_COPY"_s,
                         u"PENDING"_s, int(productIds.size()), summary, key);
    const qint64 now = m_context.clock().nowMs();
    {
        auto db = m_context.database().acquire();
        db->prepare(
              "INSERT INTO studio_batch_runs (id, account_id, job_id, operation, status, total_count, "
              "current_stage, request, items, idempotency_key, created_at, updated_at) VALUES (?, ?, ?, ?, "
              "'PENDING', ?, '排队等待中', ?, ?, ?, ?, ?)")
            .bindAll(runId, account, jobId, operation, int(productIds.size()), toText(body), toText(items),
                     key, now, now)
            .exec();
    }
    // Tracking must happen before the submit. Otherwise a fast worker could untrack the job before
    // it was tracked, and an early cancel would find nothing to signal.
    auto running = std::make_shared<StudioRun>();
    { m_jobs.track(jobId, running); }
    // The lambda owns copies of the strings and a share of the StudioRun, since the request's
    // locals may be gone when a pool thread picks it up. Catching here lets untrack run after an
    // error too.
    m_pool.submit([this, account, runId, running, jobId] {
        try {
            runBatch(account, runId, running);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "batch run ended with an error: %s\n", error.what());
        }
        m_jobs.untrack(jobId);
    });
    return batchJson(account, runId);
}

// Runs on a pool thread and reloads what it needs from the batch row, including the original
// request body. The item list held in memory is the working copy, and each save writes it out
// whole.
void BatchRuns::runBatch(const QString& account, const QString& runId, std::shared_ptr<StudioRun> running) {
    QJsonObject run = batchJson(account, runId);
    QJsonObject request;
    {
        auto db = m_context.database().acquire();
        auto row = db->prepare("SELECT request FROM studio_batch_runs WHERE id = ?");
        row.bindAll(runId);
        if (row.step())
            request = parseObject(row.text(0));
    }
    const QString jobId = run.value(u"job_id"_s).toString();
    const QString operation = run.value(u"operation"_s).toString();
    // This is the client's own key as sent, not the scoped one stored on the batch row; the
    // per-product keys are derived from it.
    const QString key = request.value(u"idempotency_key"_s).toString();
    QJsonArray items = run.value(u"items"_s).toArray();
    const int total = int(items.size());
    int success = 0;
    int failed = 0;
    // Products that were missing at creation count as failed from the start, so the totals add up
    // without visiting them.
    for (const auto& item : items) {
        if (item.toObject().value(u"status"_s).toString() == u"FAILED"_s)
            ++failed;
    }
    // Captures the counters and items by reference, so a changed item must be put back into items
    // before a save, or the old state is what gets written.
    auto save = [&](const QString& status, const QString& stage, bool finished) {
        const int done = success + failed;
        // Integer division rounds down: with three items and one already failed, the first save
        // reports 100 * 1 / 3 = 33. Cancelled items count as neither success nor failure, so a run
        // cancelled after 3 of 10 ends at 30. The check on total avoids dividing by zero.
        const int progress = total ? 100 * done / total : 100;
        {
            auto db = m_context.database().acquire();
            db->prepare("UPDATE studio_batch_runs SET status = ?, progress = ?, success_count = ?, "
                        "failed_count = ?, "
                        "current_stage = ?, items = ?, updated_at = ? WHERE id = ?")
                .bindAll(status, progress, success, failed, stage, toText(items), m_context.clock().nowMs(),
                         runId)
                .exec();
        }
        m_jobs.updateJob(jobId, status, progress, stage, success, failed, finished);
    };
    save(u"PROCESSING"_s, u"开始处理"_s, false);
    for (int i = 0; i < total; ++i) {
        QJsonObject item = items[i].toObject();
        if (item.value(u"status"_s).toString() != u"PENDING"_s)
            continue;
        // After a cancel the loop keeps going only to mark the remaining pending items; the final
        // save stores them.
        if (running->cancelled) {
            item.insert(u"status"_s, u"CANCELLED"_s);
            items[i] = item;
            continue;
        }
        item.insert(u"status"_s, u"PROCESSING"_s);
        items[i] = item;
        const QString name = item.value(u"product_name"_s).toString();
        save(u"PROCESSING"_s, u"正在处理第 %1/%2 个商品：%3"_s.arg(i + 1).arg(total).arg(name), false);
        // Each product gets its own key, so work done for one product is not mistaken for a repeat
        // of another's.
        const QString itemKey = scopedKey(operation == u"IMAGE"_s ? "batch_image" : "batch_copy",
                                          item.value(u"product_id"_s).toString(), key);
        try {
            // The product is loaded again because it may have been edited or deleted while the run
            // was queued.
            const auto product = m_context.products().find(account, item.value(u"product_id"_s).toString());
            if (!product)
                throw productNotFound();
            if (operation == u"IMAGE"_s) {
                if (m_assets.assetsWhere(account, product->id, u"original"_s).isEmpty())
                    throw errors::badRequest(u"该商品还没有商品图，请先上传商品图。"_s,
                                             u"ORIGINAL_REQUIRED"_s);
                m_workspaces.ensureWorkspace(account, *product);
                ImagePlan plan = m_generation.planImages(account, *product, request);
                // The stored request still carries the batch-wide key, so the plan's key is
                // replaced with the product's own.
                plan.idempotencyKey = itemKey;
                const OpenedJob opened = m_generation.openImageJob(
                    account, *product, plan, u"批量生成 %1 张商品图"_s.arg(plan.total), itemKey, false);
                const QString childId = opened.jobId;
                item.insert(u"job_id"_s, childId);
                // Each product's job can be cancelled on its own from the job list; cancelling the run
                // cancels the one in progress too.
                auto child = std::make_shared<StudioRun>();
                child->holdId = opened.holdId;
                { m_jobs.track(childId, child); }
                {
                    std::lock_guard lock(running->mutex);
                    running->child = child;
                }
                // A cancel that arrived before the child was attached could not have reached it,
                // so the flag is checked again once it is in place.
                if (running->cancelled)
                    child->cancel();
                QJsonObject job;
                try {
                    job = m_generation.runImageJob(account, *product, plan, childId, *child);
                } catch (...) {
                    // The child must not stay tracked after an error; the rethrow lets the outer
                    // handlers mark the item as failed.
                    m_jobs.untrack(childId);
                    throw;
                }
                {
                    std::lock_guard lock(running->mutex);
                    running->child.reset();
                }
                { m_jobs.untrack(childId); }
                const QString status = job.value(u"status"_s).toString();
                if (status == u"CANCELLED"_s) {
                    item.insert(u"status"_s, u"CANCELLED"_s);
                } else if (status == u"FAILED"_s) {
                    item.insert(u"status"_s, u"FAILED"_s);
                    item.insert(u"error_message"_s, job.value(u"current_stage"_s).toString());
                    // Any job status other than CANCELLED or FAILED is counted as a success.
                    ++failed;
                } else {
                    item.insert(u"status"_s, u"SUCCESS"_s);
                    ++success;
                }
            } else {
                // Builds the body writeCopy expects: copy_style becomes style, and the product's
                // own platform is used when the request has none or it is not a string.
                QJsonObject body{{u"product_id"_s, product->id},
                                 {u"platform"_s, request.value(u"platform"_s).toString(product->platform)},
                                 {u"idempotency_key"_s, itemKey},
                                 {u"style"_s, request.value(u"copy_style"_s).toString()},
                                 {u"keywords"_s, request.value(u"keywords"_s).toString()}};
                // A false result from pace is treated as a cancel, and it comes before writeCopy
                // so that no charge is started for this item.
                if (!m_jobs.pace(*running)) {
                    item.insert(u"status"_s, u"CANCELLED"_s);
                } else {
                    const QJsonObject job = m_copy.writeCopy(account, *product, body, itemKey);
                    item.insert(u"job_id"_s, job.value(u"id"_s));
                    item.insert(u"status"_s, u"SUCCESS"_s);
                    ++success;
                }
            }
        } catch (const DomainError& error) {
            // A DomainError's message is passed on to the user, while other exceptions get a
            // general text that hides internal details.
            item.insert(u"status"_s, u"FAILED"_s);
            item.insert(u"error_message"_s, error.message());
            ++failed;
        } catch (const std::exception&) {
            item.insert(u"status"_s, u"FAILED"_s);
            item.insert(u"error_message"_s, u"生成失败，请稍后重试"_s);
            ++failed;
        }
        items[i] = item;
        save(u"PROCESSING"_s, u"已处理 %1/%2 个商品"_s.arg(i + 1).arg(total), false);
    }
    QString status;
    // The cancelled flag is tested before the counts, so a run with some successes still ends as
    // CANCELLED and keeps its success count. A stop of the service itself is recorded as FAILED
    // instead. Otherwise 2 successes and 1 failure give PARTIAL_SUCCESS.
    if (running->cancelled)
        status = m_jobs.stopping() ? u"FAILED"_s : u"CANCELLED"_s;
    else if (failed == 0)
        status = u"SUCCESS"_s;
    else if (success == 0)
        status = u"FAILED"_s;
    else
        status = u"PARTIAL_SUCCESS"_s;
    const QString stage =
        status == u"CANCELLED"_s ? u"已取消"_s : u"已完成：成功 %1 个，失败 %2 个"_s.arg(success).arg(failed);
    save(status, stage, true);
}

// Loading the run first proves it belongs to the account before anything is signalled. When no run
// is tracked under the job id, nothing is cancelled. The worker writes the CANCELLED status
// itself, so the reply may still show PROCESSING.
QJsonObject BatchRuns::cancelBatchRun(const QString& account, const QString& runId) {
    const QJsonObject run = batchJson(account, runId);
    const QString jobId = run.value(u"job_id"_s).toString();
    std::shared_ptr<StudioRun> running;
    { running = m_jobs.find(jobId); }
    if (running) {
        running->cancel();
    }
    return batchJson(account, runId);
}

} // namespace vornalux::service
