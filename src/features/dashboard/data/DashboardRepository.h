#pragma once

#include "core/di/Container.h"
#include "features/auth/domain/AccountModels.h"
#include "features/dashboard/domain/DashboardSummary.h"

#include <QCoroFwd>

#include <memory>

class ApiClient;

// The home overview's access to the service; the health check doubles as the start-up reachability probe.
class DashboardRepository {
public:
    explicit DashboardRepository(std::shared_ptr<ApiClient> apiClient);
    ~DashboardRepository();

    QCoro::Task<HealthStatus> fetchHealth();
    // GET "dashboard/summary"; an answer of the wrong shape throws JsonReadError.
    QCoro::Task<DashboardSummary> fetchSummary();

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<DashboardRepository> dashboardRepositoryProvider;
