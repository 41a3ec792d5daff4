#pragma once

#include "studio/StudioCommon.h"

#include <map>

namespace vornalux::service {

class StudioAssets;

// The job list: job rows, the jobs running right now (so they can be joined, cancelled and stopped), and
// what a restart does with work that was cut short.
class StudioJobs {
public:
    StudioJobs(ServiceContext& context, StudioAssets& assets)
        : m_context(context)
        , m_assets(assets) {}

    QJsonObject jobJson(const QString& account, const QString& jobId, bool withAssets);
    QJsonObject jobJsonWithin(Connection& db, const QString& account, const QString& jobId, bool withAssets);
    QString createJob(const QString& account, const QString& productId, const QString& productName,
                      const QString& kind, const QString& status, int outputCount, const QString& summary,
                      const QString& idempotencyKey);
    QString createJobWithin(Connection& db, const QString& account, const QString& productId,
                            const QString& productName, const QString& kind, const QString& status,
                            int outputCount, const QString& summary, const QString& idempotencyKey);
    // False when the job was cancelled meanwhile (and the update would have reopened it).
    bool updateJob(const QString& jobId, const QString& status, int progress, const QString& stage,
                   std::optional<int> success = {}, std::optional<int> failed = {}, bool finished = false);
    bool updateJobWithin(Connection& db, const QString& jobId, const QString& status, int progress,
                         const QString& stage, std::optional<int> success = {},
                         std::optional<int> failed = {}, bool finished = false);
    QString recordFinishedJobWithin(Connection& db, const QString& account, const QString& productId,
                                    const QString& productName, const QString& kind, const QString& summary,
                                    const QString& stage, const QString& idempotencyKey);

    QJsonArray jobs(const QString& account, int limit = 200);
    QJsonArray recentJobs(const QString& account, int limit);
    // Marks the job cancelled and stops its work; a job that has ended answers a conflict saying so.
    void cancelJob(const QString& account, const QString& jobId);
    // Inside a write transaction: whether the job may still publish work (it was neither cancelled nor
    // ended).
    bool stillRunningWithin(Connection& db, const QString& jobId);

    void track(const QString& jobId, std::shared_ptr<StudioRun> run);
    void untrack(const QString& jobId);
    std::shared_ptr<StudioRun> find(const QString& jobId);
    // Waits the render pace before the next image; false once the job was cancelled.
    bool pace(StudioRun& running);
    // The service is stopping: running work ends now as failed (uncharged) and releases its request.
    void interruptAll();
    bool stopping() const { return m_stopping; }
    void recoverInterruptedWork();

private:
    ServiceContext& m_context;
    StudioAssets& m_assets;
    std::atomic<bool> m_stopping{false};
    std::mutex m_runningMutex;
    std::map<QString, std::shared_ptr<StudioRun>> m_running; // job id → live job
};

} // namespace vornalux::service
