#pragma once

#include "core/di/Container.h"
#include "features/dashboard/domain/DashboardSummary.h"

#include <QCoroFwd>

#include <memory>

class ApiClient;

// The home overview's access to the service.
class DashboardRepository {
public:
    explicit DashboardRepository(std::shared_ptr<ApiClient> apiClient);
    ~DashboardRepository();

    // GET "dashboard/summary"; an answer of the wrong shape throws JsonReadError.
    QCoro::Task<DashboardSummary> fetchSummary();

private:
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<DashboardRepository> dashboardRepositoryProvider;
