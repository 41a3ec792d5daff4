/*
 * Keeps one studio workspace row per account and product, with its settings, front photo, cut-out
 * and newest job, and answers nearly every call with the same full JSON view of it. The methods
 * that change something check the product first, write, and then build that view again from the
 * database. A workspace row is made on demand before it is updated, because an UPDATE on a missing
 * row changes nothing and reports no error. Files are put in place before the rows that name them,
 * and taken away again when the row cannot be written.
 */
#include "studio/ImageWorkspaces.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "render/BackgroundRemoval.h"
#include "render/Catalogue.h"
#include "store/Database.h"
#include "studio/StudioAssets.h"
#include "studio/StudioJobs.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vornalux::service {

// Can be called any number of times: on a conflict the existing row keeps its id, platform and
// time stamps, and the newly made id is simply dropped.
void ImageWorkspaces::ensureWorkspace(const QString& account, const Product& product) {
    auto db = m_context.database().acquire();
    const qint64 now = m_context.clock().nowMs();
    db->prepare(
          "INSERT INTO studio_workspaces (account_id, product_id, id, platform, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(account_id, product_id) DO NOTHING")
        .bindAll(account, product.id, secrets::newId("ws_"), u"taobao"_s, now, now)
        .exec();
}

// Reads the row, then the originals, the cut-out, the results and the newest job as separate
// steps, so the view is not one snapshot. Throws when the row does not exist, so callers that may
// come first must run ensureWorkspace before it.
QJsonObject ImageWorkspaces::workspaceJson(const QString& account, const Product& product) {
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
        // The scene is the one column tested for NULL, because the key is left out of the JSON
        // when no scene is set.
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
    for (const StudioAsset& asset : m_assets.assetsWhere(account, product.id, u"original"_s)) {
        const QJsonObject json = m_assets.assetJson(asset);
        originals.append(json);
        if (asset.id == originalId)
            front = json;
    }
    // When the row names no front photo, or one that is no longer listed, the first original
    // stands in for it. The row itself is not changed.
    if (front.isEmpty() && !originals.isEmpty())
        front = originals.first().toObject();
    object.insert(u"original_assets"_s, originals);
    object.insert(u"original_asset"_s, front.isEmpty() ? QJsonValue() : QJsonValue(front));
    // A cut-out id whose asset cannot be found shows as null, the same as having no cut-out.
    const auto cutout = cutoutId.isEmpty() ? std::nullopt : m_assets.findAsset(account, cutoutId);
    object.insert(u"cutout_asset"_s, cutout ? QJsonValue(m_assets.assetJson(*cutout)) : QJsonValue());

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
        // Account and product are bound twice because the inner query filters for itself. It picks
        // the job of the highest seq: if job A made 1 to 4 and job B has made only 5, the list
        // holds B's single picture. Uploads carry no job id, so they cannot be picked.
        row.bindAll(account, product.id, account, product.id);
        while (row.step())
            results.append(m_assets.assetJson(readAsset(row)));
    }
    object.insert(u"result_assets"_s, results);
    // This may be a different job from the one whose results are listed: a job that has made
    // nothing yet appears here beside the older pictures.
    object.insert(u"latest_job"_s, latestJobId.isEmpty()
                                       ? QJsonValue()
                                       : QJsonValue(m_jobs.jobJson(account, latestJobId, true)));
    return object;
}

// Only reads. An unknown product gives the same error as a product without a workspace.
QJsonObject ImageWorkspaces::workspace(const QString& account, const QString& productId) {
    const auto product = m_context.products().find(account, productId);
    if (!product)
        throw workspaceNotFound();
    return workspaceJson(account, *product);
}

