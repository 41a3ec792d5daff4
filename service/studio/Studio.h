#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vornalux::service {

class Connection;
class IncomingFile;
class ServiceContext;
struct Product;

// Runs background work on a fixed set of threads. Rendering is CPU-bound, so the pool is small and long
// HTTP requests wait on it instead of rendering on the server's own threads.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    void submit(std::function<void()> task);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

// The studio side of the stand-in: image workspaces, generation jobs, copy, materials, posters, batch runs
// and the job list. Every method takes the caller's account and never touches another account's rows.
class Studio {
public:
    explicit Studio(ServiceContext& context);
    ~Studio();
    Studio(const Studio&) = delete;
    // The service is stopping: running work ends now as failed (uncharged) and releases its request.
    void interruptAll();
    Studio& operator=(const Studio&) = delete;

    // Templates
    QJsonArray sceneTemplates(bool featuredOnly) const;
    QJsonArray posterTemplates() const;

    // Image workspaces
    QJsonObject workspace(const QString& account, const QString& productId);
    QJsonObject createWorkspace(const QString& account, const QJsonObject& body);
    // Uploads arrive streamed to disk; a file that passes is moved into the store, never copied.
    QJsonObject uploadOriginal(const QString& account, const QString& productId, IncomingFile& file);
    QJsonObject removeBackground(const QString& account, const QString& productId);
    QJsonObject selectSource(const QString& account, const QString& productId, const QString& assetId);
    QJsonObject deleteOriginal(const QString& account, const QString& productId, const QString& assetId);
    QJsonArray sellingPointSuggestions(const QString& account, const QString& productId, int count,
                                       const QString& idempotencyKey);
    // Blocks until the job has ended; answers the job.
    QJsonObject generateImages(const QString& account, const QString& productId, const QJsonObject& body);

    // Copy
    QJsonObject generateCopy(const QString& account, const QJsonObject& body);
    QJsonArray contents(const QString& account, const std::optional<QString>& productId);

    // Materials
    QJsonArray materials(const QString& account, const std::optional<QString>& productId);
    QJsonObject uploadMaterial(const QString& account, const std::optional<QString>& productId,
                               const QString& assetType, IncomingFile& file);
    void deleteMaterial(const QString& account, const QString& assetId);
    QJsonObject downloadUrl(const QString& account, const QString& assetId);

    // Posters
    QJsonArray posterDrafts(const QString& account, const QString& productId);
    QJsonObject createPosterDraft(const QString& account, const QJsonObject& body);
    QJsonObject updatePosterDraft(const QString& account, const QString& draftId, const QJsonObject& body);
    QJsonObject posterCopy(const QString& account, const QJsonObject& body);
    QJsonObject generatePoster(const QString& account, const QString& draftId, const QJsonObject& body);

    // Batch runs and jobs
    QJsonArray batchRuns(const QString& account);
    QJsonObject createBatchRun(const QString& account, const QJsonObject& body);
    QJsonObject cancelBatchRun(const QString& account, const QString& runId);
    QJsonArray jobs(const QString& account, int limit = 200);
    void cancelJob(const QString& account, const QString& jobId);

    // Dashboard rows
    QJsonArray recentJobs(const QString& account, int limit);
    QJsonArray recommendedTemplates(int limit) const;

    // Largest accepted upload.
    static constexpr qint64 kMaxUploadBytes = 20LL * 1024 * 1024;
    static constexpr int kMaxOriginals = 4;
    static constexpr int kMaxImagesPerRun = 20;

    struct Running;

private:
    struct Asset;
    struct ImagePlan;
    struct OpenedJob {
        QString jobId;
        QString holdId;
    };

    ServiceContext& m_context;
    std::atomic<bool> m_stopping{false};
    std::mutex m_runningMutex;
    std::map<QString, std::shared_ptr<Running>> m_running; // job id → live job
    std::map<QString, QString> m_runningKeys;              // account + key → job id
    // Last, so its threads are joined before the maps they use go away.
    WorkerPool m_pool;

    Product requireProduct(const QString& account, const QString& productId);
    QJsonObject workspaceJson(const QString& account, const Product& product);
    void ensureWorkspace(const QString& account, const Product& product);
    QJsonObject assetJson(const Asset& asset) const;
    std::optional<Asset> findAsset(const QString& account, const QString& assetId);
    QList<Asset> assetsWhere(const QString& account, const QString& productId, const QString& assetType);
    Asset storeAsset(const QString& account, const QString& productId, const QString& assetType,
                     const QByteArray& bytes, const QString& extension, const QString& fileName,
                     const QJsonObject& meta = {}, const QString& jobId = {});
    Asset adoptAsset(const QString& account, const QString& productId, const QString& assetType,
                     IncomingFile& incoming, const QString& extension, const QString& fileName,
                     const QJsonObject& meta);
    void removeAsset(const QString& account, const QString& assetId);

    Asset insertAssetWithin(Connection& db, const QString& account, const QString& productId,
                            const QString& assetType, const QString& url, const QString& fileName,
                            const QJsonObject& meta, const QString& jobId);
    QString storeContentWithin(Connection& db, const QString& account, const QString& productId,
                               QJsonObject& content);
    QJsonObject writeCopy(const QString& account, const Product& product, const QJsonObject& body,
                          const QString& key);

    QJsonObject jobJson(const QString& account, const QString& jobId, bool withAssets);
    QJsonObject jobJsonWithin(Connection& db, const QString& account, const QString& jobId, bool withAssets);
    QString createJob(const QString& account, const QString& productId, const QString& productName,
                      const QString& kind, const QString& status, int outputCount, const QString& summary,
                      const QString& idempotencyKey);
    QString createJobWithin(Connection& db, const QString& account, const QString& productId,
                            const QString& productName, const QString& kind, const QString& status,
                            int outputCount, const QString& summary, const QString& idempotencyKey);
    void updateJob(const QString& jobId, const QString& status, int progress, const QString& stage,
                   std::optional<int> success = {}, std::optional<int> failed = {}, bool finished = false);
    void updateJobWithin(Connection& db, const QString& jobId, const QString& status, int progress,
                         const QString& stage, std::optional<int> success = {},
                         std::optional<int> failed = {}, bool finished = false);
    QString recordFinishedJobWithin(Connection& db, const QString& account, const QString& productId,
                                    const QString& productName, const QString& kind, const QString& summary,
                                    const QString& stage, const QString& idempotencyKey);

    ImagePlan planImages(const QString& account, const Product& product, const QJsonObject& body);
    // Creates the job with its points on hold (402 when short) and points the workspace at it.
    OpenedJob openImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                           const QString& summary, const QString& chargeKey, bool keepSettings);
    // Renders every image of the job on the calling thread; settles its hold at the end (the images made
    // are charged, the rest refunded) or, when it produced nothing, was cancelled or failed, releases the
    // hold and takes back what it had published. Used by generation requests (through the pool) and by
    // batch runs (inline).
    QJsonObject runImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                            const QString& jobId, Running& running);
    QJsonObject renderImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                               const QString& jobId, Running& running);
    void abandonImageJob(const QString& account, const QString& jobId, const QString& holdId,
                         const QString& status, const QString& stage, int success, int failed);
    bool pace(Running& running);

    QJsonObject batchJson(const QString& account, const QString& runId);
    void runBatch(const QString& account, const QString& runId, std::shared_ptr<Running> running);
    void recoverInterruptedWork();
};

} // namespace vornalux::service
