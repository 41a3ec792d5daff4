/*
 * Declares the batch runner, whose public calls start, list and cancel runs while the private
 * worker method does the processing on a pool thread.
 */
#pragma once

#include "studio/StudioCommon.h"

namespace vornalux::service {

class Copywriting;
class ImageGeneration;
class ImageWorkspaces;
class StudioAssets;
class StudioJobs;
class WorkerPool;

// One operation (images or copy) over many products, product by product on the worker pool.
class BatchRuns {
public:
    BatchRuns(ServiceContext& context, StudioAssets& assets, StudioJobs& jobs, ImageWorkspaces& workspaces,
              ImageGeneration& generation, Copywriting& copy, WorkerPool& pool)
        : m_context(context)
        , m_assets(assets)
        , m_jobs(jobs)
        , m_workspaces(workspaces)
        , m_generation(generation)
        , m_copy(copy)
        , m_pool(pool) {}

    QJsonArray batchRuns(const QString& account);
    QJsonObject createBatchRun(const QString& account, const QJsonObject& body);
    QJsonObject cancelBatchRun(const QString& account, const QString& runId);

private:
    // Builds the client's view of a run from its stored row, and throws when the account has no
    // such run.
    QJsonObject batchJson(const QString& account, const QString& runId);
    void runBatch(const QString& account, const QString& runId, std::shared_ptr<StudioRun> running);

    // These are references, and queued work uses them through this object, so both must outlive
    // any run still on the pool.
    ServiceContext& m_context;
    StudioAssets& m_assets;
    StudioJobs& m_jobs;
    ImageWorkspaces& m_workspaces;
    ImageGeneration& m_generation;
    Copywriting& m_copy;
    WorkerPool& m_pool;
};

} // namespace vornalux::service
