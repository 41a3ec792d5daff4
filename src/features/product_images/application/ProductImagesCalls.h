#pragma once

#include "core/network/CreditAccess.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppPreferences;
class Container;
class UploadProgress;

// What the product images workbench stands on: the studio calls it makes, the credit balance the session
// controller keeps, and the preferences that remember each product's settings. In the client they are the
// repository's own (see `of`); tests hand in their own, so the workbench's rules run without a network or a
// settings file.
struct ProductImagesCalls {
    std::function<QCoro::Task<QList<StudioProject>>()> listProjects;
    std::function<QCoro::Task<QList<StudioSceneTemplate>>()> listSceneTemplates;
    std::function<QCoro::Task<StudioImageProject>(QString productId)> getImageProject;
    std::function<QCoro::Task<StudioImageProject>(CreateImageProjectInput)> createImageProject;
    std::function<QCoro::Task<QList<StudioAsset>>(QString productId)> listMaterials;
    std::function<QCoro::Task<StudioImageJob>(GenerateImagesInput)> generateImages;
    // `progress` (may be null) hears of the bytes sent and can stop the upload.
    std::function<QCoro::Task<StudioImageProject>(QString filePath, QString productId,
                                                  QPointer<UploadProgress> progress)>
        uploadOriginal;
    std::function<QCoro::Task<StudioImageProject>(QString productId)> removeBackground;
    std::function<QCoro::Task<StudioImageProject>(QString assetId, QString productId)> selectFrontReference;
    std::function<QCoro::Task<StudioImageProject>(QString assetId, QString productId)> deleteOriginal;
    std::function<QCoro::Task<void>(QString assetId)> deleteMaterial;
    // The stored file's bytes, as the service keeps them.
    std::function<QCoro::Task<QByteArray>(QString assetId)> downloadMaterial;
    // An image material or logo of the product ("creative_material" or "brand_logo").
    std::function<QCoro::Task<StudioAsset>(QString filePath, QString assetType, QString productId,
                                           QPointer<UploadProgress> progress)>
        uploadMaterial;
    // Paid: short texts for the product's images.
    std::function<QCoro::Task<QStringList>(QString idempotencyKey, QString productId)> suggestSellingPoints;
    // Where an asset's address points, made absolute against the service host; empty when there is none.
    std::function<QString(const std::optional<QString>& address)> resolveAssetUrl;

    // Remaining points of the service credit as the session controller last saw them, and its reload.
    std::function<qint64()> remainingCredit;
    std::function<QCoro::Task<void>()> refreshQuotaState;

    std::function<std::optional<QString>(const QString& key)> readPreference;
    std::function<void(const QString& key, const QString& value)> writePreference;

    static ProductImagesCalls of(std::shared_ptr<StudioRepository> repository, CreditAccess credit,
                                 std::shared_ptr<AppPreferences> preferences);
    // The running client's: repository, session controller and preferences from the container.
    static ProductImagesCalls of(Container& container);
};
