#pragma once

#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What the products page creates, in the shape the studio repository takes it.
struct NewProductRequest {
    QString name;
    QString category;
    QString sellingPoints;
    QString brand;
    QString targetAudience;
    QString usageScenario;
    QJsonObject rawData;
};

struct SellingPointSuggestionRequest {
    QString name;
    QString category;
    QString idempotencyKey;
    QString brand;
    QString materialOrIngredient;
    QString targetAudience;
    QString usageScenario;
    QString productStory;
};

// The services the products page stands on: the catalogue calls of the studio repository and the credit
// balance of the session controller. One seam, so the page's rules can be exercised without a network.
class ProjectsPageBackend {
public:
    virtual ~ProjectsPageBackend() = default;

    virtual QCoro::Task<QList<StudioProject>> listProjects() = 0;
    virtual QCoro::Task<StudioProject> createProject(const NewProductRequest& request) = 0;
    virtual QCoro::Task<QStringList> suggestSellingPoints(const SellingPointSuggestionRequest& request) = 0;
    // Remaining points of the service credit as the session controller last saw them.
    virtual qint64 remainingCredit() const = 0;
    virtual QCoro::Task<void> refreshQuotaState() = 0;
};

class Container;
class StudioRepository;

// Where the balance comes from: in the client the session controller, which also reloads it.
struct CreditAccess {
    std::function<qint64()> remaining;
    std::function<QCoro::Task<void>()> refresh;
};

std::shared_ptr<ProjectsPageBackend> makeStudioProjectsBackend(std::shared_ptr<StudioRepository> repository,
                                                               CreditAccess credit);
// The backend of the running client: the studio repository and the session controller from the container.
std::shared_ptr<ProjectsPageBackend> makeStudioProjectsBackend(Container& container);
