/*
 * Declares the poster operations, which work on an account's drafts and reach assets, jobs, copy
 * and credits through references given at construction.
 */
#pragma once

#include "studio/StudioCommon.h"

namespace vornalux::service {

class Copywriting;
class StudioAssets;
class StudioJobs;

// Poster drafts, paid poster copy and paid poster designs.
class Posters {
public:
    // Only references are kept, so the context and the three collaborators must outlive this
    // object.
    Posters(ServiceContext& context, StudioAssets& assets, StudioJobs& jobs, Copywriting& copy)
        : m_context(context)
        , m_assets(assets)
        , m_jobs(jobs)
        , m_copy(copy) {}

    QJsonArray posterDrafts(const QString& account, const QString& productId);
    QJsonObject createPosterDraft(const QString& account, const QJsonObject& body);
    // Replaces template and canvas, but keeps name and source content when they are omitted.
    QJsonObject updatePosterDraft(const QString& account, const QString& draftId, const QJsonObject& body);
    QJsonObject posterCopy(const QString& account, const QJsonObject& body);
    QJsonObject generatePoster(const QString& account, const QString& draftId, const QJsonObject& body);

private:
    ServiceContext& m_context;
    StudioAssets& m_assets;
    StudioJobs& m_jobs;
    Copywriting& m_copy;
};

} // namespace vornalux::service
