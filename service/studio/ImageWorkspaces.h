#pragma once

#include "studio/StudioCommon.h"

namespace vornalux::service {

class StudioAssets;
class StudioJobs;

// A product's image workspace: its settings, its photos (up to four, one of them in front), the cut-out
// and the results of its latest job.
class ImageWorkspaces {
public:
    ImageWorkspaces(ServiceContext& context, StudioAssets& assets, StudioJobs& jobs)
        : m_context(context)
        , m_assets(assets)
        , m_jobs(jobs) {}

    static constexpr int kMaxOriginals = 4;
    static constexpr int kMaxImagesPerRun = 20;

    QJsonObject workspace(const QString& account, const QString& productId);
    QJsonObject createWorkspace(const QString& account, const QJsonObject& body);
    QJsonObject uploadOriginal(const QString& account, const QString& productId, IncomingFile& file);
    QJsonObject removeBackground(const QString& account, const QString& productId);
    QJsonObject selectSource(const QString& account, const QString& productId, const QString& assetId);
    QJsonObject deleteOriginal(const QString& account, const QString& productId, const QString& assetId);

    void ensureWorkspace(const QString& account, const Product& product);
    QJsonObject workspaceJson(const QString& account, const Product& product);

private:
    ServiceContext& m_context;
    StudioAssets& m_assets;
    StudioJobs& m_jobs;
};

} // namespace vornalux::service
