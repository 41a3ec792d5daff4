#include "features/dashboard/data/DashboardRepository.h"

#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

DashboardRepository::DashboardRepository(std::shared_ptr<ApiClient> apiClient)
    : m_api(std::move(apiClient)) {}

DashboardRepository::~DashboardRepository() = default;

QCoro::Task<HealthStatus> DashboardRepository::fetchHealth() {
    const QJsonValue data = co_await m_api->getJson(u"health"_s);
    co_return HealthStatus::fromJson(data.isObject() ? data.toObject() : QJsonObject());
}

const Provider<DashboardRepository>
    dashboardRepositoryProvider("dashboardRepositoryProvider", [](Container& c) {
        return std::make_shared<DashboardRepository>(c.read(apiClientProvider));
    });
