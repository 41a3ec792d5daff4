#pragma once

#include "core/di/Container.h"

class StudioRepository;

// Built from apiClientProvider: a fresh API client (after a retried start-up) gives a fresh repository.
extern const Provider<StudioRepository> studioRepositoryProvider;
