/*
 * Defines how the container makes the studio repository: the factory reads the API client and
 * hands it over.
 */
#include "features/studio/data/StudioProviders.h"

#include "core/network/ApiClient.h"
#include "core/network/NetworkProviders.h"
#include "features/studio/data/StudioRepository.h"

const Provider<StudioRepository>
    studioRepositoryProvider("studioRepositoryProvider", [](Container& container) {
        return std::make_shared<StudioRepository>(container.read(apiClientProvider));
    });
