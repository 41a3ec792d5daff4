/*
 * Gives the product images feature one interface over the studio repository, the credit callbacks
 * and the stored preferences. The base class supplies fallbacks: four operations that fail with an
 * ApiException and an address lookup that hands back its input. The concrete backend overrides
 * these, forwards project, material and image calls to the repository, and copes with absent
 * credit callbacks or preferences. Callers obtain it from makeProductImagesBackend(), either out
 * of separate parts or out of a Container.
 */
#include "features/product_images/application/ProductImagesBackend.h"

#include "core/di/Container.h"
#include "core/di/StartupProviders.h"
#include "core/network/ApiException.h"
#include "core/session/SessionView.h"
#include "core/storage/AppPreferences.h"
#include "features/studio/data/StudioProviders.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

// A subclass that does not override this returns a task that fails: the coroutine stores the
// exception and rethrows it where the task is awaited. A caller that drops the task never sees the
// error.
QCoro::Task<void> ProductImagesBackend::deleteMaterial(QString) {
    throw ApiException(u"当前版本不支持该操作。"_s);
    // Never reached, but the keyword is what makes this function a coroutine. Without it the
    // exception would leave the call itself instead of the co_await on its task.
    co_return;
}

QCoro::Task<QByteArray> ProductImagesBackend::downloadMaterial(QString) {
    throw ApiException(u"当前版本不支持该操作。"_s);
    co_return {};
}

QCoro::Task<StudioAsset> ProductImagesBackend::uploadMaterial(QString, QString, QString) {
    throw ApiException(u"当前版本不支持该操作。"_s);
    // The empty asset only satisfies the return type; no caller receives it.
    co_return {};
}

// Fails instead of giving an empty list, so an awaiting caller can tell "not supported" from "no
// suggestions".
QCoro::Task<QStringList> ProductImagesBackend::suggestSellingPoints(QString, QString) {
    throw ApiException(u"当前版本不支持该操作。"_s);
    co_return {};
}

// Adds no base to the address: a relative one comes back relative, and a missing one becomes an
// empty string.
QString ProductImagesBackend::resolveAssetUrl(const std::optional<QString>& address) const {
    return address.value_or(QString());
}

namespace {

// The repository must not be null, since the forwarding methods dereference it unchecked; the
// credit callbacks and the preferences may be empty. The forwarding methods are plain functions,
// not coroutines: they return the repository's own task, so its result or exception reaches the
// awaiting caller unchanged.
class StudioProductImagesBackend final : public ProductImagesBackend {
public:
    StudioProductImagesBackend(std::shared_ptr<StudioRepository> repository, CreditAccess credit,
                               std::shared_ptr<AppPreferences> preferences)
        : m_repository(std::move(repository))
        , m_credit(std::move(credit))
        , m_preferences(std::move(preferences)) {}

    QCoro::Task<QList<StudioProject>> listProjects() override { return m_repository->listProjects(); }
    QCoro::Task<QList<StudioSceneTemplate>> listSceneTemplates() override {
        return m_repository->listSceneTemplates();
    }
    QCoro::Task<StudioImageProject> getImageProject(QString productId) override {
        return m_repository->getImageProject(std::move(productId));
    }
    QCoro::Task<StudioImageProject> createImageProject(CreateImageProjectInput input) override {
        return m_repository->createImageProject(std::move(input));
    }
    QCoro::Task<QList<StudioAsset>> listMaterials(QString productId) override {
        return m_repository->listMaterials(std::move(productId));
    }
    QCoro::Task<StudioImageJob> generateImages(GenerateImagesInput input) override {
        return m_repository->generateImages(std::move(input));
    }
    QCoro::Task<StudioImageProject> uploadOriginal(QString filePath, QString productId) override {
        return m_repository->uploadOriginal(std::move(filePath), std::move(productId));
    }
    QCoro::Task<StudioImageProject> removeBackground(QString productId) override {
        return m_repository->removeBackground(std::move(productId));
    }
    // The asset comes first and the product second, as in deleteOriginal(). Both are QString, so
    // swapped arguments would still compile.
    QCoro::Task<StudioImageProject> selectFrontReference(QString assetId, QString productId) override {
        return m_repository->selectFrontReference(std::move(assetId), std::move(productId));
    }
    // Path, type and product are all QString too, so only their order tells them apart.
    QCoro::Task<StudioAsset> uploadMaterial(QString filePath, QString assetType, QString productId) override {
        return m_repository->uploadMaterial(std::move(filePath), std::move(assetType), std::move(productId));
    }
    // The key is passed on as given; this class neither creates nor remembers keys, so choosing
    // one is up to the caller.
    QCoro::Task<QStringList> suggestSellingPoints(QString idempotencyKey, QString productId) override {
        return m_repository->suggestSellingPoints(std::move(idempotencyKey), std::move(productId));
    }
    QString resolveAssetUrl(const std::optional<QString>& address) const override {
        return m_repository->resolveAssetUrl(address);
    }
    QCoro::Task<StudioImageProject> deleteOriginal(QString assetId, QString productId) override {
        return m_repository->deleteOriginal(std::move(assetId), std::move(productId));
    }
    QCoro::Task<void> deleteMaterial(QString assetId) override {
        return m_repository->deleteMaterial(std::move(assetId));
    }
    QCoro::Task<QByteArray> downloadMaterial(QString assetId) override {
        return m_repository->downloadMaterial(std::move(assetId));
    }

    // Without a callback this is 0, which a caller cannot tell from credit that is used up.
    qint64 remainingCredit() const override { return m_credit.remaining ? m_credit.remaining() : 0; }
    // Unlike the forwarding methods, this is a coroutine, because there may be no callback to take
    // a task from. In that case it completes at once; otherwise it completes when the refresh does
    // and passes on its exception.
    QCoro::Task<void> refreshQuotaState() override {
        if (m_credit.refresh)
            co_await m_credit.refresh();
    }

    // Without a preferences store this gives nullopt, so callers need a default of their own.
    std::optional<QString> readPreference(const QString& key) const override {
        return m_preferences ? m_preferences->getText(key) : std::nullopt;
    }
    // Without a store the value is dropped silently, and a later readPreference() still gives
    // nullopt.
    void writePreference(const QString& key, const QString& value) override {
        if (m_preferences)
            m_preferences->setText(key, value);
    }

private:
    std::shared_ptr<StudioRepository> m_repository;
    CreditAccess m_credit;
    std::shared_ptr<AppPreferences> m_preferences;
};

} // namespace

// Returns the interface type, as the concrete class is visible only inside this source file. The
// arguments are moved on, so the backend shares ownership of the repository and preferences for as
// long as it lives.
std::shared_ptr<ProductImagesBackend> makeProductImagesBackend(std::shared_ptr<StudioRepository> repository,
                                                               CreditAccess credit,
                                                               std::shared_ptr<AppPreferences> preferences) {
    return std::make_shared<StudioProductImagesBackend>(std::move(repository), std::move(credit),
                                                        std::move(preferences));
}

// Takes the repository and preferences from their providers and the credit access from the
// session, then hands over to the overload above, so both routes build the same backend.
std::shared_ptr<ProductImagesBackend> makeProductImagesBackend(Container& container) {
    return makeProductImagesBackend(container.read(studioRepositoryProvider), sessionCreditAccess(container),
                                    container.read(appPreferencesProvider));
}