// Calling it again for the same product keeps the row but overwrites its settings, and fields left
// out of the body go back to their defaults.
QJsonObject ImageWorkspaces::createWorkspace(const QString& account, const QJsonObject& body) {
    const Product product = requireProduct(m_context, account, json::text(body, u"product_id"_s));
    const QString ratio = json::text(body, u"aspect_ratio"_s, u"3:4"_s);
    const QString platform = json::text(body, u"platform"_s, u"taobao"_s);
    const QString mode = json::text(body, u"generation_mode"_s, u"BACKGROUND_FIRST"_s);
    const auto sceneId = json::optionalText(body, u"scene_template_id"_s);
    // An unknown scene is refused before anything is written; an empty or missing one means no
    // scene.
    if (sceneId && !sceneId->isEmpty() && !render::findSceneTemplate(*sceneId))
        throw errors::notFound(u"场景模板不存在"_s, u"SCENE_TEMPLATE_NOT_FOUND"_s);
    // The saved count is clamped, so 0 becomes 1, while planImages refuses a count out of range.
    const qint64 count =
        std::clamp<qint64>(json::optionalInteger(body, u"output_count"_s).value_or(4), 1, kMaxImagesPerRun);
    ensureWorkspace(account, product);
    {
        auto db = m_context.database().acquire();
        auto update =
            db->prepare("UPDATE studio_workspaces SET platform = ?, aspect_ratio = ?, generation_mode = ?, "
                        "scene_template_id = ?, output_count = ?, updated_at = ? WHERE account_id = ? AND "
                        "product_id = ?");
        // Only the first three go through bindAll, since the fourth may have to be NULL; the rest
        // are bound by number.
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

// The photo limit is checked twice, once early to turn away a full workspace before the file is
// moved, and once inside the write transaction, where the decision counts. The first photo
// uploaded becomes the front one.
QJsonObject ImageWorkspaces::uploadOriginal(const QString& account, const QString& productId,
                                            IncomingFile& file) {
    const Product product = requireProduct(m_context, account, productId);
    const CheckedUpload checked = checkUpload(file, StudioAssets::kMaxUploadBytes);
    // This count can be out of date by the time the row is inserted, so it spares work but does
    // not enforce the limit.
    if (m_assets.assetsWhere(account, product.id, u"original"_s).size() >= kMaxOriginals)
        throw errors::badRequest(u"最多上传 4 张商品原图，请先删除不需要的图片。"_s, u"ORIGINAL_LIMIT"_s);
    ensureWorkspace(account, product);
    // The count and the insert share one write transaction, so parallel uploads cannot all see room for
    // themselves; the file moves into place first and goes again when there was no room.
    const StoredFile stored = m_context.files().adopt(file, checked.extension);
    try {
        auto db = m_context.database().acquire();
        db->transaction([&] {
            auto count =
                db->prepare("SELECT COUNT(*) FROM studio_assets WHERE account_id = ? AND product_id = "
                            "? AND asset_type = 'original'");
            count.bindAll(account, product.id);
            // Throwing here makes transaction() roll back, and the outer handler then removes the
            // file. With three originals stored and two uploads at once, the second to get the
            // write lock counts four and is refused.
            if (count.step() && count.integer(0) >= kMaxOriginals)
                throw errors::badRequest(u"最多上传 4 张商品原图，请先删除不需要的图片。"_s,
                                         u"ORIGINAL_LIMIT"_s);
            const StudioAsset asset =
                m_assets.insertAssetWithin(*db, account, product.id, u"original"_s, stored.relativeUrl,
                                           displayName(file.clientName, checked.extension), checked.meta, {});
            // COALESCE keeps a front photo that is already set, so later uploads add to the list
            // without replacing it.
            db->prepare("UPDATE studio_workspaces SET original_asset_id = COALESCE(original_asset_id, ?), "
                        "updated_at = ? WHERE account_id = ? AND product_id = ?")
                .bindAll(asset.id, m_context.clock().nowMs(), account, product.id)
                .exec();
        });
    } catch (...) {
        // The file already has its final place but no row names it after the rollback.
        QFile::remove(stored.path);
        throw;
    }
    m_context.products().touch(account, product.id);
    return workspaceJson(account, product);
}

QJsonObject ImageWorkspaces::removeBackground(const QString& account, const QString& productId) {
    const Product product = requireProduct(m_context, account, productId);
    // This also demands an existing workspace: the call throws when there is no row.
    const QJsonObject current = workspaceJson(account, product);
    const QJsonObject front = current.value(u"original_asset"_s).toObject();
    if (front.isEmpty())
        throw errors::badRequest(u"请先上传商品图。"_s, u"ORIGINAL_REQUIRED"_s);
    // The view gives only the asset's JSON; the stored asset is needed for its url and file name.
    const auto original = m_assets.findAsset(account, front.value(u"id"_s).toString());
    const QImage photo = original ? loadAssetImage(m_context.files(), original->url) : QImage();
    if (photo.isNull())
        throw errors::badRequest(u"商品图无法读取，请重新上传。"_s, u"ORIGINAL_UNREADABLE"_s);
    const QImage cut = render::removeBackground(photo);
    // Only the last suffix is cut off, so "cup.red.jpg" becomes "cup.red-抠图.png"; an empty base
    // falls back to "product".
    const QString base = QFileInfo(original->fileName).completeBaseName();
    const StudioAsset asset = m_assets.storeAsset(account, product.id, u"cutout"_s, encodePng(cut), u"png"_s,
                                                  (base.isEmpty() ? u"product"_s : base) + u"-抠图.png"_s,
                                                  QJsonObject{{u"width"_s, cut.width()},
                                                              {u"height"_s, cut.height()},
                                                              {u"source_asset_id"_s, original->id}});
    // Read before the update below overwrites the column, as nothing else remembers which cut-out
    // was replaced.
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
    // The replaced cut-out may already be gone, so it is looked up before removal.
    if (!previous.isEmpty() && m_assets.findAsset(account, previous))
        m_assets.removeAsset(account, previous);
    return workspaceJson(account, product);
}

// Makes another original the front photo. An asset of another product, or one that is not an
// original, gives the same error as an unknown id.
QJsonObject ImageWorkspaces::selectSource(const QString& account, const QString& productId,
                                          const QString& assetId) {
    const Product product = requireProduct(m_context, account, productId);
    const auto asset = m_assets.findAsset(account, assetId);
    if (!asset || asset->productId != product.id || asset->assetType != u"original"_s)
        throw assetNotFound();
    ensureWorkspace(account, product);
    // SQLite evaluates the right-hand sides of SET against the row as it was, so the CASE compares
    // the old front photo with the new choice. Choosing the current photo again therefore keeps
    // its cut-out, and any other choice clears it.
    auto db = m_context.database().acquire();
    // The cut-out belongs to the previous front photo, so it goes with it.
    db->prepare("UPDATE studio_workspaces SET original_asset_id = ?, cutout_asset_id = CASE WHEN "
                "original_asset_id = ? "
                "THEN cutout_asset_id ELSE NULL END, updated_at = ? WHERE account_id = ? AND product_id = ?")
        .bindAll(asset->id, asset->id, m_context.clock().nowMs(), account, product.id)
        .exec();
    return workspaceJson(account, product);
}

// Accepts only an original of this product, so results and cut-outs cannot be deleted through it.
// The answer is built after the removal, and if the front photo is no longer listed the first
// remaining original is shown in its place.
QJsonObject ImageWorkspaces::deleteOriginal(const QString& account, const QString& productId,
                                            const QString& assetId) {
    const Product product = requireProduct(m_context, account, productId);
    const auto asset = m_assets.findAsset(account, assetId);
    if (!asset || asset->productId != product.id || asset->assetType != u"original"_s)
        throw assetNotFound();
    m_assets.removeAsset(account, assetId);
    return workspaceJson(account, product);
}

} // namespace vornalux::service
