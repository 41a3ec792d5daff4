#pragma once

#include "core/di/Container.h"
#include "features/auth/domain/AccountModels.h"

#include <QCoroFwd>

#include <memory>

class ApiClient;

// The service's "health" probe. The session controller asks it at start-up and while the service is
// unreachable; it lives on the account side so that nothing there leans on a page's feature.
class ServiceHealthRepository {
public:
    explicit ServiceHealthRepository(std::shared_ptr<ApiClient> apiClient);
    ~ServiceHealthRepository();

    QCoro::Task<HealthStatus> fetchHealth();

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<ServiceHealthRepository> serviceHealthRepositoryProvider;
