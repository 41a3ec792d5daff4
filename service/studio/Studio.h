#pragma once

#include "studio/BatchRuns.h"
#include "studio/Copywriting.h"
#include "studio/ImageGeneration.h"
#include "studio/ImageWorkspaces.h"
#include "studio/Posters.h"
#include "studio/StudioAssets.h"
#include "studio/StudioJobs.h"
#include "studio/WorkerPool.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vornalux::service {

// The studio side of the stand-in, composed of its rooms: assets, jobs, image workspaces, image
// generation, copy, posters and batch runs, sharing one worker pool. Every method takes the caller's
// account and never touches another account's rows.
class Studio {
public:
    explicit Studio(ServiceContext& context);
    ~Studio();
    Studio(const Studio&) = delete;
    Studio& operator=(const Studio&) = delete;

    // The service is stopping: running work ends now as failed (uncharged) and releases its request.
    void interruptAll() { m_jobs.interruptAll(); }

    // Templates
    QJsonArray sceneTemplates(bool featuredOnly) const;
    QJsonArray posterTemplates() const;
    QJsonArray recommendedTemplates(int limit) const;

    StudioAssets& assets() { return m_assets; }
    StudioJobs& jobs() { return m_jobs; }
    ImageWorkspaces& workspaces() { return m_workspaces; }
    ImageGeneration& generation() { return m_generation; }
    Copywriting& copy() { return m_copy; }
    Posters& posters() { return m_posters; }
    BatchRuns& batches() { return m_batches; }

    // Dashboard rows
    QJsonArray recentJobs(const QString& account, int limit) { return m_jobs.recentJobs(account, limit); }

private:
    ServiceContext& m_context;
    StudioAssets m_assets;
    StudioJobs m_jobs;
    ImageWorkspaces m_workspaces;
    Copywriting m_copy;
    ImageGeneration m_generation;
    Posters m_posters;
    BatchRuns m_batches;
    // Last, so its threads are joined before the rooms they work in go away.
    WorkerPool m_pool;
};

} // namespace vornalux::service
