#pragma once

#include "studio/StudioCommon.h"

#include <map>

namespace vornalux::service {

class ImageWorkspaces;
class StudioAssets;
class StudioJobs;
class WorkerPool;

// Paid image runs: the plan of a request, the job with its points on hold, rendering on the worker pool,
// and settling what was made. Also the paid selling-point suggestions of a workspace.
class ImageGeneration {
public:
    ImageGeneration(ServiceContext& context, StudioAssets& assets, StudioJobs& jobs,
                    ImageWorkspaces& workspaces, WorkerPool& pool)
        : m_context(context)
        , m_assets(assets)
        , m_jobs(jobs)
        , m_workspaces(workspaces)
        , m_pool(pool) {}

    // Blocks until the job has ended; answers the job. A key already running is joined.
    QJsonObject generateImages(const QString& account, const QString& productId, const QJsonObject& body);
    QJsonArray sellingPointSuggestions(const QString& account, const QString& productId, int count,
                                       const QString& idempotencyKey);

    ImagePlan planImages(const QString& account, const Product& product, const QJsonObject& body);
    // Creates the job with its points on hold (402 when short) and points the workspace at it.
    OpenedJob openImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                           const QString& summary, const QString& chargeKey, bool keepSettings);
    // Renders every image of the job on the calling thread. Each image is charged as it is published; at
    // the end the points held for the rest go back. A cancelled, failed or interrupted job keeps (and has
    // paid for) what it had published. Used by generation requests (through the pool) and by batch runs
    // (inline).
    QJsonObject runImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                            const QString& jobId, StudioRun& running);

private:
    struct RunTally {
        int delivered = 0;   // images published (and charged)
        bool closed = false; // the job's final state and its hold are settled
    };
    QJsonObject renderImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                               const QString& jobId, StudioRun& running, RunTally& tally);
    void closeImageJob(const QString& jobId, const QString& holdId, const QString& status,
                       const QString& stage, std::optional<int> success, std::optional<int> failed);

    ServiceContext& m_context;
    StudioAssets& m_assets;
    StudioJobs& m_jobs;
    ImageWorkspaces& m_workspaces;
    WorkerPool& m_pool;
    std::mutex m_keysMutex;
    std::map<QString, QString> m_runningKeys; // account + key → job id
};

} // namespace vornalux::service
