/*
 * Builds a complete signed-in client for tests that need a running service. The Client constructor
 * takes the harness port into the configuration, replaces the configuration, preferences, token
 * storage and session controller in a fresh container, then runs the phone login to its end. Tests
 * then take the repository from that container, or ask for a page context that ties container,
 * navigator and location together. The screenshot helpers settle the layout and write PNG files
 * into one folder per area.
 */
#pragma once

// A signed-in client against the in-process stand-in: the container the router would hand a page, with the
// session controller signed in by phone, and a navigator that records where pages send the user. Pages are
// built through their own factories, so the wiring the client uses is what the tests exercise.

#include "core/config/AppConfig.h"
#include "core/di/Container.h"
#include "core/di/StartupProviders.h"
#include "core/network/NetworkProviders.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/auth/application/AppSessionController.h"
#include "features/studio/data/StudioProviders.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "shared/navigation/Navigator.h"
#include "shared/navigation/PageRegistry.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace standin {

// Sets the new location before emitting, so a slot that calls location() already sees where it was
// sent.
class RecordingNavigator : public Navigator {
public:
    QString current;
    QStringList visited;
    QString location() const override { return current; }
    void go(const QString& location) override {
        visited.append(location);
        current = location;
        Q_EMIT locationChanged(location);
    }
};

// The harness is the first member: it is constructed before the constructor body asks for its
// port, and destroyed after everything that talks to it.
struct Client {
    vornalux::service::test::ServiceHarness service;
    QTemporaryDir dir;
    std::unique_ptr<Container> container = std::make_unique<Container>();
    std::shared_ptr<AppSessionController> controller;
    RecordingNavigator navigator;

    explicit Client(vornalux::service::test::HarnessOptions options = {})
        : service(std::move(options)) {
        AppConfig config = AppConfig::fromEnvironmentName(QStringLiteral("testing"));
        config.apiBaseUrl = QStringLiteral("http://127.0.0.1:%1/api/").arg(service.port());
        auto preferences = std::make_shared<AppPreferences>(dir.filePath(QStringLiteral("prefs.ini")));
        auto storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        container->overrideWithValue(appConfigProvider, std::make_shared<AppConfig>(config));
        container->overrideWithValue(appPreferencesProvider, preferences);
        container->overrideWithValue(secureTokenStorageProvider, storage);
        // Built only after the overrides above, because it is given the container; it can be
        // registered itself only once it exists.
        controller = std::make_shared<AppSessionController>(
            *container, preferences, container->read(sessionInvalidationNotifierProvider),
            QStringLiteral("0.3.2"));
        container->overrideWithValue(sessionControllerProvider, controller);
        awaitTask(controller->initialize());
        controller->setPrivacyPolicyAccepted(true);
        const QString phone = QStringLiteral("13800138000");
        awaitTask(controller->sendPhoneCode(phone));
        awaitTask(controller->verifyPhoneCode(phone, QString::fromLatin1(vornalux::service::test::kSmsCode)));
    }

    bool signedIn() const { return controller->state() == SessionState::signedIn; }
    std::shared_ptr<StudioRepository> studio() { return container->read(studioRepositoryProvider); }
    // Gives an empty string while no account session exists.
    QString accountId() const {
        return controller->accountSession() ? controller->accountSession()->account.id : QString();
    }
    // Sets the location directly instead of through go(), so the starting page never shows up in
    // visited and no signal is sent.
    PageContext context(const QString& location) {
        navigator.current = location;
        return PageContext{*container, navigator, location, Navigator::productIdOf(location)};
    }
};

inline QString outputPath(const QString& area, const QString& name) {
    // Without the environment variable the pictures land in the system's temporary folder.
    const QString folder = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u'/' + area;
    QDir().mkpath(folder);
    return folder + u'/' + name + QStringLiteral(".png");
}

// Layouts settle through posted events; a grab without them shows the previous arrangement.
inline void shot(QWidget& widget, const QString& area, const QString& name) {
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    widget.grab().save(outputPath(area, name));
}

} // namespace standin
