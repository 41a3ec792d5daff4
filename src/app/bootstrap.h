#pragma once

#include "core/di/Container.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>

struct AppConfig;
class AppPreferences;
class KeyStore;
class QMainWindow;
class VornaluxApp;

// What start-up builds that lives for the whole run. The container holds the start-up objects as
// overrides; the window and the root view are owned here.
struct AppRuntime {
    AppRuntime();
    ~AppRuntime();

    Container container;
    std::unique_ptr<QMainWindow> window;
    QPointer<VornaluxApp> root;
    // True once the whole start-up sequence has run.
    bool started = false;
};

// Seams for tests and tools; production leaves them empty.
struct BootstrapOptions {
    std::function<std::shared_ptr<AppPreferences>()> makePreferences;
    std::function<std::shared_ptr<KeyStore>()> makeKeyStore;
    // The build's configuration, changed before anything reads it (tests keep the update check at home).
    std::function<void(AppConfig&)> adjustConfig;
    // Called with the root view once the user interface has started.
    std::function<void(AppRuntime&)> onStarted;
};

// Runs the start-up sequence inside the guarded zone. Returns as soon as the zone is entered; the
// sequence continues on the event loop, and an error stops it at the failing step (logged, never shown).
std::shared_ptr<AppRuntime> bootstrap(BootstrapOptions options = {});
