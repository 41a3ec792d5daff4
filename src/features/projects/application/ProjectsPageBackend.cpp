/*
 * Adapts the studio repository and a pair of credit functions to the interface the products page
 * calls. Requests are copied field by field into the repository's own input types, and its tasks
 * are handed straight back, so a failure reaches whoever awaits them. The overload taking a
 * container looks up the repository and the session controller, wraps the controller in the credit
 * functions and passes both to the other overload.
 */
#include "features/projects/application/ProjectsPageBackend.h"

#include "core/di/Container.h"
#include "features/auth/application/AppSessionController.h"
#include "features/studio/data/StudioProviders.h"
#include "features/studio/data/StudioRepository.h"

#include <QCoroTask>

namespace {

class StudioProjectsBackend final : public ProjectsPageBackend {
public:
    StudioProjectsBackend(std::shared_ptr<StudioRepository> repository, CreditAccess credit)
        : m_repository(std::move(repository))
        , m_credit(std::move(credit)) {}

    QCoro::Task<QList<StudioProject>> listProjects() override { return m_repository->listProjects(); }

    QCoro::Task<StudioProject> createProject(const NewProductRequest& request) override {
        // The page has a single name, which fills both the project name and the product name.
        return m_repository->createProject(CreateProjectInput{
            .name = request.name,
            .productName = request.name,
            .category = request.category,
            .sellingPoints = request.sellingPoints,
            .brand = request.brand,
            .targetAudience = request.targetAudience,
            .usageScenario = request.usageScenario,
            .rawData = request.rawData,
        });
    }

    QCoro::Task<QStringList> suggestSellingPoints(const SellingPointSuggestionRequest& request) override {
        // The idempotency key is the caller's and passes through unchanged, so a caller that
        // repeats a request can send the same key again.
        return m_repository->suggestDraftSellingPoints(DraftSellingPointsInput{
            .name = request.name,
            .category = request.category,
            .idempotencyKey = request.idempotencyKey,
            .brand = request.brand,
            .materialOrIngredient = request.materialOrIngredient,
            .targetAudience = request.targetAudience,
            .usageScenario = request.usageScenario,
            .productStory = request.productStory,
        });
    }

    // Without a balance function the credit reads as 0, as if nothing were left to spend.
    qint64 remainingCredit() const override { return m_credit.remaining ? m_credit.remaining() : 0; }

    QCoro::Task<void> refreshQuotaState() override {
        // Calling an empty std::function throws, so without a refresh function the task simply
        // completes.
        if (m_credit.refresh)
            co_await m_credit.refresh();
    }

private:
    // Shared ownership keeps the repository alive for as long as this backend exists.
    std::shared_ptr<StudioRepository> m_repository;
    CreditAccess m_credit;
};

} // namespace

std::shared_ptr<ProjectsPageBackend> makeStudioProjectsBackend(std::shared_ptr<StudioRepository> repository,
                                                               CreditAccess credit) {
    return std::make_shared<StudioProjectsBackend>(std::move(repository), std::move(credit));
}

std::shared_ptr<ProjectsPageBackend> makeStudioProjectsBackend(Container& container) {
    std::shared_ptr<AppSessionController> session = container.read(sessionControllerProvider);
    std::weak_ptr<AppSessionController> weak = session;
    return makeStudioProjectsBackend(container.read(studioRepositoryProvider),
                                     CreditAccess{
                                         .remaining =
                                             [weak] {
                                                 auto controller = weak.lock();
                                                 return controller ? controller->quotaOverview().remaining
                                                                   : qint64(0);
                                             },
                                         .refresh = [session]() { return session->refreshQuotaState(); },
                                     });
}
