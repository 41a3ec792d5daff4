/*
 * Defines the providers whose own factory only throws NotOverriddenError, so each needs an
 * override in the container before its first read. The second text is the object name shown in
 * that error.
 */
#include "core/di/StartupProviders.h"

const Provider<AppConfig> appConfigProvider = makeStartupProvider<AppConfig>("appConfigProvider", "AppConfig");
const Provider<AppPreferences> appPreferencesProvider =
    makeStartupProvider<AppPreferences>("appPreferencesProvider", "AppPreferences");
const Provider<SecureTokenStorage> secureTokenStorageProvider =
    makeStartupProvider<SecureTokenStorage>("secureTokenStorageProvider", "SecureTokenStorage");
const Provider<LocalDatabase> localDatabaseProvider =
    makeStartupProvider<LocalDatabase>("localDatabaseProvider", "LocalDatabase");
const Provider<WindowService> windowServiceProvider =
    makeStartupProvider<WindowService>("windowServiceProvider", "WindowService");
