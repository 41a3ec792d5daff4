#pragma once

// A client signed in against the in-process stand-in, built the way the running client builds itself: the
// start-up objects in a container over a memory keychain and a private preferences file, the session
// controller signed in by phone and SMS code, and the repositories read from the same container. Pages can
// be built through their own factories (`context`), or by hand from the repositories and a credit access.
// Tests that use it link vornalux_features and vornalux_service_lib.

#include "core/config/AppConfig.h"
#include "core/di/Container.h"
#include "core/di/StartupProviders.h"
#include "core/network/ApiClient.h"
#include "core/network/CreditAccess.h"
#include "core/network/NetworkProviders.h"
#include "core/session/SessionView.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/auth/application/AppSessionController.h"
#include "features/auth/data/AccountRepository.h"
#include "features/dashboard/data/DashboardRepository.h"
#include "features/studio/data/StudioProviders.h"
#include "features/studio/data/StudioRepository.h"
#include "service/ServiceHarness.h"
#include "shared/navigation/Navigator.h"
#include "shared/navigation/PageRegistry.h"
#include "support/AwaitTask.h"

#include <QCoroTask>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace support {

// Records where pages send the user instead of going there.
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

class SignedInClient {
public:
    static inline const QString kPhone = QStringLiteral("13800138000");

    // The stand-in must send its fixed code (the options' default).
    explicit SignedInClient(vornalux::service::test::HarnessOptions options = {})
        : service(std::move(options)) {
        AppConfig config = AppConfig::fromEnvironmentName(QStringLiteral("testing"));
        config.apiBaseUrl = QStringLiteral("http://127.0.0.1:%1/api/").arg(service.port());
        preferences = std::make_shared<AppPreferences>(dir.filePath(QStringLiteral("preferences.ini")));
        storage = std::make_shared<SecureTokenStorage>(std::make_shared<MemoryKeyStore>(), preferences);
        container->overrideWithValue(appConfigProvider, std::make_shared<AppConfig>(config));
        container->overrideWithValue(appPreferencesProvider, preferences);
        container->overrideWithValue(secureTokenStorageProvider, storage);
        controller = std::make_shared<AppSessionController>(
            *container, preferences, container->read(sessionInvalidationNotifierProvider), config.appVersion);
        container->overrideWithValue(sessionControllerProvider, controller);
        awaitTask(controller->initialize());
        controller->setPrivacyPolicyAccepted(true);
        awaitTask(controller->sendPhoneCode(kPhone));
        awaitTask(
            controller->verifyPhoneCode(kPhone, QString::fromLatin1(vornalux::service::test::kSmsCode)));
        if (!signedIn())
            qWarning("the stand-in did not sign the test client in: %s",
                     qPrintable(controller->message().value_or(controller->statusText())));
    }

    bool signedIn() const { return controller->state() == SessionState::signedIn; }
    QString accountId() const {
        return controller->accountSession() ? controller->accountSession()->account.id : QString();
    }
    // The device session's token: the stand-in keeps the account's balance under it (`service.remaining`).
    QString license() const {
        return controller->deviceSession() ? controller->deviceSession()->licenseToken : QString();
    }

    std::shared_ptr<ApiClient> api() { return container->read(apiClientProvider); }
    std::shared_ptr<StudioRepository> studio() { return container->read(studioRepositoryProvider); }
    std::shared_ptr<AccountRepository> account() { return container->read(accountRepositoryProvider); }
    std::shared_ptr<DashboardRepository> dashboard() { return container->read(dashboardRepositoryProvider); }

    // The client's own: the balance the session controller holds, and its reload.
    CreditAccess sessionCredit() { return sessionCreditAccess(*container); }
    // For a page tested apart from the session: the balance as the stand-in holds it at each read, and a
    // reload that only counts itself in `refreshes`.
    CreditAccess serviceCredit() {
        return {.remaining = [this, token = license()] { return service.remaining(token); },
                .refresh = [this]() -> QCoro::Task<void> {
                    ++refreshes;
                    co_return;
                }};
    }

    // What the router hands a page opened at `location`.
    PageContext context(const QString& location) {
        navigator.current = location;
        return PageContext{*container, navigator, location, Navigator::productIdOf(location)};
    }

    vornalux::service::test::ServiceHarness service;
    QTemporaryDir dir;
    std::shared_ptr<AppPreferences> preferences;
    std::shared_ptr<SecureTokenStorage> storage;
    std::unique_ptr<Container> container = std::make_unique<Container>();
    std::shared_ptr<AppSessionController> controller;
    RecordingNavigator navigator;
    int refreshes = 0;
};

} // namespace support
