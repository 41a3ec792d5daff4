/*
 * Defines how the session notifier, the reachability tracker and the API client are built. The
 * client's factory reads its collaborators from the container, while the other two need nothing
 * from it.
 */
#include "core/network/NetworkProviders.h"

#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/network/ApiClient.h"
#include "core/network/ServiceReachability.h"
#include "core/network/SessionInvalidationNotifier.h"

const Provider<SessionInvalidationNotifier>
    sessionInvalidationNotifierProvider("sessionInvalidationNotifierProvider", [](Container&) {
        return std::make_shared<SessionInvalidationNotifier>();
    });

const Provider<ServiceReachability>
    serviceReachabilityProvider("serviceReachabilityProvider",
                                [](Container&) { return std::make_shared<ServiceReachability>(); });

const Provider<ApiClient> apiClientProvider("apiClientProvider", [](Container& container) {
    auto client = std::make_shared<ApiClient>(
        *container.read(appConfigProvider), container.read(appPreferencesProvider),
        container.read(secureTokenStorageProvider), container.read(sessionInvalidationNotifierProvider));
    // Reachability is no constructor argument, so it is attached here, before the client is handed
    // out and can send a request.
    client->setReachability(container.read(serviceReachabilityProvider));
    return client;
});
