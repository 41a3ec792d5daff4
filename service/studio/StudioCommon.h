#pragma once

// What the studio's rooms share: the records they pass between them and small helpers.

#include "domain/DomainError.h"
#include "domain/Products.h"
#include "render/CopyWriter.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace vornalux::service {

class Connection;
class FileStore;
class IncomingFile;
class ServiceContext;
class Statement;

// A job while it runs: how a waiting request, a cancel and a stop reach it.
struct StudioRun {
    std::atomic<bool> cancelled{false};
    QString holdId; // the points set aside for the job, settled or released when it ends
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    QJsonObject result;
    std::exception_ptr error;
    std::shared_ptr<StudioRun> child; // the product job a batch is running right now

    void cancel() {
        cancelled = true;
        std::shared_ptr<StudioRun> current;
        {
            std::lock_guard lock(mutex);
            current = child;
        }
        cv.notify_all();
        if (current)
            current->cancel();
    }
};

struct StudioAsset {
    QString id;
    QString productId;
    QString assetType;
    QString fileName;
    QString url;
    QJsonObject meta;
    QString jobId;
    qint64 createdAtMs = 0;
};

struct ImagePlan {
    QList<std::pair<QString, int>> counts;
    int total = 0;
    QString aspectRatio;
    QString platform;
    QString sceneTemplateId;
    bool whiteBackground = false;
    QStringList sellingPoints;
    QStringList texts;
    QString logoAssetId;
    QStringList compositionAssetIds;
    QString idempotencyKey;
};

struct OpenedJob {
    QString jobId;
    QString holdId;
};

struct CheckedUpload {
    QString extension;
    QJsonObject meta;
};

extern const QString kEngineName;
inline constexpr auto kAssetColumns = "id, product_id, asset_type, file_name, url, meta, job_id, created_at";

// One row selected with kAssetColumns.
StudioAsset readAsset(const Statement& row);
QImage loadAssetImage(FileStore& files, const QString& url);
Product requireProduct(ServiceContext& context, const QString& account, const QString& productId);
QString optionalIso(const Statement& row, int column);
QJsonObject parseObject(const QString& text);
QString toText(const QJsonObject& object);
QString toText(const QJsonArray& array);
QString sniffImage(const QByteArray& bytes);
CheckedUpload checkUpload(const IncomingFile& file, qint64 maxBytes);
QString displayName(const QString& clientName, const QString& extension);
QByteArray encodePng(const QImage& image, bool opaque = false);
QString safeFilePart(QString text);
QString draftName(const std::optional<QString>& name);
DomainError productNotFound();
DomainError workspaceNotFound();
DomainError assetNotFound();
QStringList splitPoints(const QString& text);
render::ProductFacts factsOf(const Product& product);
QString scopedKey(const char* operation, const QString& subject, const QString& key);
// Takes back the job's published assets after the first `keep` (those paid for), oldest first; answers
// the addresses of the files to remove once the transaction is through.
QStringList withdrawJobAssetsWithin(Connection& db, const QString& account, const QString& jobId,
                                    int keep = 0);
void removeFiles(FileStore& files, const QStringList& urls);

} // namespace vornalux::service
