/*
 * Declares the store for studio assets, where a database row and a file on disk together make up
 * one asset. Methods that take a connection join the caller's work, while the others acquire their
 * own.
 */
#pragma once

#include "studio/StudioCommon.h"

#include <QJsonArray>
#include <QList>
#include <optional>

namespace vornalux::service {

// Files an account keeps in the studio (photos, cut-outs, materials, logos, generated images, posters):
// their rows, their files, and the materials library over them.
class StudioAssets {
public:
    explicit StudioAssets(ServiceContext& context)
        : m_context(context) {}

    // Comes to 20,971,520 bytes. A file of exactly this size passes, because checkUpload refuses
    // only larger ones. Its error text names 20 MB, so change both together.
    static constexpr qint64 kMaxUploadBytes = 20LL * 1024 * 1024;

    QJsonObject assetJson(const StudioAsset& asset) const;
    // Empty when the id is unknown or belongs to another account.
    std::optional<StudioAsset> findAsset(const QString& account, const QString& assetId);
    QList<StudioAsset> assetsWhere(const QString& account, const QString& productId,
                                   const QString& assetType);
    // Adds only the row; the file must be in the store beforehand.
    StudioAsset insertAssetWithin(Connection& db, const QString& account, const QString& productId,
                                  const QString& assetType, const QString& url, const QString& fileName,
                                  const QJsonObject& meta, const QString& jobId);
    // Stores the bytes and adds the row, deleting the file if the row cannot be written.
    StudioAsset storeAsset(const QString& account, const QString& productId, const QString& assetType,
                           const QByteArray& bytes, const QString& extension, const QString& fileName,
                           const QJsonObject& meta = {}, const QString& jobId = {});
    // Moves a checked upload into the store, never copying it.
    StudioAsset adoptAsset(const QString& account, const QString& productId, const QString& assetType,
                           IncomingFile& incoming, const QString& extension, const QString& fileName,
                           const QJsonObject& meta);
    // Also repairs the workspaces that refer to the asset. Throws when it is not found.
    void removeAsset(const QString& account, const QString& assetId);

    QJsonArray materials(const QString& account, const std::optional<QString>& productId);
    QJsonObject uploadMaterial(const QString& account, const std::optional<QString>& productId,
                               const QString& assetType, IncomingFile& file);
    void deleteMaterial(const QString& account, const QString& assetId);
    QJsonObject downloadUrl(const QString& account, const QString& assetId);

private:
    ServiceContext& m_context;
};

} // namespace vornalux::service
