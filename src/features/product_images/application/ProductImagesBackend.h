#pragma once

#include "core/network/CreditAccess.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the product images workbench stands on: the studio calls it makes, the credit balance the session
// controller keeps, and the preferences that remember each product's settings. One seam, so that the
// workbench's rules run in tests without a network or a settings file.
class ProductImagesBackend {
public:
    virtual ~ProductImagesBackend() = default;

    virtual QCoro::Task<QList<StudioProject>> listProjects() = 0;
    virtual QCoro::Task<QList<StudioSceneTemplate>> listSceneTemplates() = 0;
    virtual QCoro::Task<StudioImageProject> getImageProject(QString productId) = 0;
    virtual QCoro::Task<StudioImageProject> createImageProject(CreateImageProjectInput input) = 0;
    virtual QCoro::Task<QList<StudioAsset>> listMaterials(QString productId) = 0;
    virtual QCoro::Task<StudioImageJob> generateImages(GenerateImagesInput input) = 0;
    virtual QCoro::Task<StudioImageProject> uploadOriginal(QString filePath, QString productId) = 0;
    virtual QCoro::Task<StudioImageProject> removeBackground(QString productId) = 0;
    virtual QCoro::Task<StudioImageProject> selectFrontReference(QString assetId, QString productId) = 0;
    virtual QCoro::Task<StudioImageProject> deleteOriginal(QString assetId, QString productId) = 0;
    // Not pure so that backends written before these calls still build; those fail every call.
    virtual QCoro::Task<void> deleteMaterial(QString assetId);
    // The stored file's bytes, as the service keeps them.
    virtual QCoro::Task<QByteArray> downloadMaterial(QString assetId);
    // An image material or logo of the product ("creative_material" or "brand_logo").
    virtual QCoro::Task<StudioAsset> uploadMaterial(QString filePath, QString assetType, QString productId);
    // Paid: short texts for the product's images.
    virtual QCoro::Task<QStringList> suggestSellingPoints(QString idempotencyKey, QString productId);
    // Where an asset's address points, made absolute against the service host; empty when there is none.
    virtual QString resolveAssetUrl(const std::optional<QString>& address) const;

    // Remaining points of the service credit as the session controller last saw them.
    virtual qint64 remainingCredit() const = 0;
    virtual QCoro::Task<void> refreshQuotaState() = 0;

    virtual std::optional<QString> readPreference(const QString& key) const = 0;
    virtual void writePreference(const QString& key, const QString& value) = 0;
};

class AppPreferences;
class Container;

std::shared_ptr<ProductImagesBackend> makeProductImagesBackend(std::shared_ptr<StudioRepository> repository,
                                                               CreditAccess credit,
                                                               std::shared_ptr<AppPreferences> preferences);
// The backend of the running client: repository, session controller and preferences from the container.
std::shared_ptr<ProductImagesBackend> makeProductImagesBackend(Container& container);
