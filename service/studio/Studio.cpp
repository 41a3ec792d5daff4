#include "studio/Studio.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/DomainError.h"
#include "domain/Json.h"
#include "domain/Products.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "render/BackgroundRemoval.h"
#include "render/Catalogue.h"
#include "render/CopyWriter.h"
#include "render/PaintKit.h"
#include "render/PosterRenderer.h"
#include "render/ProductImageCompositor.h"
#include "store/Database.h"
#include "store/Migrations.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <chrono>

using namespace Qt::StringLiterals;

namespace vornalux::service {

struct Studio::Running {
    std::atomic<bool> cancelled{false};
    QString holdId; // the points set aside for the job, settled or released when it ends
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    QJsonObject result;
    std::exception_ptr error;
    std::shared_ptr<Running> child; // the product job a batch is running right now

    void cancel() {
        cancelled = true;
        std::shared_ptr<Running> current;
        {
            std::lock_guard lock(mutex);
            current = child;
        }
        cv.notify_all();
        if (current)
            current->cancel();
    }
};

struct Studio::Asset {
    QString id;
    QString productId;
    QString assetType;
    QString fileName;
    QString url;
    QJsonObject meta;
    QString jobId;
    qint64 createdAtMs = 0;
};

struct Studio::ImagePlan {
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

namespace {

const QString kEngineName = u"Vornalux 自研算法引擎"_s;

const std::vector<std::string>& studioSteps() {
    static const std::vector<std::string> steps = {
        R"SQL(
CREATE TABLE studio_assets (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL DEFAULT '',
    asset_type TEXT NOT NULL,
    file_name TEXT NOT NULL,
    url TEXT NOT NULL,
    meta TEXT NOT NULL DEFAULT '{}',
    job_id TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX studio_assets_product ON studio_assets(account_id, product_id, asset_type);
CREATE INDEX studio_assets_job ON studio_assets(job_id);
CREATE TABLE studio_workspaces (
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    id TEXT NOT NULL UNIQUE,
    platform TEXT NOT NULL DEFAULT 'taobao',
    aspect_ratio TEXT NOT NULL DEFAULT '3:4',
    generation_mode TEXT NOT NULL DEFAULT 'BACKGROUND_FIRST',
    scene_template_id TEXT,
    output_count INTEGER NOT NULL DEFAULT 4,
    original_asset_id TEXT,
    cutout_asset_id TEXT,
    latest_job_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (account_id, product_id)
);
CREATE TABLE studio_jobs (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL DEFAULT '',
    product_name TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL,
    status TEXT NOT NULL,
    progress INTEGER NOT NULL DEFAULT 0,
    current_stage TEXT NOT NULL DEFAULT '',
    output_count INTEGER NOT NULL DEFAULT 0,
    success_count INTEGER NOT NULL DEFAULT 0,
    failed_count INTEGER NOT NULL DEFAULT 0,
    summary TEXT NOT NULL DEFAULT '',
    idempotency_key TEXT NOT NULL DEFAULT '',
    started_at INTEGER,
    finished_at INTEGER,
    created_at INTEGER NOT NULL
);
CREATE INDEX studio_jobs_account ON studio_jobs(account_id, seq);
CREATE TABLE studio_contents (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    data TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX studio_contents_product ON studio_contents(account_id, product_id);
CREATE TABLE studio_poster_drafts (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    product_id TEXT NOT NULL,
    template_id TEXT NOT NULL DEFAULT '',
    source_content_id TEXT,
    name TEXT NOT NULL DEFAULT '',
    canvas_schema TEXT NOT NULL DEFAULT '{}',
    preview_asset_id TEXT,
    export_asset_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE studio_batch_runs (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    account_id TEXT NOT NULL,
    job_id TEXT NOT NULL,
    operation TEXT NOT NULL,
    status TEXT NOT NULL,
    progress INTEGER NOT NULL DEFAULT 0,
    total_count INTEGER NOT NULL DEFAULT 0,
    success_count INTEGER NOT NULL DEFAULT 0,
    failed_count INTEGER NOT NULL DEFAULT 0,
    current_stage TEXT NOT NULL DEFAULT '',
    request TEXT NOT NULL DEFAULT '{}',
    items TEXT NOT NULL DEFAULT '[]',
    idempotency_key TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX studio_batch_account ON studio_batch_runs(account_id, seq);
)SQL",
    };
    return steps;
}

QString optionalIso(const Statement& row, int column) {
    return row.isNull(column) ? QString() : isoUtc(row.integer(column));
}

QJsonObject parseObject(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString toText(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString toText(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The image formats accepted for uploads, recognised by their first bytes, never by the name or the
// declared content type.
QString sniffImage(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return u"png"_s;
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return u"jpg"_s;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return u"webp"_s;
    return {};
}

struct CheckedUpload {
    QString extension;
    QJsonObject meta;
};

// Everything an uploaded image must pass before anything is stored: the size limit, a recognised format by
// its bytes, and a picture that actually decodes (Qt's reader also refuses absurd dimensions). The upload
// is read from the disk it was streamed to.
CheckedUpload checkUpload(const IncomingFile& file, qint64 maxBytes) {
    if (file.tooLarge || file.size > maxBytes)
        throw DomainError(DomainError::Kind::TooLarge, u"FILE_TOO_LARGE"_s,
                          u"文件超过 20 MB，请压缩后再上传。"_s);
    if (file.writeFailed)
        throw errors::storageFull();
    QFile in(file.path());
    CheckedUpload checked{in.open(QIODevice::ReadOnly) ? sniffImage(in.read(16)) : QString(), {}};
    if (checked.extension.isEmpty())
        throw DomainError(DomainError::Kind::UnsupportedMedia, u"UNSUPPORTED_FILE_TYPE"_s,
                          u"仅支持 PNG、JPEG、WebP 格式的图片。"_s);
    in.close();
    const QImage decoded(file.path(), checked.extension == u"jpg"_s
                                          ? "JPEG"
                                          : checked.extension.toUpper().toLatin1().constData());
    if (decoded.isNull())
        throw DomainError(DomainError::Kind::UnsupportedMedia, u"UNSUPPORTED_FILE_TYPE"_s,
                          u"图片已损坏或尺寸过大，无法读取。"_s);
    checked.meta = QJsonObject{{u"width"_s, decoded.width()}, {u"height"_s, decoded.height()}};
    return checked;
}

// A display name from whatever the client sent: the last path segment, without control characters,
// bounded. It is only ever shown, never used to build a path.
QString displayName(const QString& clientName, const QString& extension) {
    QString name = clientName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1).trimmed();
    static const QRegularExpression unsafe(u"[\\x00-\\x1f\\x7f]"_s);
    name.remove(unsafe);
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name = u"upload."_s + extension;
    return name.left(120);
}

// Generated images and posters are opaque: writing them without an alpha channel is about a quarter
// faster and smaller. Cut-outs keep theirs.
QByteArray encodePng(const QImage& image, bool opaque = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    (opaque ? image.convertToFormat(QImage::Format_RGB888) : image).save(&buffer, "PNG");
    return bytes;
}

QString safeFilePart(QString text) {
    static const QRegularExpression unsafe(u"[\\\\/:*?\"<>|\\x00-\\x1f]"_s);
    text.replace(unsafe, u"-"_s);
    return text.trimmed().left(40);
}

// Draft names are shown in lists; the product catalogue keeps its own, stricter rules for its names.
QString draftName(const std::optional<QString>& name) {
    if (name && name->size() > 100)
        throw errors::badRequest(u"参数 name 过长，最多 100 个字符。"_s, u"TEXT_TOO_LONG"_s);
    return name.value_or(QString());
}

DomainError productNotFound() {
    return errors::notFound(u"商品不存在"_s, u"PRODUCT_NOT_FOUND"_s);
}
DomainError workspaceNotFound() {
    return errors::notFound(u"商品图工作区不存在"_s, u"IMAGE_WORKSPACE_NOT_FOUND"_s);
}
DomainError assetNotFound() {
    return errors::notFound(u"素材不存在"_s, u"ASSET_NOT_FOUND"_s);
}

QStringList splitPoints(const QString& text) {
    static const QRegularExpression separators(u"[、，,；;\\n]+"_s);
    QStringList out;
    for (const QString& piece : text.split(separators)) {
        if (!piece.trimmed().isEmpty())
            out << piece.trimmed();
    }
    return out;
}

render::ProductFacts factsOf(const Product& product) {
    return render::ProductFacts::fromJson(product.toJson());
}

// Idempotency keys are the client's, but a key only ever names a run of one operation on one subject: the
// same text sent to another operation starts that operation's own run.
QString scopedKey(const char* operation, const QString& subject, const QString& key) {
    if (key.isEmpty())
        return {};
    return QString::fromLatin1(operation) + u'/' + subject + u'/' + key;
}

// Takes back what a job published that will not be paid for: its asset rows go inside the caller's
// transaction; the files are removed by the caller once that has committed.
QStringList withdrawJobAssetsWithin(Connection& db, const QString& account, const QString& jobId) {
    QStringList urls;
    auto row = db.prepare("SELECT url FROM studio_assets WHERE account_id = ? AND job_id = ?");
    row.bindAll(account, jobId);
    while (row.step())
        urls << row.text(0);
    auto remove = db.prepare("DELETE FROM studio_assets WHERE account_id = ? AND job_id = ?");
    remove.bindAll(account, jobId);
    remove.exec();
    return urls;
}

void removeFiles(FileStore& files, const QStringList& urls) {
    for (const QString& url : urls) {
        if (const auto path = files.pathForAddress(url))
            QFile::remove(*path);
    }
}

} // namespace

// ---- worker pool ------------------------------------------------------------------------------------------

WorkerPool::WorkerPool(int threads) {
    for (int i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] {
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                    // Drain the queue even when stopping: a request thread may be waiting on each task.
                    if (m_queue.empty())
                        return;
                    task = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                task();
            }
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

// ---- studio
// -------------------------------------------------------------------------------------------------

Studio::Studio(ServiceContext& context)
    : m_context(context)
    , m_pool(std::max(4, int(std::thread::hardware_concurrency()))) {
    auto db = m_context.database().acquire();
    migrateTrack(*db, "studio", studioSteps());
    recoverInterruptedWork();
}

Studio::~Studio() {
    interruptAll();
}

void Studio::interruptAll() {
    m_stopping = true;
    std::lock_guard lock(m_runningMutex);
    for (auto& [id, running] : m_running) {
        running->cancel();
    }
}

void Studio::recoverInterruptedWork() {
    // Work that was running when the service stopped cannot resume: it ends as failed, the points held for
    // it go back, and what it had published so far is taken back (nothing of it was paid for).
    for (const Hold& hold : m_context.credits().openHolds()) {
        QStringList urls;
        auto db = m_context.database().acquire();
        db->transaction([&] {
            if (!hold.resourceId.isEmpty()) {
                urls = withdrawJobAssetsWithin(*db, hold.accountId, hold.resourceId);
                updateJobWithin(*db, hold.resourceId, u"FAILED"_s, 100, u"服务重启，任务已中断"_s, {}, {},
                                true);
            }
            m_context.credits().releaseWithin(*db, hold.id);
        });
        removeFiles(m_context.files(), urls);
    }
    auto db = m_context.database().acquire();
    const qint64 now = m_context.clock().nowMs();
    db->prepare(
          "UPDATE studio_jobs SET status = 'FAILED', current_stage = '服务重启，任务已中断', finished_at = ? "
          "WHERE status IN ('PENDING', 'PROCESSING')")
        .bindAll(now)
        .exec();
    auto runs =
        db->prepare("SELECT id, items FROM studio_batch_runs WHERE status IN ('PENDING', 'PROCESSING')");
    QList<std::pair<QString, QString>> interrupted;
    while (runs.step())
        interrupted.append({runs.text(0), runs.text(1)});
    for (const auto& [id, itemsText] : interrupted) {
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
            if (item.value(u"status"_s).toString() == u"SUCCESS"_s)
                ++success;
            else
                ++failed;
            value = item;
        }
        db->prepare(
              "UPDATE studio_batch_runs SET status = ?, items = ?, success_count = ?, failed_count = ?, "
              "current_stage = '服务重启，任务已中断', updated_at = ? WHERE id = ?")
            .bindAll(success ? u"PARTIAL_SUCCESS"_s : u"FAILED"_s, toText(items), success, failed, now, id)
            .exec();
    }
}

// ---- templates ----

QJsonArray Studio::sceneTemplates(bool featuredOnly) const {
    QJsonArray out;
    for (const auto& scene : render::sceneTemplates()) {
        if (!featuredOnly || scene.featured)
            out.append(render::sceneTemplateJson(scene));
    }
    return out;
}

QJsonArray Studio::posterTemplates() const {
    QJsonArray out;
    for (const auto& poster : render::posterTemplates())
        out.append(render::posterTemplateJson(poster));
    return out;
}

QJsonArray Studio::recommendedTemplates(int limit) const {
    QJsonArray out;
    for (const auto& scene : render::sceneTemplates()) {
        if (out.size() >= limit)
            break;
        out.append(QJsonObject{{u"id"_s, scene.id},
                               {u"name"_s, scene.name},
                               {u"platform"_s, scene.platform},
                               {u"type"_s, u"scene"_s}});
    }
    return out;
}

// ---- assets ----

QJsonObject Studio::assetJson(const Asset& asset) const {
    const QString address = m_context.files().addressOf(asset.url);
    QJsonObject object{
        {u"id"_s, asset.id},
        {u"asset_type"_s, asset.assetType},
        {u"file_name"_s, asset.fileName},
        {u"public_url"_s, address},
        {u"thumbnail_url"_s, address},
        {u"created_at"_s, isoUtc(asset.createdAtMs)},
    };
    if (!asset.productId.isEmpty())
        object.insert(u"product_id"_s, asset.productId);
    for (auto it = asset.meta.begin(); it != asset.meta.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

namespace {
constexpr auto kAssetColumns = "id, product_id, asset_type, file_name, url, meta, job_id, created_at";
} // namespace

#define STUDIO_READ_ASSET(row)                                                                               \
    Asset {                                                                                                  \
        row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), parseObject(row.text(5)),           \
            row.text(6), row.integer(7)                                                                      \
    }

std::optional<Studio::Asset> Studio::findAsset(const QString& account, const QString& assetId) {
    auto db = m_context.database().acquire();
    auto row = db->prepare(std::string("SELECT ") + kAssetColumns +
                           " FROM studio_assets WHERE account_id = ? AND id = ?");
    row.bindAll(account, assetId);
    if (!row.step())
        return std::nullopt;
    return STUDIO_READ_ASSET(row);
}

QList<Studio::Asset> Studio::assetsWhere(const QString& account, const QString& productId,
                                         const QString& assetType) {
    auto db = m_context.database().acquire();
    auto row = db->prepare(std::string("SELECT ") + kAssetColumns +
                           " FROM studio_assets WHERE account_id = ? AND product_id = ? AND asset_type = ? "
                           "ORDER BY seq");
    row.bindAll(account, productId, assetType);
    QList<Asset> out;
    while (row.step())
        out << STUDIO_READ_ASSET(row);
    return out;
}

Studio::Asset Studio::insertAssetWithin(Connection& db, const QString& account, const QString& productId,
                                        const QString& assetType, const QString& url, const QString& fileName,
                                        const QJsonObject& meta, const QString& jobId) {
    Asset asset{secrets::newId("ast_"),   productId, assetType, fileName, url, meta, jobId,
                m_context.clock().nowMs()};
    db.prepare(
          "INSERT INTO studio_assets (id, account_id, product_id, asset_type, file_name, url, meta, job_id, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(asset.id, account, productId, assetType, fileName, asset.url, toText(meta), jobId,
                 asset.createdAtMs)
        .exec();
    return asset;
}

Studio::Asset Studio::storeAsset(const QString& account, const QString& productId, const QString& assetType,
                                 const QByteArray& bytes, const QString& extension, const QString& fileName,
                                 const QJsonObject& meta, const QString& jobId) {
    const StoredFile file = m_context.files().store(bytes, extension);
    try {
        auto db = m_context.database().acquire();
        return insertAssetWithin(*db, account, productId, assetType, file.relativeUrl, fileName, meta, jobId);
    } catch (...) {
        QFile::remove(file.path);
        throw;
    }
}

Studio::Asset Studio::adoptAsset(const QString& account, const QString& productId, const QString& assetType,
                                 IncomingFile& incoming, const QString& extension, const QString& fileName,
                                 const QJsonObject& meta) {
    const StoredFile file = m_context.files().adopt(incoming, extension);
    try {
        auto db = m_context.database().acquire();
        return insertAssetWithin(*db, account, productId, assetType, file.relativeUrl, fileName, meta, {});
    } catch (...) {
        QFile::remove(file.path);
        throw;
    }
}

void Studio::removeAsset(const QString& account, const QString& assetId) {
    const auto asset = findAsset(account, assetId);
    if (!asset)
        throw assetNotFound();
    {
        auto db = m_context.database().acquire();
        db->transaction([&] {
            db->prepare("DELETE FROM studio_assets WHERE account_id = ? AND id = ?")
                .bindAll(account, assetId)
                .exec();
            db->prepare("UPDATE studio_workspaces SET cutout_asset_id = NULL WHERE account_id = ? AND "
                        "cutout_asset_id = ?")
                .bindAll(account, assetId)
                .exec();
            // The front photo moves to the next remaining one.
            db->prepare(
                  "UPDATE studio_workspaces SET original_asset_id = (SELECT id FROM studio_assets WHERE "
                  "account_id = ? AND product_id = studio_workspaces.product_id AND asset_type = 'original' "
                  "ORDER BY seq LIMIT 1), cutout_asset_id = NULL WHERE account_id = ? AND original_asset_id "
                  "= ?")
                .bindAll(account, account, assetId)
                .exec();
        });
    }
    if (const auto path = m_context.files().pathForAddress(asset->url))
        QFile::remove(*path);
}

static QImage loadAssetImage(FileStore& files, const QString& url) {
    const auto path = files.pathForAddress(url);
    return path ? QImage(*path) : QImage();
}

// ---- workspaces ----

Product Studio::requireProduct(const QString& account, const QString& productId) {
    if (productId.trimmed().isEmpty())
        throw errors::badRequest(u"请选择商品。"_s);
    auto product = m_context.products().find(account, productId);
    if (!product)
        throw productNotFound();
    return *product;
}

void Studio::ensureWorkspace(const QString& account, const Product& product) {
    auto db = m_context.database().acquire();
    const qint64 now = m_context.clock().nowMs();
    db->prepare(
          "INSERT INTO studio_workspaces (account_id, product_id, id, platform, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(account_id, product_id) DO NOTHING")
        .bindAll(account, product.id, secrets::newId("ws_"), u"taobao"_s, now, now)
        .exec();
}

QJsonObject Studio::workspaceJson(const QString& account, const Product& product) {
    QString id, platform, ratio, mode, sceneId, originalId, cutoutId, latestJobId;
    qint64 outputCount = 4, created = 0, updated = 0;
    bool hasScene = false;
    {
        auto db = m_context.database().acquire();
        auto row = db->prepare(
            "SELECT id, platform, aspect_ratio, generation_mode, scene_template_id, output_count, "
            "original_asset_id, cutout_asset_id, latest_job_id, created_at, updated_at FROM "
            "studio_workspaces WHERE account_id = ? AND product_id = ?");
        row.bindAll(account, product.id);
        if (!row.step())
            throw workspaceNotFound();
        id = row.text(0);
        platform = row.text(1);
        ratio = row.text(2);
        mode = row.text(3);
        hasScene = !row.isNull(4);
        sceneId = row.text(4);
        outputCount = row.integer(5);
        originalId = row.text(6);
        cutoutId = row.text(7);
        latestJobId = row.text(8);
        created = row.integer(9);
        updated = row.integer(10);
    }
    QJsonObject object{
        {u"id"_s, id},
        {u"product_id"_s, product.id},
        {u"product"_s, product.toJson()},
        {u"platform"_s, platform},
        {u"aspect_ratio"_s, ratio},
        {u"generation_mode"_s, mode},
        {u"output_count"_s, outputCount},
        {u"created_at"_s, isoUtc(created)},
        {u"updated_at"_s, isoUtc(updated)},
    };
    if (hasScene && !sceneId.isEmpty())
        object.insert(u"scene_template_id"_s, sceneId);
    QJsonArray originals;
    QJsonObject front;
    for (const Asset& asset : assetsWhere(account, product.id, u"original"_s)) {
        const QJsonObject json = assetJson(asset);
        originals.append(json);
        if (asset.id == originalId)
            front = json;
    }
    if (front.isEmpty() && !originals.isEmpty())
        front = originals.first().toObject();
    object.insert(u"original_assets"_s, originals);
    object.insert(u"original_asset"_s, front.isEmpty() ? QJsonValue() : QJsonValue(front));
    const auto cutout = cutoutId.isEmpty() ? std::nullopt : findAsset(account, cutoutId);
    object.insert(u"cutout_asset"_s, cutout ? QJsonValue(assetJson(*cutout)) : QJsonValue());

    // The results shown are those of the newest job that has produced anything, so a running job's images
    // replace the previous set as soon as its first one is ready.
    QJsonArray results;
    {
        auto db = m_context.database().acquire();
        auto row =
            db->prepare(std::string("SELECT ") + kAssetColumns +
                        " FROM studio_assets WHERE account_id = ? AND product_id = ? AND job_id = (SELECT "
                        "a.job_id FROM studio_assets a WHERE a.account_id = ? AND a.product_id = ? AND "
                        "a.job_id != '' AND a.asset_type IN ('generated', 'white_bg') ORDER BY a.seq DESC "
                        "LIMIT 1) ORDER BY seq");
        row.bindAll(account, product.id, account, product.id);
        while (row.step())
            results.append(assetJson(STUDIO_READ_ASSET(row)));
    }
    object.insert(u"result_assets"_s, results);
    object.insert(u"latest_job"_s,
                  latestJobId.isEmpty() ? QJsonValue() : QJsonValue(jobJson(account, latestJobId, true)));
    return object;
}

QJsonObject Studio::workspace(const QString& account, const QString& productId) {
    const auto product = m_context.products().find(account, productId);
    if (!product)
        throw workspaceNotFound();
    return workspaceJson(account, *product);
}

QJsonObject Studio::createWorkspace(const QString& account, const QJsonObject& body) {
    const Product product = requireProduct(account, json::text(body, u"product_id"_s));
    const QString ratio = json::text(body, u"aspect_ratio"_s, u"3:4"_s);
    const QString platform = json::text(body, u"platform"_s, u"taobao"_s);
    const QString mode = json::text(body, u"generation_mode"_s, u"BACKGROUND_FIRST"_s);
    const auto sceneId = json::optionalText(body, u"scene_template_id"_s);
    if (sceneId && !sceneId->isEmpty() && !render::findSceneTemplate(*sceneId))
        throw errors::notFound(u"场景模板不存在"_s, u"SCENE_TEMPLATE_NOT_FOUND"_s);
    const qint64 count =
        std::clamp<qint64>(json::optionalInteger(body, u"output_count"_s).value_or(4), 1, kMaxImagesPerRun);
    ensureWorkspace(account, product);
    {
        auto db = m_context.database().acquire();
        auto update =
            db->prepare("UPDATE studio_workspaces SET platform = ?, aspect_ratio = ?, generation_mode = ?, "
                        "scene_template_id = ?, output_count = ?, updated_at = ? WHERE account_id = ? AND "
                        "product_id = ?");
        update.bindAll(platform, ratio, mode);
        if (sceneId && !sceneId->isEmpty())
            update.bind(4, *sceneId);
        else
            update.bindNull(4);
        update.bind(5, count).bind(6, m_context.clock().nowMs()).bind(7, account).bind(8, product.id);
        update.exec();
    }
    return workspaceJson(account, product);
}

QJsonObject Studio::uploadOriginal(const QString& account, const QString& productId, IncomingFile& file) {
    const Product product = requireProduct(account, productId);
    const CheckedUpload checked = checkUpload(file, kMaxUploadBytes);
    if (assetsWhere(account, product.id, u"original"_s).size() >= kMaxOriginals)
        throw errors::badRequest(u"最多上传 4 张商品原图，请先删除不需要的图片。"_s, u"ORIGINAL_LIMIT"_s);
    ensureWorkspace(account, product);
    const Asset asset = adoptAsset(account, product.id, u"original"_s, file, checked.extension,
                                   displayName(file.clientName, checked.extension), checked.meta);
    {
        auto db = m_context.database().acquire();
        db->prepare("UPDATE studio_workspaces SET original_asset_id = COALESCE(original_asset_id, ?), "
                    "updated_at = ? "
                    "WHERE account_id = ? AND product_id = ?")
            .bindAll(asset.id, m_context.clock().nowMs(), account, product.id)
            .exec();
    }
    m_context.products().touch(account, product.id);
    return workspaceJson(account, product);
}

QJsonObject Studio::removeBackground(const QString& account, const QString& productId) {
    const Product product = requireProduct(account, productId);
    const QJsonObject current = workspaceJson(account, product);
    const QJsonObject front = current.value(u"original_asset"_s).toObject();
    if (front.isEmpty())
        throw errors::badRequest(u"请先上传商品图。"_s, u"ORIGINAL_REQUIRED"_s);
    const auto original = findAsset(account, front.value(u"id"_s).toString());
    const QImage photo = original ? loadAssetImage(m_context.files(), original->url) : QImage();
    if (photo.isNull())
        throw errors::badRequest(u"商品图无法读取，请重新上传。"_s, u"ORIGINAL_UNREADABLE"_s);
    const QImage cut = render::removeBackground(photo);
    const QString base = QFileInfo(original->fileName).completeBaseName();
    const Asset asset = storeAsset(account, product.id, u"cutout"_s, encodePng(cut), u"png"_s,
                                   (base.isEmpty() ? u"product"_s : base) + u"-抠图.png"_s,
                                   QJsonObject{{u"width"_s, cut.width()},
                                               {u"height"_s, cut.height()},
                                               {u"source_asset_id"_s, original->id}});
    QString previous;
    {
        auto db = m_context.database().acquire();
        auto row = db->prepare(
            "SELECT cutout_asset_id FROM studio_workspaces WHERE account_id = ? AND product_id = ?");
        row.bindAll(account, product.id);
        if (row.step())
            previous = row.text(0);
    }
    {
        auto db = m_context.database().acquire();
        db->prepare(
              "UPDATE studio_workspaces SET cutout_asset_id = ?, updated_at = ? WHERE account_id = ? AND "
              "product_id = ?")
            .bindAll(asset.id, m_context.clock().nowMs(), account, product.id)
            .exec();
    }
    if (!previous.isEmpty() && findAsset(account, previous))
        removeAsset(account, previous);
    return workspaceJson(account, product);
}

QJsonObject Studio::selectSource(const QString& account, const QString& productId, const QString& assetId) {
    const Product product = requireProduct(account, productId);
    const auto asset = findAsset(account, assetId);
    if (!asset || asset->productId != product.id || asset->assetType != u"original"_s)
        throw assetNotFound();
    ensureWorkspace(account, product);
    auto db = m_context.database().acquire();
    // The cut-out belongs to the previous front photo, so it goes with it.
    db->prepare("UPDATE studio_workspaces SET original_asset_id = ?, cutout_asset_id = CASE WHEN "
                "original_asset_id = ? "
                "THEN cutout_asset_id ELSE NULL END, updated_at = ? WHERE account_id = ? AND product_id = ?")
        .bindAll(asset->id, asset->id, m_context.clock().nowMs(), account, product.id)
        .exec();
    return workspaceJson(account, product);
}

QJsonObject Studio::deleteOriginal(const QString& account, const QString& productId, const QString& assetId) {
    const Product product = requireProduct(account, productId);
    const auto asset = findAsset(account, assetId);
    if (!asset || asset->productId != product.id || asset->assetType != u"original"_s)
        throw assetNotFound();
    removeAsset(account, assetId);
    return workspaceJson(account, product);
}

QJsonArray Studio::sellingPointSuggestions(const QString& account, const QString& productId, int count,
                                           const QString& idempotencyKey) {
    const Product product = requireProduct(account, productId);
    const int wanted = std::clamp(count, 1, 8);
    const Charge charge{account,
                        prices::kTextSet,
                        scopedKey("selling_points", product.id, idempotencyKey),
                        u"selling_point_suggestions"_s,
                        u"product"_s,
                        product.id,
                        1};
    const ChargeOutcome outcome = m_context.credits().runPaid(
        charge,
        [&] {
            QJsonArray out;
            for (const QString& point : render::suggestSellingPoints(factsOf(product), wanted))
                out.append(point);
            return QJsonValue(out);
        },
        [&](Connection& db, const QJsonValue& points) {
            recordFinishedJobWithin(db, account, product.id, product.name, u"SELLING_POINTS"_s,
                                    u"生成 %1 条卖点建议"_s.arg(wanted), u"已完成"_s, charge.idempotencyKey);
            return points;
        });
    return outcome.result.toArray();
}

// ---- jobs ----

QString Studio::createJobWithin(Connection& db, const QString& account, const QString& productId,
                                const QString& productName, const QString& kind, const QString& status,
                                int outputCount, const QString& summary, const QString& idempotencyKey) {
    const QString id = secrets::newId("job_");
    const qint64 now = m_context.clock().nowMs();
    auto insert = db.prepare(
        "INSERT INTO studio_jobs (id, account_id, product_id, product_name, kind, status, progress, "
        "current_stage, output_count, summary, idempotency_key, started_at, created_at) VALUES (?, ?, ?, ?, "
        "?, ?, 0, '排队等待中', ?, ?, ?, ?, ?)");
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

QString Studio::createJob(const QString& account, const QString& productId, const QString& productName,
                          const QString& kind, const QString& status, int outputCount, const QString& summary,
                          const QString& idempotencyKey) {
    auto db = m_context.database().acquire();
    return createJobWithin(*db, account, productId, productName, kind, status, outputCount, summary,
                           idempotencyKey);
}

void Studio::updateJobWithin(Connection& db, const QString& jobId, const QString& status, int progress,
                             const QString& stage, std::optional<int> success, std::optional<int> failed,
                             bool finished) {
    auto update =
        db.prepare("UPDATE studio_jobs SET status = ?, progress = ?, current_stage = ?, success_count = "
                   "COALESCE(?, success_count), failed_count = COALESCE(?, failed_count), finished_at = "
                   "CASE WHEN ? THEN ?7 ELSE finished_at END, started_at = COALESCE(started_at, CASE WHEN "
                   "?1 != 'PENDING' THEN ?7 END) WHERE id = ?8");
    update.bindAll(status, progress, stage);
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
}

void Studio::updateJob(const QString& jobId, const QString& status, int progress, const QString& stage,
                       std::optional<int> success, std::optional<int> failed, bool finished) {
    auto db = m_context.database().acquire();
    updateJobWithin(*db, jobId, status, progress, stage, success, failed, finished);
}

QString Studio::recordFinishedJobWithin(Connection& db, const QString& account, const QString& productId,
                                        const QString& productName, const QString& kind,
                                        const QString& summary, const QString& stage,
                                        const QString& idempotencyKey) {
    const QString id =
        createJobWithin(db, account, productId, productName, kind, u"SUCCESS"_s, 1, summary, idempotencyKey);
    updateJobWithin(db, id, u"SUCCESS"_s, 100, stage, 1, 0, true);
    return id;
}

QJsonObject Studio::jobJson(const QString& account, const QString& jobId, bool withAssets) {
    auto db = m_context.database().acquire();
    return jobJsonWithin(*db, account, jobId, withAssets);
}

QJsonObject Studio::jobJsonWithin(Connection& db, const QString& account, const QString& jobId,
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
        if (!row.isNull(11))
            object.insert(u"started_at"_s, optionalIso(row, 11));
        if (!row.isNull(12))
            object.insert(u"finished_at"_s, optionalIso(row, 12));
    }
    if (withAssets) {
        QJsonArray assets;
        auto row = db.prepare(std::string("SELECT ") + kAssetColumns +
                              " FROM studio_assets WHERE account_id = ? AND job_id = ? ORDER BY seq");
        row.bindAll(account, jobId);
        while (row.step())
            assets.append(assetJson(STUDIO_READ_ASSET(row)));
        object.insert(u"result_assets"_s, assets);
    }
    return object;
}

QJsonArray Studio::jobs(const QString& account, int limit) {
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

QJsonArray Studio::recentJobs(const QString& account, int limit) {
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

void Studio::cancelJob(const QString& account, const QString& jobId) {
    const QJsonObject job = jobJson(account, jobId, false);
    if (job.isEmpty())
        throw errors::notFound(u"任务不存在"_s, u"JOB_NOT_FOUND"_s);
    std::shared_ptr<Running> running;
    {
        std::lock_guard lock(m_runningMutex);
        if (auto it = m_running.find(jobId); it != m_running.end())
            running = it->second;
    }
    if (running) {
        running->cancel();
        return;
    }
    const QString status = job.value(u"status"_s).toString();
    if (status == u"PENDING"_s || status == u"PROCESSING"_s)
        updateJob(jobId, u"CANCELLED"_s, int(job.value(u"progress"_s).toInteger()), u"任务已取消"_s, {}, {},
                  true);
}

bool Studio::pace(Running& running) {
    const int delay = m_context.config().renderDelayMs;
    if (delay > 0) {
        std::unique_lock lock(running.mutex);
        running.cv.wait_for(lock, std::chrono::milliseconds(delay), [&] { return running.cancelled.load(); });
    }
    return !running.cancelled;
}

// ---- image generation ----

Studio::ImagePlan Studio::planImages(const QString& account, const Product& product,
                                     const QJsonObject& body) {
    ImagePlan plan;
    plan.aspectRatio = json::text(body, u"aspect_ratio"_s, u"3:4"_s);
    plan.platform = json::text(body, u"platform"_s, u"taobao"_s);
    plan.sceneTemplateId = json::text(body, u"scene_template_id"_s);
    plan.whiteBackground = json::optionalBool(body, u"white_background_mode"_s).value_or(false);
    plan.idempotencyKey = json::text(body, u"idempotency_key"_s);
    plan.logoAssetId = json::text(body, u"brand_logo_asset_id"_s);
    plan.compositionAssetIds =
        json::optionalTextList(body, u"composition_asset_ids"_s).value_or(QStringList()).mid(0, 3);
    const QJsonValue specs = body.value(u"output_specs"_s);
    if (!specs.isUndefined() && !specs.isNull() && !specs.isArray())
        throw errors::badRequest(u"output_specs 必须是列表"_s);
    for (const auto& value : specs.toArray()) {
        const QJsonObject spec = value.toObject();
        const QString type = spec.value(u"image_type"_s).toString();
        const QJsonValue count = spec.value(u"count"_s);
        if (!render::isKnownImageType(type))
            throw errors::badRequest(u"不支持的图片类型：%1"_s.arg(type.left(40)));
        if (!count.isDouble() || count.toDouble() != std::floor(count.toDouble()) || count.toInt() < 0 ||
            count.toInt() > 12)
            throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);
        if (count.toInt() > 0) {
            plan.counts.append({type, count.toInt()});
            plan.total += count.toInt();
        }
    }
    if (specs.toArray().isEmpty()) {
        const qint64 count = json::optionalInteger(body, u"output_count"_s).value_or(1);
        if (count < 1 || count > kMaxImagesPerRun)
            throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);
        plan.counts.append({plan.whiteBackground ? u"WHITE_BACKGROUND"_s : u"MAIN_VISUAL"_s, int(count)});
        plan.total = int(count);
    }
    if (plan.total < 1 || plan.total > kMaxImagesPerRun)
        throw errors::badRequest(u"每次最多生成 20 张，每种最多 12 张。"_s, u"OUTPUT_LIMIT"_s);

    plan.sellingPoints = json::optionalTextList(body, u"selling_points"_s).value_or(QStringList());
    if (plan.sellingPoints.isEmpty())
        plan.sellingPoints = splitPoints(product.sellingPoints);
    plan.sellingPoints = plan.sellingPoints.mid(0, 4);
    QStringList texts = json::optionalTextList(body, u"text_contents"_s).value_or(QStringList());
    for (const auto& value : body.value(u"text_materials"_s).toArray())
        texts << value.toObject().value(u"content"_s).toString();
    for (const QString& text : texts) {
        if (!text.trimmed().isEmpty() && !plan.texts.contains(text.trimmed()))
            plan.texts << text.trimmed().left(60);
    }
    if (json::text(body, u"text_mode"_s) == u"NONE"_s)
        plan.texts.clear();
    Q_UNUSED(account);
    return plan;
}

Studio::OpenedJob Studio::openImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                                       const QString& summary, const QString& chargeKey, bool keepSettings) {
    OpenedJob opened;
    auto db = m_context.database().acquire();
    // The job, its points on hold and the workspace pointing at it appear together or not at all; a short
    // balance refuses here, before anything is rendered.
    db->transaction([&] {
        opened.jobId = createJobWithin(*db, account, product.id, product.name, u"PRODUCT_IMAGE"_s,
                                       u"PENDING"_s, plan.total, summary, chargeKey);
        opened.holdId =
            m_context.credits().holdWithin(*db, account, prices::kImage * plan.total, opened.jobId);
        auto update = db->prepare(
            keepSettings
                ? "UPDATE studio_workspaces SET latest_job_id = ?1, aspect_ratio = ?2, platform = ?3, "
                  "output_count = ?4, scene_template_id = ?5, updated_at = ?6 WHERE account_id = ?7 "
                  "AND product_id = ?8"
                : "UPDATE studio_workspaces SET latest_job_id = ?1, updated_at = ?6 WHERE "
                  "account_id = ?7 AND product_id = ?8");
        update.bind(1, opened.jobId);
        if (keepSettings) {
            update.bind(2, plan.aspectRatio).bind(3, plan.platform).bind(4, plan.total);
            if (plan.sceneTemplateId.isEmpty())
                update.bindNull(5);
            else
                update.bind(5, plan.sceneTemplateId);
        }
        update.bind(6, m_context.clock().nowMs()).bind(7, account).bind(8, product.id).exec();
    });
    return opened;
}

QJsonObject Studio::generateImages(const QString& account, const QString& productId,
                                   const QJsonObject& body) {
    const Product product = requireProduct(account, productId);
    const QString key = scopedKey("product_image", product.id, json::text(body, u"idempotency_key"_s));
    if (auto previous = m_context.credits().previousResult(account, key))
        return previous->toObject();
    ImagePlan plan = planImages(account, product, body);
    plan.idempotencyKey = key;
    ensureWorkspace(account, product);
    if (assetsWhere(account, product.id, u"original"_s).isEmpty())
        throw errors::badRequest(u"请先上传商品图。"_s, u"ORIGINAL_REQUIRED"_s);

    std::shared_ptr<Running> running;
    QString jobId;
    bool joined = false;
    {
        std::lock_guard lock(m_runningMutex);
        const QString runningKey = account + u'|' + key;
        if (!key.isEmpty()) {
            if (auto it = m_runningKeys.find(runningKey); it != m_runningKeys.end()) {
                jobId = it->second;
                running = m_running[jobId];
                joined = true;
            } else if (auto previous = m_context.credits().previousResult(account, key)) {
                // Finished between the first look and taking the lock.
                return previous->toObject();
            }
        }
        if (!joined) {
            const OpenedJob opened =
                openImageJob(account, product, plan, u"生成 %1 张商品图"_s.arg(plan.total), key, true);
            jobId = opened.jobId;
            running = std::make_shared<Running>();
            running->holdId = opened.holdId;
            m_running[jobId] = running;
            if (!key.isEmpty())
                m_runningKeys[runningKey] = jobId;
        }
    }
    if (!joined) {
        m_context.products().touch(account, product.id);
        m_pool.submit([this, account, product, plan, jobId, running, key] {
            QJsonObject result;
            std::exception_ptr error;
            try {
                result = runImageJob(account, product, plan, jobId, *running);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m_runningMutex);
                m_running.erase(jobId);
                m_runningKeys.erase(account + u'|' + key);
            }
            {
                std::lock_guard lock(running->mutex);
                running->result = result;
                running->error = error;
                running->done = true;
            }
            running->cv.notify_all();
        });
    }
    std::unique_lock lock(running->mutex);
    running->cv.wait(lock, [&] { return running->done; });
    if (running->error)
        std::rethrow_exception(running->error);
    // A job that produced nothing is a failure for the one who waited for it, not an empty success.
    if (running->result.value(u"status"_s).toString() == u"FAILED"_s)
        throw DomainError(DomainError::Kind::Failed, u"GENERATION_FAILED"_s,
                          u"图片生成失败，未扣除服务额度，请稍后重试。"_s);
    return running->result;
}

void Studio::abandonImageJob(const QString& account, const QString& jobId, const QString& holdId,
                             const QString& status, const QString& stage, int success, int failed) {
    QStringList urls;
    auto db = m_context.database().acquire();
    db->transaction([&] {
        urls = withdrawJobAssetsWithin(*db, account, jobId);
        m_context.credits().releaseWithin(*db, holdId);
        updateJobWithin(*db, jobId, status, 100, stage, success, failed, true);
    });
    removeFiles(m_context.files(), urls);
}

QJsonObject Studio::runImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                                const QString& jobId, Running& running) {
    try {
        return renderImageJob(account, product, plan, jobId, running);
    } catch (...) {
        // Whatever stopped the job, it ends failed with its points back and nothing of it left published.
        try {
            abandonImageJob(account, jobId, running.holdId, u"FAILED"_s, u"生成失败"_s, 0, 0);
        } catch (...) {
        }
        throw;
    }
}

QJsonObject Studio::renderImageJob(const QString& account, const Product& product, const ImagePlan& plan,
                                   const QString& jobId, Running& running) {
    updateJob(jobId, u"PROCESSING"_s, 2, u"正在准备商品素材"_s);
    // The cut-out when there is one, else the front photo.
    QImage photo;
    {
        QString cutoutId, originalId;
        {
            auto db = m_context.database().acquire();
            auto row = db->prepare("SELECT cutout_asset_id, original_asset_id FROM studio_workspaces WHERE "
                                   "account_id = ? AND product_id = ?");
            row.bindAll(account, product.id);
            if (row.step()) {
                cutoutId = row.text(0);
                originalId = row.text(1);
            }
        }
        for (const QString& id : {cutoutId, originalId}) {
            if (photo.isNull() && !id.isEmpty()) {
                if (const auto asset = findAsset(account, id))
                    photo = loadAssetImage(m_context.files(), asset->url);
            }
        }
    }
    if (photo.isNull()) {
        const auto originals = assetsWhere(account, product.id, u"original"_s);
        if (!originals.isEmpty())
            photo = loadAssetImage(m_context.files(), originals.first().url);
    }
    if (photo.isNull())
        throw errors::badRequest(u"商品图无法读取，请重新上传。"_s, u"ORIGINAL_UNREADABLE"_s);
    QImage logo;
    if (!plan.logoAssetId.isEmpty()) {
        if (const auto asset = findAsset(account, plan.logoAssetId))
            logo = loadAssetImage(m_context.files(), asset->url);
    }
    QList<QImage> materials;
    for (const QString& id : plan.compositionAssetIds) {
        if (const auto asset = findAsset(account, id)) {
            QImage image = loadAssetImage(m_context.files(), asset->url);
            if (!image.isNull())
                materials << (render::paint::hasTransparentBorder(image) ? image
                                                                         : render::removeBackground(image));
        }
    }
    const render::ProductFacts facts = factsOf(product);
    const QString story =
        facts.rawData.value(u"product_story"_s).toString().isEmpty()
            ? (facts.usageScenario.isEmpty() ? QString() : u"适用于%1。"_s.arg(facts.usageScenario))
            : facts.rawData.value(u"product_story"_s).toString();
    const auto slots = render::planCreativeSlots(plan.counts);
    const int total = int(slots.size());
    int success = 0;
    int failed = 0;
    for (int i = 0; i < total && !running.cancelled; ++i) {
        const auto& slot = slots[i];
        updateJob(jobId, u"PROCESSING"_s, 5 + 90 * i / total,
                  u"正在生成第 %1/%2 张：%3"_s.arg(i + 1).arg(total).arg(slot.role), success, failed);
        if (!pace(running))
            break;
        try {
            render::ProductImageSpec spec;
            spec.imageType = slot.imageType;
            spec.aspectRatio = plan.aspectRatio;
            spec.product = photo;
            spec.scene = render::findSceneTemplate(plan.sceneTemplateId);
            spec.whiteBackground = plan.whiteBackground;
            spec.productName = product.name;
            spec.roleTitle = slot.role;
            spec.sellingPoints = plan.sellingPoints;
            spec.imageTexts = plan.texts;
            spec.story = story;
            spec.logo = logo;
            spec.materials = materials;
            spec.variant = slot.variant;
            const QImage image = render::composeProductImage(spec);
            QJsonObject meta{{u"creative_group"_s, slot.group}, {u"creative_role"_s, slot.role},
                             {u"creative_order"_s, slot.order}, {u"image_type"_s, slot.imageType},
                             {u"width"_s, image.width()},       {u"height"_s, image.height()}};
            if (slot.detailSequence) {
                meta.insert(u"detail_sequence"_s, *slot.detailSequence);
                meta.insert(u"detail_total"_s, slot.detailTotal.value_or(*slot.detailSequence));
            }
            const bool white = plan.whiteBackground || slot.imageType == u"WHITE_BACKGROUND"_s;
            storeAsset(account, product.id, white ? u"white_bg"_s : u"generated"_s, encodePng(image, true),
                       u"png"_s, u"%1-%2-%3.png"_s.arg(safeFilePart(product.name), slot.role).arg(slot.order),
                       meta, jobId);
            ++success;
        } catch (const DatabaseError&) {
            throw;
        } catch (const std::exception&) {
            ++failed;
        }
        updateJob(jobId, u"PROCESSING"_s, 5 + 90 * (i + 1) / total,
                  u"已完成 %1/%2 张"_s.arg(i + 1).arg(total), success, failed);
    }
    if (running.cancelled) {
        // Cancelled work costs nothing, so nothing of it stays delivered either.
        abandonImageJob(account, jobId, running.holdId, m_stopping ? u"FAILED"_s : u"CANCELLED"_s,
                        m_stopping ? u"服务已停止，任务已中断"_s : u"任务已取消"_s, success, failed);
        return jobJson(account, jobId, true);
    }
    if (success == 0) {
        abandonImageJob(account, jobId, running.holdId, u"FAILED"_s, u"生成失败，请稍后重试"_s, success,
                        failed);
        return jobJson(account, jobId, true);
    }
    // The charge for what was made, the refund of the rest and the job's final state are one write.
    const Charge charge{account,
                        prices::kImage * success,
                        plan.idempotencyKey,
                        u"product_image_generate"_s,
                        u"product_image_job"_s,
                        jobId,
                        success};
    const ChargeOutcome outcome = m_context.credits().settle(running.holdId, charge, [&](Connection& db) {
        updateJobWithin(db, jobId, failed ? u"PARTIAL_SUCCESS"_s : u"SUCCESS"_s, 100,
                        u"已生成 %1 张图片"_s.arg(success), success, failed, true);
        QJsonObject result = jobJsonWithin(db, account, jobId, true);
        result.insert(u"quota_consumed"_s, prices::kImage * success);
        return QJsonValue(result);
    });
    if (outcome.deduplicated) {
        // Another run of the same key was charged first: this one's images are not paid for.
        abandonImageJob(account, jobId, running.holdId, u"FAILED"_s, u"重复的请求，已返回首次结果"_s, 0, 0);
    }
    return outcome.result.toObject();
}

// ---- copy ----

// Gives a written copy set its id, product and time stamp, and keeps it under the account, inside the
// caller's transaction.
QString Studio::storeContentWithin(Connection& db, const QString& account, const QString& productId,
                                   QJsonObject& content) {
    const QString id = secrets::newId("cnt_");
    const qint64 now = m_context.clock().nowMs();
    content.insert(u"id"_s, id);
    content.insert(u"product_id"_s, productId);
    content.insert(u"created_at"_s, isoUtc(now));
    db.prepare(
          "INSERT INTO studio_contents (id, account_id, product_id, data, created_at) VALUES (?, ?, ?, ?, ?)")
        .bindAll(id, account, productId, toText(content), now)
        .exec();
    return id;
}

QJsonObject Studio::generateCopy(const QString& account, const QJsonObject& body) {
    const Product product = requireProduct(account, json::text(body, u"product_id"_s));
    return writeCopy(account, product, body,
                     scopedKey("product_copy", product.id, json::text(body, u"idempotency_key"_s)));
}

QJsonObject Studio::writeCopy(const QString& account, const Product& product, const QJsonObject& body,
                              const QString& key) {
    render::CopyRequest request;
    request.product = factsOf(product);
    request.platform = json::text(body, u"platform"_s, product.platform);
    request.style = json::text(body, u"style"_s);
    request.keywords = json::text(body, u"keywords"_s);
    request.customDirection = json::text(body, u"custom_direction"_s);
    const ChargeOutcome outcome = m_context.credits().runPaid(
        Charge{account, prices::kCopyPlan, key, u"product_copy_generate"_s, u"product"_s, product.id, 1},
        [&] { return QJsonValue(render::writeCopyPlan(request)); },
        [&](Connection& db, const QJsonValue& written) {
            QJsonObject content = written.toObject();
            storeContentWithin(db, account, product.id, content);
            const QString jobId = recordFinishedJobWithin(
                db, account, product.id, product.name, u"PRODUCT_COPY"_s,
                u"生成商品文案（%1）"_s.arg(render::platformLabel(request.platform)), u"文案已生成"_s, key);
            return QJsonValue(QJsonObject{{u"id"_s, jobId},
                                          {u"product_id"_s, product.id},
                                          {u"status"_s, u"SUCCESS"_s},
                                          {u"current_stage"_s, u"文案已生成"_s},
                                          {u"platform"_s, request.platform},
                                          {u"public_engine_name"_s, kEngineName},
                                          {u"content"_s, content}});
        });
    return outcome.result.toObject();
}

QJsonArray Studio::contents(const QString& account, const std::optional<QString>& productId) {
    auto db = m_context.database().acquire();
    auto row = db->prepare(
        productId ? "SELECT data FROM studio_contents WHERE account_id = ? AND product_id = ? ORDER "
                    "BY seq DESC"
                  : "SELECT data FROM studio_contents WHERE account_id = ? ORDER BY seq DESC");
    row.bind(1, account);
    if (productId)
        row.bind(2, *productId);
    QJsonArray out;
    while (row.step())
        out.append(parseObject(row.text(0)));
    return out;
}

// ---- materials ----

QJsonArray Studio::materials(const QString& account, const std::optional<QString>& productId) {
    auto db = m_context.database().acquire();
    auto row =
        db->prepare(std::string("SELECT ") + kAssetColumns + " FROM studio_assets WHERE account_id = ?" +
                    (productId ? " AND product_id = ?" : "") + " ORDER BY seq DESC");
    row.bind(1, account);
    if (productId)
        row.bind(2, *productId);
    QJsonArray out;
    while (row.step())
        out.append(assetJson(STUDIO_READ_ASSET(row)));
    return out;
}

QJsonObject Studio::uploadMaterial(const QString& account, const std::optional<QString>& productId,
                                   const QString& assetType, IncomingFile& file) {
    static const QSet<QString> uploadable{u"original"_s, u"creative_material"_s, u"brand_logo"_s};
    if (!uploadable.contains(assetType))
        throw errors::badRequest(u"不支持的素材类型"_s);
    if (productId && !productId->isEmpty())
        requireProduct(account, *productId);
    const CheckedUpload checked = checkUpload(file, kMaxUploadBytes);
    const Asset asset = adoptAsset(account, productId.value_or(QString()), assetType, file, checked.extension,
                                   displayName(file.clientName, checked.extension), checked.meta);
    return assetJson(asset);
}

void Studio::deleteMaterial(const QString& account, const QString& assetId) {
    removeAsset(account, assetId);
}

QJsonObject Studio::downloadUrl(const QString& account, const QString& assetId) {
    const auto asset = findAsset(account, assetId);
    if (!asset)
        throw assetNotFound();
    return QJsonObject{{u"download_url"_s, m_context.files().addressOf(asset->url)},
                       {u"file_name"_s, asset->fileName}};
}

// ---- posters ----

namespace {

QJsonObject draftJson(const Statement& row) {
    QJsonObject object{
        {u"id"_s, row.text(0)},
        {u"product_id"_s, row.text(1)},
        {u"template_id"_s, row.text(2)},
        {u"name"_s, row.text(4)},
        {u"canvas_schema"_s, parseObject(row.text(5))},
        {u"width"_s, 1080},
        {u"height"_s, 1440},
        {u"created_at"_s, isoUtc(row.integer(8))},
        {u"updated_at"_s, isoUtc(row.integer(9))},
    };
    if (const auto* poster = render::findPosterTemplate(row.text(2))) {
        object.insert(u"width"_s, poster->width);
        object.insert(u"height"_s, poster->height);
    }
    if (!row.isNull(3))
        object.insert(u"source_content_id"_s, row.text(3));
    if (!row.isNull(6))
        object.insert(u"preview_asset_id"_s, row.text(6));
    if (!row.isNull(7))
        object.insert(u"export_asset_id"_s, row.text(7));
    return object;
}

constexpr auto kDraftColumns =
    "id, product_id, template_id, source_content_id, name, canvas_schema, preview_asset_id, "
    "export_asset_id, created_at, updated_at";

} // namespace

QJsonArray Studio::posterDrafts(const QString& account, const QString& productId) {
    auto db = m_context.database().acquire();
    auto row =
        db->prepare(std::string("SELECT ") + kDraftColumns +
                    " FROM studio_poster_drafts WHERE account_id = ? AND product_id = ? ORDER BY updated_at "
                    "DESC, seq DESC");
    row.bindAll(account, productId);
    QJsonArray out;
    while (row.step())
        out.append(draftJson(row));
    return out;
}

QJsonObject Studio::createPosterDraft(const QString& account, const QJsonObject& body) {
    const Product product = requireProduct(account, json::text(body, u"product_id"_s));
    const QString templateId = json::text(body, u"template_id"_s);
    if (!templateId.isEmpty() && !render::findPosterTemplate(templateId))
        throw errors::notFound(u"海报模板不存在"_s, u"POSTER_TEMPLATE_NOT_FOUND"_s);
    const QJsonObject canvas = json::optionalObject(body, u"canvas_schema"_s).value_or(QJsonObject());
    const auto sourceContent = json::optionalText(body, u"source_content_id"_s);
    const QString id = secrets::newId("pst_");
    const qint64 now = m_context.clock().nowMs();
    auto db = m_context.database().acquire();
    auto insert = db->prepare(
        "INSERT INTO studio_poster_drafts (id, account_id, product_id, template_id, "
        "source_content_id, name, canvas_schema, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, ?)");
    insert.bindAll(id, account, product.id, templateId);
    if (sourceContent)
        insert.bind(5, *sourceContent);
    else
        insert.bindNull(5);
    const auto name = json::optionalText(body, u"name"_s);
    insert.bind(6, name ? draftName(name) : product.name + u" 海报"_s)
        .bind(7, toText(canvas))
        .bind(8, now)
        .bind(9, now);
    insert.exec();
    auto row =
        db->prepare(std::string("SELECT ") + kDraftColumns + " FROM studio_poster_drafts WHERE id = ?");
    row.bindAll(id);
    row.step();
    return draftJson(row);
}

QJsonObject Studio::updatePosterDraft(const QString& account, const QString& draftId,
                                      const QJsonObject& body) {
    const QString templateId = json::text(body, u"template_id"_s);
    if (!templateId.isEmpty() && !render::findPosterTemplate(templateId))
        throw errors::notFound(u"海报模板不存在"_s, u"POSTER_TEMPLATE_NOT_FOUND"_s);
    const QJsonObject canvas = json::optionalObject(body, u"canvas_schema"_s).value_or(QJsonObject());
    const auto sourceContent = json::optionalText(body, u"source_content_id"_s);
    auto db = m_context.database().acquire();
    auto update =
        db->prepare("UPDATE studio_poster_drafts SET template_id = ?, name = COALESCE(?, name), "
                    "canvas_schema = ?, source_content_id = COALESCE(?, source_content_id), updated_at = ? "
                    "WHERE account_id = ? AND id = ?");
    update.bind(1, templateId);
    if (const auto name = json::optionalText(body, u"name"_s))
        update.bind(2, draftName(name));
    else
        update.bindNull(2);
    update.bind(3, toText(canvas));
    if (sourceContent)
        update.bind(4, *sourceContent);
    else
        update.bindNull(4);
    update.bind(5, m_context.clock().nowMs()).bind(6, account).bind(7, draftId);
    update.exec();
    if (update.changes() == 0)
        throw errors::notFound(u"海报草稿不存在"_s, u"POSTER_DRAFT_NOT_FOUND"_s);
    auto row =
        db->prepare(std::string("SELECT ") + kDraftColumns + " FROM studio_poster_drafts WHERE id = ?");
    row.bindAll(draftId);
    row.step();
    return draftJson(row);
}

QJsonObject Studio::posterCopy(const QString& account, const QJsonObject& body) {
    const Product product = requireProduct(account, json::text(body, u"product_id"_s));
    const QString type = json::text(body, u"poster_type"_s, u"new_product"_s);
    const QString direction = json::text(body, u"visual_direction"_s, u"random"_s);
    const QString key = scopedKey("poster_copy", product.id, json::text(body, u"idempotency_key"_s));
    const ChargeOutcome outcome = m_context.credits().runPaid(
        Charge{account, prices::kTextSet, key, u"poster_copy_generate"_s, u"product"_s, product.id, 1},
        [&] { return QJsonValue(render::writePosterCopy(factsOf(product), type, direction)); },
        [&](Connection& db, const QJsonValue& written) {
            QJsonObject content = written.toObject();
            storeContentWithin(db, account, product.id, content);
            recordFinishedJobWithin(db, account, product.id, product.name, u"POSTER_COPY"_s,
                                    u"生成海报文案"_s, u"已完成"_s, key);
            return QJsonValue(content);
        });
    return outcome.result.toObject();
}

QJsonObject Studio::generatePoster(const QString& account, const QString& draftId, const QJsonObject& body) {
    QJsonObject draft;
    {
        auto db = m_context.database().acquire();
        auto row = db->prepare(std::string("SELECT ") + kDraftColumns +
                               " FROM studio_poster_drafts WHERE account_id = ? AND id = ?");
        row.bindAll(account, draftId);
        if (!row.step())
            throw errors::notFound(u"海报草稿不存在"_s, u"POSTER_DRAFT_NOT_FOUND"_s);
        draft = draftJson(row);
    }
    const QString key = scopedKey("poster_image", draftId, json::text(body, u"idempotency_key"_s));
    if (auto previous = m_context.credits().previousResult(account, key)) {
        QJsonObject answer = previous->toObject();
        answer.insert(u"deduplicated"_s, true);
        return answer;
    }
    const Product product = requireProduct(account, draft.value(u"product_id"_s).toString());
    m_context.credits().requireBalance(account, prices::kImage);
    const QJsonObject canvas = draft.value(u"canvas_schema"_s).toObject();
    QString sourceId = json::text(body, u"source_asset_id"_s);
    if (sourceId.isEmpty())
        sourceId = canvas.value(u"asset_id"_s).toString();
    QImage reference;
    if (!sourceId.isEmpty()) {
        const auto asset = findAsset(account, sourceId);
        if (!asset)
            throw assetNotFound();
        reference = loadAssetImage(m_context.files(), asset->url);
        if (!reference.isNull() && !render::paint::hasTransparentBorder(reference))
            reference = render::removeBackground(reference);
    }
    const auto* poster = render::findPosterTemplate(draft.value(u"template_id"_s).toString());
    QJsonObject layout = poster ? poster->layout : QJsonObject();
    // The draft carries the template's layout entries too; the template is the authority on them.
    for (auto it = canvas.begin(); it != canvas.end(); ++it) {
        if (!layout.contains(it.key()) && it.key() == u"poster_type"_s)
            layout.insert(it.key(), it.value());
    }

    QString jobId;
    std::optional<StoredFile> file;
    QJsonObject meta;
    try {
        const ChargeOutcome outcome = m_context.credits().runPaid(
            Charge{account, prices::kImage, key, u"poster_image_generate"_s, u"poster_draft"_s, draftId, 1},
            [&] {
                // The job shows in the list while the poster is designed; the poster itself appears only
                // with its charge.
                jobId = createJob(account, product.id, product.name, u"POSTER_DESIGN"_s, u"PROCESSING"_s, 1,
                                  u"设计海报"_s, key);
                updateJob(jobId, u"PROCESSING"_s, 30, u"正在设计海报"_s);
                if (const int delay = m_context.config().renderDelayMs; delay > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                const QImage image = render::renderPoster(layout, canvas, reference);
                file = m_context.files().store(encodePng(image, true), u"png"_s);
                meta = QJsonObject{
                    {u"width"_s, image.width()}, {u"height"_s, image.height()}, {u"draft_id"_s, draftId}};
                return QJsonValue();
            },
            [&](Connection& db, const QJsonValue&) {
                const QString title = canvas.value(u"title"_s).toString().trimmed();
                const Asset asset = insertAssetWithin(
                    db, account, product.id, u"poster"_s, file->relativeUrl,
                    safeFilePart(title.isEmpty() ? product.name : title) + u"-海报.png"_s, meta, jobId);
                db.prepare("UPDATE studio_poster_drafts SET preview_asset_id = ?, export_asset_id = ?, "
                           "updated_at = ? WHERE account_id = ? AND id = ?")
                    .bindAll(asset.id, asset.id, m_context.clock().nowMs(), account, draftId)
                    .exec();
                auto row = db.prepare(std::string("SELECT ") + kDraftColumns +
                                      " FROM studio_poster_drafts WHERE id = ?");
                row.bindAll(draftId);
                row.step();
                const QJsonObject updated = draftJson(row);
                updateJobWithin(db, jobId, u"SUCCESS"_s, 100, u"海报已生成"_s, 1, 0, true);
                return QJsonValue(QJsonObject{{u"poster"_s, updated},
                                              {u"asset"_s, assetJson(asset)},
                                              {u"quota_consumed"_s, prices::kImage},
                                              {u"deduplicated"_s, false}});
            });
        QJsonObject answer = outcome.result.toObject();
        if (outcome.deduplicated) {
            answer.insert(u"deduplicated"_s, true);
            // Joined a run of the same key: if this call rendered anything, it is not the one delivered.
            if (file)
                QFile::remove(file->path);
            if (!jobId.isEmpty())
                updateJob(jobId, u"FAILED"_s, 100, u"重复的请求，已返回首次结果"_s, 0, 0, true);
        }
        return answer;
    } catch (...) {
        if (file)
            QFile::remove(file->path);
        if (!jobId.isEmpty()) {
            try {
                updateJob(jobId, u"FAILED"_s, 100, u"海报生成失败"_s, 0, 1, true);
            } catch (...) {
            }
        }
        throw;
    }
}

// ---- batch runs ----

QJsonObject Studio::batchJson(const QString& account, const QString& runId) {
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

QJsonArray Studio::batchRuns(const QString& account) {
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

QJsonObject Studio::createBatchRun(const QString& account, const QJsonObject& body) {
    const QString operation = json::text(body, u"operation"_s);
    if (operation != u"IMAGE"_s && operation != u"COPY"_s)
        throw errors::badRequest(u"不支持的批量操作"_s);
    const QStringList productIds = json::optionalTextList(body, u"product_ids"_s).value_or(QStringList());
    if (productIds.isEmpty())
        throw errors::badRequest(u"请至少选择一个商品。"_s);
    if (productIds.size() > 50)
        throw errors::badRequest(u"每次最多批量处理 50 个商品。"_s);
    const QString key = scopedKey("batch_run", operation, json::text(body, u"idempotency_key"_s));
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
        Product empty;
        planImages(account, empty, probe);
    }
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
    const QString jobId =
        createJob(account, {}, summary, operation == u"IMAGE"_s ? u"BATCH_IMAGE"_s : u"BATCH_COPY"_s,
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
    auto running = std::make_shared<Running>();
    {
        std::lock_guard lock(m_runningMutex);
        m_running[jobId] = running;
    }
    m_pool.submit([this, account, runId, running, jobId] {
        try {
            runBatch(account, runId, running);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "batch run ended with an error: %s\n", error.what());
        }
        std::lock_guard lock(m_runningMutex);
        m_running.erase(jobId);
    });
    return batchJson(account, runId);
}

void Studio::runBatch(const QString& account, const QString& runId, std::shared_ptr<Running> running) {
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
    const QString key = request.value(u"idempotency_key"_s).toString();
    QJsonArray items = run.value(u"items"_s).toArray();
    const int total = int(items.size());
    int success = 0;
    int failed = 0;
    for (const auto& item : items) {
        if (item.toObject().value(u"status"_s).toString() == u"FAILED"_s)
            ++failed;
    }
    auto save = [&](const QString& status, const QString& stage, bool finished) {
        const int done = success + failed;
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
        updateJob(jobId, status, progress, stage, success, failed, finished);
    };
    save(u"PROCESSING"_s, u"开始处理"_s, false);
    for (int i = 0; i < total; ++i) {
        QJsonObject item = items[i].toObject();
        if (item.value(u"status"_s).toString() != u"PENDING"_s)
            continue;
        if (running->cancelled) {
            item.insert(u"status"_s, u"CANCELLED"_s);
            items[i] = item;
            continue;
        }
        item.insert(u"status"_s, u"PROCESSING"_s);
        items[i] = item;
        const QString name = item.value(u"product_name"_s).toString();
        save(u"PROCESSING"_s, u"正在处理第 %1/%2 个商品：%3"_s.arg(i + 1).arg(total).arg(name), false);
        const QString itemKey = scopedKey(operation == u"IMAGE"_s ? "batch_image" : "batch_copy",
                                          item.value(u"product_id"_s).toString(), key);
        try {
            const auto product = m_context.products().find(account, item.value(u"product_id"_s).toString());
            if (!product)
                throw productNotFound();
            if (operation == u"IMAGE"_s) {
                if (assetsWhere(account, product->id, u"original"_s).isEmpty())
                    throw errors::badRequest(u"该商品还没有商品图，请先上传商品图。"_s,
                                             u"ORIGINAL_REQUIRED"_s);
                ensureWorkspace(account, *product);
                ImagePlan plan = planImages(account, *product, request);
                plan.idempotencyKey = itemKey;
                const OpenedJob opened = openImageJob(
                    account, *product, plan, u"批量生成 %1 张商品图"_s.arg(plan.total), itemKey, false);
                const QString childId = opened.jobId;
                item.insert(u"job_id"_s, childId);
                // Each product's job can be cancelled on its own from the job list; cancelling the run
                // cancels the one in progress too.
                auto child = std::make_shared<Running>();
                child->holdId = opened.holdId;
                {
                    std::lock_guard lock(m_runningMutex);
                    m_running[childId] = child;
                }
                {
                    std::lock_guard lock(running->mutex);
                    running->child = child;
                }
                if (running->cancelled)
                    child->cancel();
                QJsonObject job;
                try {
                    job = runImageJob(account, *product, plan, childId, *child);
                } catch (...) {
                    std::lock_guard lock(m_runningMutex);
                    m_running.erase(childId);
                    throw;
                }
                {
                    std::lock_guard lock(running->mutex);
                    running->child.reset();
                }
                {
                    std::lock_guard lock(m_runningMutex);
                    m_running.erase(childId);
                }
                const QString status = job.value(u"status"_s).toString();
                if (status == u"CANCELLED"_s) {
                    item.insert(u"status"_s, u"CANCELLED"_s);
                } else if (status == u"FAILED"_s) {
                    item.insert(u"status"_s, u"FAILED"_s);
                    item.insert(u"error_message"_s, job.value(u"current_stage"_s).toString());
                    ++failed;
                } else {
                    item.insert(u"status"_s, u"SUCCESS"_s);
                    ++success;
                }
            } else {
                QJsonObject body{{u"product_id"_s, product->id},
                                 {u"platform"_s, request.value(u"platform"_s).toString(product->platform)},
                                 {u"idempotency_key"_s, itemKey},
                                 {u"style"_s, request.value(u"copy_style"_s).toString()},
                                 {u"keywords"_s, request.value(u"keywords"_s).toString()}};
                if (!pace(*running)) {
                    item.insert(u"status"_s, u"CANCELLED"_s);
                } else {
                    const QJsonObject job = writeCopy(account, *product, body, itemKey);
                    item.insert(u"job_id"_s, job.value(u"id"_s));
                    item.insert(u"status"_s, u"SUCCESS"_s);
                    ++success;
                }
            }
        } catch (const DomainError& error) {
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
    if (running->cancelled)
        status = m_stopping ? u"FAILED"_s : u"CANCELLED"_s;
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

QJsonObject Studio::cancelBatchRun(const QString& account, const QString& runId) {
    const QJsonObject run = batchJson(account, runId);
    const QString jobId = run.value(u"job_id"_s).toString();
    std::shared_ptr<Running> running;
    {
        std::lock_guard lock(m_runningMutex);
        if (auto it = m_running.find(jobId); it != m_running.end())
            running = it->second;
    }
    if (running) {
        running->cancel();
    }
    return batchJson(account, runId);
}

} // namespace vornalux::service
