/*
 * Binds each studio call to one shared repository and ties credit and preferences to fallbacks.
 * The repository lambdas hold their own shared_ptr copy, so a copied ProductImagesCalls keeps the
 * repository alive after its creator has gone. They forward arguments and hand back the
 * repository's result or task unchanged, errors included. The container overload only gathers the
 * three sources and passes them to the other one.
 */
#include "features/product_images/application/ProductImagesCalls.h"

#include "core/di/Container.h"
#include "core/di/StartupProviders.h"
#include "core/network/UploadProgress.h"
#include "core/session/SessionView.h"
#include "core/storage/AppPreferences.h"
#include "features/studio/data/StudioProviders.h"

#include <QCoroTask>
#include <QPointer>

ProductImagesCalls ProductImagesCalls::of(std::shared_ptr<StudioRepository> repository, CreditAccess credit,
                                          std::shared_ptr<AppPreferences> preferences) {
    // The lambdas dereference this pointer without a check, so the repository must not be null,
    // unlike the preferences and the two credit functions.
    const auto r = std::move(repository);
    ProductImagesCalls calls;
    calls.listProjects = [r] { return r->listProjects(); };
    calls.listSceneTemplates = [r] { return r->listSceneTemplates(); };
    calls.getImageProject = [r](QString productId) { return r->getImageProject(std::move(productId)); };
    calls.createImageProject = [r](CreateImageProjectInput input) {
        return r->createImageProject(std::move(input));
    };
    calls.listMaterials = [r](QString productId) { return r->listMaterials(std::move(productId)); };
    calls.generateImages = [r](GenerateImagesInput input) { return r->generateImages(std::move(input)); };
    // A QPointer turns null when the object it watches is destroyed, so the progress object may go
    // away before the upload ends.
    calls.uploadOriginal = [r](QString filePath, QString productId, QPointer<UploadProgress> progress) {
        return r->uploadOriginal(std::move(filePath), std::move(productId), std::move(progress));
    };
    calls.removeBackground = [r](QString productId) { return r->removeBackground(std::move(productId)); };
    calls.selectFrontReference = [r](QString assetId, QString productId) {
        return r->selectFrontReference(std::move(assetId), std::move(productId));
    };
    calls.deleteOriginal = [r](QString assetId, QString productId) {
        return r->deleteOriginal(std::move(assetId), std::move(productId));
    };
    calls.deleteMaterial = [r](QString assetId) { return r->deleteMaterial(std::move(assetId)); };
    calls.downloadMaterial = [r](QString assetId) { return r->downloadMaterial(std::move(assetId)); };
    calls.uploadMaterial = [r](QString filePath, QString assetType, QString productId,
                               QPointer<UploadProgress> progress) {
        return r->uploadMaterial(std::move(filePath), std::move(assetType), std::move(productId),
                                 std::move(progress));
    };
    calls.suggestSellingPoints = [r](QString key, QString productId) {
        return r->suggestSellingPoints(std::move(key), std::move(productId));
    };
    calls.resolveAssetUrl = [r](const std::optional<QString>& address) {
        return r->resolveAssetUrl(address);
    };
    // Without a balance function the credit reads as 0, the same answer as a credit that is used
    // up.
    calls.remainingCredit = [remaining = credit.remaining] { return remaining ? remaining() : qint64(0); };
    // The captured function lives in the lambda object, not in the coroutine frame. It is used
    // only before the co_await; keep it so, since the lambda may be gone when the coroutine
    // resumes.
    calls.refreshQuotaState = [refresh = credit.refresh]() -> QCoro::Task<void> {
        if (refresh) {
            auto task = refresh();
            co_await std::move(task);
        }
    };
    // Null preferences read as nothing stored, and the write below is then dropped, so callers
    // need no check of their own.
    calls.readPreference = [preferences](const QString& key) {
        return preferences ? preferences->getText(key) : std::nullopt;
    };
    calls.writePreference = [preferences](const QString& key, const QString& value) {
        if (preferences)
            preferences->setText(key, value);
    };
    return calls;
}

ProductImagesCalls ProductImagesCalls::of(Container& container) {
    return of(container.read(studioRepositoryProvider), sessionCreditAccess(container),
              container.read(appPreferencesProvider));
}
