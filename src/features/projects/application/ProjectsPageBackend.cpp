#include "features/projects/application/ProjectsPageBackend.h"

#include "core/di/Container.h"
#include "features/auth/application/AppSessionController.h"
#include "features/studio/data/StudioProviders.h"
#include "features/studio/data/StudioRepository.h"

#include <QCoroTask>

namespace {

class StudioProjectsBackend final : public ProjectsPageBackend {
public:
    StudioProjectsBackend(std::shared_ptr<StudioRepository> repository,
                          std::shared_ptr<AppSessionController> session)
        : m_repository(std::move(repository))
        , m_session(std::move(session)) {}

    QCoro::Task<QList<StudioProject>> listProjects() override { return m_repository->listProjects(); }

    QCoro::Task<StudioProject> createProject(const NewProductRequest& request) override {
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

    qint64 remainingCredit() const override { return m_session->quotaOverview().remaining; }

    QCoro::Task<void> refreshQuotaState() override { return m_session->refreshQuotaState(); }

private:
    std::shared_ptr<StudioRepository> m_repository;
    std::shared_ptr<AppSessionController> m_session;
};

} // namespace

std::shared_ptr<ProjectsPageBackend> makeStudioProjectsBackend(Container& container) {
    return std::make_shared<StudioProjectsBackend>(container.read(studioRepositoryProvider),
                                                   container.read(sessionControllerProvider));
}
