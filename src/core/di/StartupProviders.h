#pragma once

#include "core/di/Container.h"

struct AppConfig;
class AppPreferences;
class SecureTokenStorage;
class LocalDatabase;
class WindowService;

// Objects that only bootstrap can build; reading one without its override fails.
extern const Provider<AppConfig> appConfigProvider;
extern const Provider<AppPreferences> appPreferencesProvider;
extern const Provider<SecureTokenStorage> secureTokenStorageProvider;
extern const Provider<LocalDatabase> localDatabaseProvider;
extern const Provider<WindowService> windowServiceProvider;
