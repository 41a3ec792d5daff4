#pragma once

#include "core/di/Container.h"
#include "features/auth/domain/AccountModels.h"

#include <QCoroFwd>

#include <memory>

class ApiClient;

// The home overview's access to the service; the health check doubles as the start-up reachability probe.
class DashboardRepository {
public:
    explicit DashboardRepository(std::shared_ptr<ApiClient> apiClient);
    ~DashboardRepository();

    QCoro::Task<HealthStatus> fetchHealth();

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<DashboardRepository> dashboardRepositoryProvider;
