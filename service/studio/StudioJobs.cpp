/*
 * Keeps the studio's job rows in the database and, beside them, a map of the runs live in this
 * process, so that jobs can be listed, moved on, cancelled and cleaned up after a restart. A row
 * is inserted by createJobWithin and then changed through updateJobWithin, whose WHERE clause
 * keeps a cancelled job cancelled; the restart sweep also writes job rows with its own SQL.
 * Methods ending in Within work on the caller's connection and so join its transaction, while the
 * plain forms acquire their own. A cancel reaches the work in two ways: through the row's status
 * and through the flag in its StudioRun.
 */
#include "studio/StudioJobs.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "store/Database.h"
#include "studio/StudioAssets.h"

#include <QJsonDocument>

#include <chrono>

using namespace Qt::StringLiterals;

namespace vornalux::service {

// This signals the runs in memory and leaves their rows alone. The flag goes up before the first
// cancel, so work woken by it can ask stopping() and tell a shutdown from a user's cancel. Each
// run's own mutex is taken here while m_runningMutex is held, so code holding a run's mutex must
// not call track, untrack or find: the opposite lock order could deadlock.
void StudioJobs::interruptAll() {
    m_stopping = true;
    std::lock_guard lock(m_runningMutex);
    for (auto& [id, running] : m_running) {
        running->cancel();
    }
}

// Must finish before new work starts: it goes by the open holds and the stored statuses, not by
// m_running, so it would also end a job that is really running.
void StudioJobs::recoverInterruptedWork() {
    // Work that was running when the service stopped cannot resume: the points still held for it go back.
    // Images it had published were charged as they appeared and stay; anything published without its
    // charge is taken back.
    for (const Hold& hold : m_context.credits().openHolds()) {
        // Each hold gets a transaction of its own, in which the job's new state and the release of
        // its points commit together. If recovery itself is cut short, the holds not yet handled
        // are still open and are picked up on the next start.
        QStringList urls;
        auto db = m_context.database().acquire();
        db->transaction([&] {
            if (!hold.resourceId.isEmpty()) {
                // The charged units say how many of the oldest images stay. With three images
                // published and two units charged, kept is 2, the third image is withdrawn and the
                // job ends as PARTIAL_SUCCESS with a success count of 2; with nothing charged it
                // ends as FAILED.
                auto paid = db->prepare("SELECT COALESCE(SUM(units), 0) FROM usage_logs WHERE account_id = ? "
                                        "AND resource_id = ? AND amount > 0");
                paid.bindAll(hold.accountId, hold.resourceId);
                const int kept = paid.step() ? int(paid.integer(0)) : 0;
                urls = withdrawJobAssetsWithin(*db, hold.accountId, hold.resourceId, kept);
                updateJobWithin(*db, hold.resourceId, kept ? u"PARTIAL_SUCCESS"_s : u"FAILED"_s, 100,
                                u"服务重启，任务已中断"_s, kept, {}, true);
            }
            m_context.credits().releaseWithin(*db, hold.id);
        });
        // Files go after the transaction has returned, since a rollback could bring back the rows
        // but not the files they point to.
        removeFiles(m_context.files(), urls);
    }
    auto db = m_context.database().acquire();
    const qint64 now = m_context.clock().nowMs();
    // Catches the unfinished jobs that no open hold led to. Those settled in the loop above
    // already have a final status and do not match.
    db->prepare(
          "UPDATE studio_jobs SET status = 'FAILED', current_stage = '服务重启，任务已中断', finished_at = ? "
          "WHERE status IN ('PENDING', 'PROCESSING')")
        .bindAll(now)
        .exec();
    auto runs =
        db->prepare("SELECT id, items FROM studio_batch_runs WHERE status IN ('PENDING', 'PROCESSING')");
    // The runs are read to the end before any is updated, because changing a table while a SELECT
    // is still stepping through it leaves open which rows that SELECT will see.
    QList<std::pair<QString, QString>> interrupted;
    while (runs.step())
        interrupted.append({runs.text(0), runs.text(1)});
    for (const auto& [id, itemsText] : interrupted) {
        // Text that is not a JSON array parses to an empty one, so such a run ends as FAILED with
        // both counts at 0.
        QJsonArray items = QJsonDocument::fromJson(itemsText.toUtf8()).array();
        int failed = 0;
        int success = 0;
        for (auto&& value : items) {
            QJsonObject item = value.toObject();
            const QString status = item.value(u"status"_s).toString();
            if (status == u"PENDING"_s || status == u"PROCESSING"_s) {
                item.insert(u"status"_s, u"FAILED"_s);
                item.insert(u"error_message"_s, u"服务重启，任务已中断"_s);
            }
            // Counts are rebuilt from the items instead of being adjusted, and any status other
            // than SUCCESS counts as failed. Items that were SUCCESS, PROCESSING and PENDING give
            // one success and two failures, which makes the run PARTIAL_SUCCESS.
            if (item.value(u"status"_s).toString() == u"SUCCESS"_s)
                ++success;
            else
                ++failed;
            // The loop variable is a reference into the array, while toObject() gave a copy, so
            // the changed item has to be assigned back or the edit is lost.
            value = item;
        }
        db->prepare(
              "UPDATE studio_batch_runs SET status = ?, items = ?, success_count = ?, failed_count = ?, "
              "current_stage = '服务重启，任务已中断', updated_at = ? WHERE id = ?")
            .bindAll(success ? u"PARTIAL_SUCCESS"_s : u"FAILED"_s, toText(items), success, failed, now, id)
            .exec();
    }
}

QString StudioJobs::createJobWithin(Connection& db, const QString& account, const QString& productId,
                                    const QString& productName, const QString& kind, const QString& status,
                                    int outputCount, const QString& summary, const QString& idempotencyKey) {
    const QString id = secrets::newId("job_");
    const qint64 now = m_context.clock().nowMs();
    auto insert = db.prepare(
        "INSERT INTO studio_jobs (id, account_id, product_id, product_name, kind, status, progress, "
        "current_stage, output_count, summary, idempotency_key, started_at, created_at) VALUES (?, ?, ?, ?, "
        "?, ?, 0, '排队等待中', ?, ?, ?, ?, ?)");
    // Fills parameters 1 to 9; the start and creation times follow as 10 and 11, so a column added
    // before them shifts both numbers.
    insert.bindAll(id, account, productId, productName, kind, status, outputCount, summary, idempotencyKey);
    // A queued job has not started yet: its start time appears when work begins.
    if (status == u"PENDING"_s)
        insert.bindNull(10);
    else
        insert.bind(10, now);
    insert.bind(11, now);
    insert.exec();
    return id;
}

QString StudioJobs::createJob(const QString& account, const QString& productId, const QString& productName,
                              const QString& kind, const QString& status, int outputCount,
                              const QString& summary, const QString& idempotencyKey) {
    auto db = m_context.database().acquire();
    return createJobWithin(*db, account, productId, productName, kind, status, outputCount, summary,
                           idempotencyKey);
}

// Returns false when no row changed, which means the job is cancelled or the id is unknown.
// Passing CANCELLED itself gets past the guard, so a repeated cancel still counts as a change.
// Status, progress and stage are always overwritten; a caller that wants to keep the old progress
// has to pass it in again.
bool StudioJobs::updateJobWithin(Connection& db, const QString& jobId, const QString& status, int progress,
                                 const QString& stage, std::optional<int> success, std::optional<int> failed,
                                 bool finished) {
    // A cancelled job stays cancelled: progress that the running work reports after the cancel, or its
    // failure, never turns it back.
    auto update =
        db.prepare("UPDATE studio_jobs SET status = ?, progress = ?, current_stage = ?, success_count = "
                   "COALESCE(?, success_count), failed_count = COALESCE(?, failed_count), finished_at = "
                   "CASE WHEN ? THEN ?7 ELSE finished_at END, started_at = COALESCE(started_at, CASE WHEN "
                   "?1 != 'PENDING' THEN ?7 END) WHERE id = ?8 AND (status != 'CANCELLED' OR "
                   "?1 = 'CANCELLED')");
    update.bindAll(status, progress, stage);
    // An absent count is bound as NULL, so COALESCE keeps the stored number; a count of 0 is a
    // real value and overwrites it.
    if (success)
        update.bind(4, *success);
    else
        update.bindNull(4);
    if (failed)
        update.bind(5, *failed);
    else
        update.bindNull(5);
    update.bind(6, finished).bind(7, m_context.clock().nowMs()).bind(8, jobId);
    update.exec();
    return update.changes() > 0;
}

bool StudioJobs::updateJob(const QString& jobId, const QString& status, int progress, const QString& stage,
                           std::optional<int> success, std::optional<int> failed, bool finished) {
    auto db = m_context.database().acquire();
    return updateJobWithin(*db, jobId, status, progress, stage, success, failed, finished);
}

// For work that is already done when it is recorded. The insert gives the row its start time but
// leaves progress at 0 and the counts unset, so the update completes it with 100 percent, one
// success, no failure and a finish time. Both writes should share the caller's transaction, or a
// reader could see the half-filled row.
QString StudioJobs::recordFinishedJobWithin(Connection& db, const QString& account, const QString& productId,
                                            const QString& productName, const QString& kind,
                                            const QString& summary, const QString& stage,
                                            const QString& idempotencyKey) {
    const QString id =
        createJobWithin(db, account, productId, productName, kind, u"SUCCESS"_s, 1, summary, idempotencyKey);
    updateJobWithin(db, id, u"SUCCESS"_s, 100, stage, 1, 0, true);
    return id;
}

QJsonObject StudioJobs::jobJson(const QString& account, const QString& jobId, bool withAssets) {
    auto db = m_context.database().acquire();
    return jobJsonWithin(*db, account, jobId, withAssets);
}

// Answers an empty object when the job does not exist or belongs to another account, so callers
// cannot tell the two apart and must check for empty.
QJsonObject StudioJobs::jobJsonWithin(Connection& db, const QString& account, const QString& jobId,
                                      bool withAssets) {
    QJsonObject object;
    {
        auto row = db.prepare("SELECT id, product_id, product_name, kind, status, progress, current_stage, "
                              "output_count, success_count, failed_count, summary, started_at, finished_at, "
                              "created_at FROM studio_jobs WHERE account_id = ? AND id = ?");
        row.bindAll(account, jobId);
        if (!row.step())
            return {};
        object = QJsonObject{
            {u"id"_s, row.text(0)},
            {u"product_id"_s, row.text(1)},
            {u"product_name"_s, row.text(2)},
            {u"job_kind"_s, row.text(3)},
            {u"status"_s, row.text(4)},
            {u"progress"_s, row.integer(5)},
            {u"current_stage"_s, row.text(6)},
            {u"output_count"_s, row.integer(7)},
            {u"success_count"_s, row.integer(8)},
            {u"failed_count"_s, row.integer(9)},
            {u"summary"_s, row.text(10)},
            {u"public_engine_name"_s, kEngineName},
            {u"created_at"_s, isoUtc(row.integer(13))},
        };
        // A time that is still NULL is left out of the object altogether, so clients have to treat
        // both keys as optional.
        if (!row.isNull(11))
            object.insert(u"started_at"_s, optionalIso(row, 11));
        if (!row.isNull(12))
            object.insert(u"finished_at"_s, optionalIso(row, 12));
    }
    if (withAssets) {
        QJsonArray assets;
        // The column list comes from kAssetColumns because readAsset reads by position; a
        // different selection or order would fill the wrong fields.
        auto row = db.prepare(std::string("SELECT ") + kAssetColumns +
                              " FROM studio_assets WHERE account_id = ? AND job_id = ? ORDER BY seq");
        row.bindAll(account, jobId);
        while (row.step())
            assets.append(m_assets.assetJson(readAsset(row)));
        object.insert(u"result_assets"_s, assets);
    }
    return object;
}

QJsonArray StudioJobs::jobs(const QString& account, int limit) {
    // The ids are collected in a scope of their own so that the connection is let go before
    // jobJson acquires one for each id; a listing thus never holds two at once.
    QStringList ids;
    {
        auto db = m_context.database().acquire();
        auto row = db->prepare("SELECT id FROM studio_jobs WHERE account_id = ? ORDER BY seq DESC LIMIT ?");
        row.bindAll(account, limit);
        while (row.step())
            ids << row.text(0);
    }
    QJsonArray out;
    for (const QString& id : ids)
        out.append(jobJson(account, id, false));
    return out;
}

QJsonArray StudioJobs::recentJobs(const QString& account, int limit) {
    QJsonArray out;
    for (const auto& value : jobs(account, limit)) {
        const QJsonObject job = value.toObject();
        out.append(QJsonObject{{u"id"_s, job.value(u"id"_s)},
                               {u"name"_s, job.value(u"product_name"_s).toString().isEmpty()
                                               ? job.value(u"summary"_s)
                                               : job.value(u"product_name"_s)},
                               {u"type"_s, job.value(u"job_kind"_s)},
                               {u"status"_s, job.value(u"status"_s)},
                               {u"progress"_s, job.value(u"progress"_s)},
                               {u"timestamp"_s, job.value(u"created_at"_s)}});
    }
    return out;
}

void StudioJobs::cancelJob(const QString& account, const QString& jobId) {
    // The cancel and the work's own last write each check the job's state in a write transaction, so one
    // of them wins: a job that has finished cannot be cancelled, and a cancelled one publishes nothing more.
    auto db = m_context.database().acquire();
    db->transaction([&] {
        auto row = db->prepare("SELECT status, progress FROM studio_jobs WHERE account_id = ? AND id = ?");
        row.bindAll(account, jobId);
        if (!row.step())
            throw errors::notFound(u"任务不存在"_s, u"JOB_NOT_FOUND"_s);
        const QString status = row.text(0);
        const int progress = int(row.integer(1));
        if (status == u"CANCELLED"_s)
            return;
        if (status == u"FAILED"_s)
            throw DomainError(DomainError::Kind::Conflict, u"JOB_FINISHED"_s, u"任务已结束，无法取消。"_s);
        if (status != u"PENDING"_s && status != u"PROCESSING"_s)
            throw DomainError(DomainError::Kind::Conflict, u"JOB_FINISHED"_s, u"任务已完成，无法取消。"_s);
        // The current progress is passed back in, so a job cancelled at 40 percent still shows 40.
        updateJobWithin(*db, jobId, u"CANCELLED"_s, progress, u"任务已取消"_s, {}, {}, true);
    });
    // The signal follows the committed row, so the woken work finds the job already CANCELLED and
    // its late failure report is refused. A job without a live run, such as one not yet tracked,
    // is cancelled by its row alone. The throws above leave before this point, so a refused cancel
    // does not disturb the run.
    if (const auto running = find(jobId))
        running->cancel();
}

bool StudioJobs::stillRunningWithin(Connection& db, const QString& jobId) {
    auto row = db.prepare("SELECT status FROM studio_jobs WHERE id = ?");
    row.bindAll(jobId);
    // A row that is gone counts as ended, so nothing more is published for it.
    if (!row.step())
        return false;
    const QString status = row.text(0);
    return status == u"PENDING"_s || status == u"PROCESSING"_s;
}

bool StudioJobs::pace(StudioRun& running) {
    const int delay = m_context.config().renderDelayMs;
    if (delay > 0) {
        std::unique_lock lock(running.mutex);
        // The wait ends early on a cancel. StudioRun::cancel sets the flag and then takes this
        // same mutex before notifying, so a cancel that arrives between the check and the sleep
        // still wakes the wait.
        running.cv.wait_for(lock, std::chrono::milliseconds(delay), [&] { return running.cancelled.load(); });
    }
    return !running.cancelled;
}

void StudioJobs::track(const QString& jobId, std::shared_ptr<StudioRun> run) {
    std::lock_guard lock(m_runningMutex);
    m_running[jobId] = std::move(run);
}

void StudioJobs::untrack(const QString& jobId) {
    std::lock_guard lock(m_runningMutex);
    m_running.erase(jobId);
}

// Hands out shared ownership, so the run stays valid for the caller even if untrack removes it
// from the map a moment later.
std::shared_ptr<StudioRun> StudioJobs::find(const QString& jobId) {
    std::lock_guard lock(m_runningMutex);
    const auto it = m_running.find(jobId);
    return it == m_running.end() ? nullptr : it->second;
}

} // namespace vornalux::service
