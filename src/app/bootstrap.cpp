/*
 * Runs start-up as one detached coroutine: bootstrap() creates the AppRuntime, hands it to
 * startUp() and returns it at once, so the caller may hold a runtime whose window is still null.
 * startUp() builds services in order of need, since preferences feed both the token storage and
 * the window service, and the saved size must be known before the window is set up. The results
 * reach the rest of the program as container overrides, set just before the root view reads from
 * that container.
 */
#include "app/bootstrap.h"

#include "app/DesktopIntegration.h"
#include "app/VornaluxApp.h"
#include "app/window/WindowInitializer.h"
#include "app/window/WindowService.h"
#include "core/async/FirstFrame.h"
#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/logging/AppLogger.h"
#include "core/logging/GuardedZone.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/LocalDatabase.h"
#include "core/storage/QtKeychainStore.h"
#include "core/storage/SecureTokenStorage.h"

#include <QApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>

// Defined here, where QMainWindow is complete; the header only forward-declares it, and the
// unique_ptr member needs the full type to delete it.
AppRuntime::AppRuntime() = default;

AppRuntime::~AppRuntime() {
    // The root view reads from the container; it goes first.
    window.reset();
}

namespace {

// Keychain writes run in the background; a session saved just before the window closed must still reach
// the keychain, so quitting waits for them, briefly.
void flushTokensOnQuit(const std::shared_ptr<SecureTokenStorage>& storage) {
    // The weak pointer keeps this connection from extending the storage's life; if it is already
    // gone there is nothing to wait for.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [weak = std::weak_ptr(storage)] {
        const auto storage = weak.lock();
        if (!storage)
            return;
        auto loop = std::make_shared<QEventLoop>();
        auto finished = std::make_shared<bool>(false);
        // The lambda takes its objects as parameters, not captures: the closure is a temporary
        // that dies after this statement, while parameters are copied into the coroutine frame and
        // survive a suspension.
        GuardedZone::runDetached([](std::shared_ptr<SecureTokenStorage> storage,
                                    std::shared_ptr<QEventLoop> loop,
                                    std::shared_ptr<bool> finished) -> QCoro::Task<void> {
            co_await storage->flush();
            *finished = true;
            loop->quit();
        }(storage, loop, finished));
        // A flush that completes without suspending has already called quit(), which does nothing
        // to a loop not yet running. Entering the loop then would hold up the exit for the full
        // three seconds.
        if (*finished)
            return;
        // Caps the wait at 3000 ms. The coroutine shares ownership of the loop, so a flush that
        // ends later still calls quit() on a live object.
        QTimer::singleShot(3000, loop.get(), &QEventLoop::quit);
        loop->exec();
    });
}

QCoro::Task<void> startUp(std::shared_ptr<AppRuntime> runtime, BootstrapOptions options) {
    // 1. The toolkit: platform services (preferences, keychain, window manager) need the application object.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        throw std::logic_error("The user-interface toolkit is not initialised.");
    DesktopIntegration::apply(*app);

    // 2.
    auto config = std::make_shared<AppConfig>(AppConfig::fromEnvironment());
    // Runs before the configuration is logged or published, so later readers see the adjusted
    // values.
    if (options.adjustConfig)
        options.adjustConfig(*config);

    // 3.
    std::shared_ptr<AppPreferences> preferences =
        options.makePreferences ? options.makePreferences() : std::make_shared<AppPreferences>();

    // 4.
    std::shared_ptr<KeyStore> keyStore =
        options.makeKeyStore ? options.makeKeyStore()
                             // VORNALUX_PROFILE keeps a demo's sessions (scripts/run) out of the seller's own
                             // keychain entries.
                             : std::make_shared<QtKeychainStore>(
                                   QtKeychainStore::serviceNameFor(qEnvironmentVariable("VORNALUX_PROFILE")));
    auto tokenStorage = std::make_shared<SecureTokenStorage>(std::move(keyStore), preferences);
    flushTokensOnQuit(tokenStorage);

    // 5.
    auto windowService = std::make_shared<WindowService>(preferences);

    // 6.
    AppLogger::instance().info(QStringLiteral("Bootstrapping Vornalux Studio: ") +
                               appEnvironmentName(config->environment));

    // 7.
    const auto savedSize = co_await windowService->getSavedSize();
    runtime->window = std::make_unique<QMainWindow>();
    co_await WindowInitializer::ensureInitialized(runtime->window.get(), savedSize);

    // 8.
    auto database = std::make_shared<LocalDatabase>();
    database->open();

    // 9.
    co_await windowService->initialize(runtime->window.get());

    // 10.
    Container& c = runtime->container;
    // These overrides must precede the VornaluxApp below, whose constructor already reads
    // providers from the container.
    c.overrideWithValue(appConfigProvider, config);
    c.overrideWithValue(appPreferencesProvider, preferences);
    c.overrideWithValue(secureTokenStorageProvider, tokenStorage);
    c.overrideWithValue(localDatabaseProvider, database);
    c.overrideWithValue(windowServiceProvider, windowService);
    // What the first screen does not need starts once it has been painted.
    FirstFrame::expect(runtime->window.get());
    auto* root = new VornaluxApp(c, runtime->window.get());
    runtime->window->setCentralWidget(root);
    // The window owns the root view; this QPointer turns null when the window is destroyed.
    runtime->root = root;
    runtime->started = true;
    if (options.onStarted)
        options.onStarted(*runtime);
}

} // namespace

std::shared_ptr<AppRuntime> bootstrap(BootstrapOptions options) {
    auto runtime = std::make_shared<AppRuntime>();
    GuardedZone::runDetached(startUp(runtime, std::move(options)));
    return runtime;
}
