#pragma once

#include "core/di/Container.h"

class ApiClient;
class SessionInvalidationNotifier;

extern const Provider<SessionInvalidationNotifier> sessionInvalidationNotifierProvider;
// Built from the configuration, the preferences, the token storage and the invalidation notifier.
extern const Provider<ApiClient> apiClientProvider;
