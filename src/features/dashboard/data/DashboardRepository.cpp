/*
 * Requests the dashboard summary through the shared API client and turns the JSON answer into a
 * DashboardSummary.
 */
#include "features/dashboard/data/DashboardRepository.h"

#include "core/json/JsonReader.h"
#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

DashboardRepository::DashboardRepository(std::shared_ptr<ApiClient> apiClient)
    : m_api(std::move(apiClient)) {}

DashboardRepository::~DashboardRepository() = default;

QCoro::Task<DashboardSummary> DashboardRepository::fetchSummary() {
    const QJsonValue data = co_await m_api->getJson(u"dashboard/summary"_s);
    // QJsonValue::toObject() would turn null or an array into an empty object, so the wrong shape
    // has to be caught before parsing.
    if (!data.isObject())
        throw JsonReadError(u"data"_s, u"an object"_s);
    co_return DashboardSummary::fromJson(data.toObject());
}

const Provider<DashboardRepository>
    dashboardRepositoryProvider("dashboardRepositoryProvider", [](Container& c) {
        return std::make_shared<DashboardRepository>(c.read(apiClientProvider));
    });
