/*
 * Keeps an asset's database row and its stored file in step, and serves the materials library from
 * those rows. New files are written first and their row second, with the file deleted again if the
 * row fails. Removal goes the other way: rows change in one transaction and the file goes
 * afterwards. Either way, a failure between the two steps is meant to leave no row pointing at a
 * missing file. Lookups filter by account, so a foreign id looks the same as an unknown one.
 */
#include "studio/StudioAssets.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "domain/Secrets.h"
#include "files/FileStore.h"
#include "store/Database.h"

#include <QFile>
#include <QSet>

using namespace Qt::StringLiterals;

namespace vornalux::service {

// Builds the client's view of an asset. The thumbnail address is the same as the public one, as no
// smaller copy is made here.
QJsonObject StudioAssets::assetJson(const StudioAsset& asset) const {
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
    // Meta entries are lifted to the top level, so a meta of width 800 and height 600 appears as
    // two plain fields beside the id. Inserting replaces an existing key, so meta keys have to
    // differ from the fixed names above.
    for (auto it = asset.meta.begin(); it != asset.meta.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

std::optional<StudioAsset> StudioAssets::findAsset(const QString& account, const QString& assetId) {
    auto db = m_context.database().acquire();
    auto row = db->prepare(std::string("SELECT ") + kAssetColumns +
                           " FROM studio_assets WHERE account_id = ? AND id = ?");
    row.bindAll(account, assetId);
    if (!row.step())
        return std::nullopt;
    return readAsset(row);
}

// Returns the oldest first by seq, the same order removeAsset uses to choose a new front photo.
QList<StudioAsset> StudioAssets::assetsWhere(const QString& account, const QString& productId,
                                             const QString& assetType) {
    auto db = m_context.database().acquire();
    auto row = db->prepare(std::string("SELECT ") + kAssetColumns +
                           " FROM studio_assets WHERE account_id = ? AND product_id = ? AND asset_type = ? "
                           "ORDER BY seq");
    row.bindAll(account, productId, assetType);
    QList<StudioAsset> out;
    while (row.step())
        out << readAsset(row);
    return out;
}

// Writes on the caller's connection and opens no transaction itself, which lets generatePoster
// save the asset along with its draft and job changes. The file behind url must already be stored,
// and deleting it on failure is left to the caller. The result is built from the arguments, not
// read back.
StudioAsset StudioAssets::insertAssetWithin(Connection& db, const QString& account, const QString& productId,
                                            const QString& assetType, const QString& url,
                                            const QString& fileName, const QJsonObject& meta,
                                            const QString& jobId) {
    // Positional initialisation, so the values must follow the field order of StudioAsset, which
    // readAsset relies on as well.
    StudioAsset asset{secrets::newId("ast_"),   productId, assetType, fileName, url, meta, jobId,
                      m_context.clock().nowMs()};
    db.prepare(
          "INSERT INTO studio_assets (id, account_id, product_id, asset_type, file_name, url, meta, job_id, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(asset.id, account, productId, assetType, fileName, asset.url, toText(meta), jobId,
                 asset.createdAtMs)
        .exec();
    return asset;
}

// For bytes held in memory. The catch block covers both a failure to get a connection and a failed
// insert, and passes the error on after deleting the file.
StudioAsset StudioAssets::storeAsset(const QString& account, const QString& productId,
                                     const QString& assetType, const QByteArray& bytes,
                                     const QString& extension, const QString& fileName,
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

// Follows the same steps as storeAsset for a file that is already on disk. The job id is left
// empty because an upload does not come from a job.
StudioAsset StudioAssets::adoptAsset(const QString& account, const QString& productId,
                                     const QString& assetType, IncomingFile& incoming,
                                     const QString& extension, const QString& fileName,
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

// The asset is looked up first because its url is needed once the row is gone. The file is deleted
// only after the transaction has returned, so a rolled back removal still has its file.
void StudioAssets::removeAsset(const QString& account, const QString& assetId) {
    const auto asset = findAsset(account, assetId);
    if (!asset)
        throw assetNotFound();
    {
        auto db = m_context.database().acquire();
        // The delete has to run first, since the last statement picks the new front photo from the
        // rows that remain. With photos at seq 3, 5 and 8, removing a front photo at 3 promotes 5,
        // while removing one at 8 promotes 3. With none left the subquery yields null.
        db->transaction([&] {
            db->prepare("DELETE FROM studio_assets WHERE account_id = ? AND id = ?")
                .bindAll(account, assetId)
                .exec();
            // Applies when the removed asset is itself a cut-out. Losing the front photo clears
            // the cut-out as well, in the next statement.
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
    // An address that maps to no path is skipped, and the rows stay removed.
    if (const auto path = m_context.files().pathForAddress(asset->url))
        QFile::remove(*path);
}

// Lists the newest first. No product id means the whole account, whereas a given id, even an empty
// one, adds the product filter.
QJsonArray StudioAssets::materials(const QString& account, const std::optional<QString>& productId) {
    auto db = m_context.database().acquire();
    auto row =
        db->prepare(std::string("SELECT ") + kAssetColumns + " FROM studio_assets WHERE account_id = ?" +
                    (productId ? " AND product_id = ?" : "") + " ORDER BY seq DESC");
    row.bind(1, account);
    // Must use the same condition as the SQL above, because parameter 2 exists only when the
    // filter was added.
    if (productId)
        row.bind(2, *productId);
    QJsonArray out;
    while (row.step())
        out.append(assetJson(readAsset(row)));
    return out;
}

// Checks the type, then the product, then the file content, and only then moves the upload into
// the store, so a refused upload creates neither a stored file nor a row. The extension comes from
// the detected format and not from the client's file name.
QJsonObject StudioAssets::uploadMaterial(const QString& account, const std::optional<QString>& productId,
                                         const QString& assetType, IncomingFile& file) {
    // Only these types may be chosen by a client. Others, such as poster, are created by the
    // service itself.
    static const QSet<QString> uploadable{u"original"_s, u"creative_material"_s, u"brand_logo"_s};
    if (!uploadable.contains(assetType))
        throw errors::badRequest(u"不支持的素材类型"_s);
    if (productId && !productId->isEmpty())
        requireProduct(m_context, account, *productId);
    const CheckedUpload checked = checkUpload(file, kMaxUploadBytes);
    const StudioAsset asset =
        adoptAsset(account, productId.value_or(QString()), assetType, file, checked.extension,
                   displayName(file.clientName, checked.extension), checked.meta);
    return assetJson(asset);
}

void StudioAssets::deleteMaterial(const QString& account, const QString& assetId) {
    removeAsset(account, assetId);
}

// Returns the stored display name beside the address, since the address is derived from the url
// alone and does not use that name.
QJsonObject StudioAssets::downloadUrl(const QString& account, const QString& assetId) {
    const auto asset = findAsset(account, assetId);
    if (!asset)
        throw assetNotFound();
    return QJsonObject{{u"download_url"_s, m_context.files().addressOf(asset->url)},
                       {u"file_name"_s, asset->fileName}};
}

} // namespace vornalux::service
