/*
 * Fetches the service's health answer through the API client and converts it to a HealthStatus.
 */
#include "features/auth/data/ServiceHealthRepository.h"

#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

ServiceHealthRepository::ServiceHealthRepository(std::shared_ptr<ApiClient> apiClient)
    : m_api(std::move(apiClient)) {}

ServiceHealthRepository::~ServiceHealthRepository() = default;

QCoro::Task<HealthStatus> ServiceHealthRepository::fetchHealth() {
    const QJsonValue data = co_await m_api->getJson(u"health"_s);
    // An answer that is not a JSON object, such as null or an array, is read like an empty object,
    // where all keys count as missing.
    co_return HealthStatus::fromJson(data.isObject() ? data.toObject() : QJsonObject());
}

const Provider<ServiceHealthRepository>
    serviceHealthRepositoryProvider("serviceHealthRepositoryProvider", [](Container& c) {
        return std::make_shared<ServiceHealthRepository>(c.read(apiClientProvider));
    });
