/*
 * Scripts HTTP answers on a local server and wires a container, preferences, key store and token
 * storage to it, so that a test can drive a session controller against known replies. Construction
 * stages the routes, builds the storage, fills the container and then starts collecting log lines.
 * A restart replaces the container and the storage but keeps the key store and preferences, which
 * is how a saved session reaches the next controller.
 */
#pragma once

// A real session controller over a real API client, talking over loopback to a scriptable server whose
// default script is a healthy service that signs anyone in with code 123456.

#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/logging/AppLogger.h"
#include "core/network/NetworkProviders.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/auth/application/AppSessionController.h"
#include "support/AwaitTask.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace harness {

using Response = TestHttpServer::Response;

// Only the access token can be varied. A test that passes its own token is outside the reach of
// leakedSecret(), which searches for the default values.
inline QJsonObject accountSessionJson(const QString& access = QStringLiteral("acc-token-1")) {
    return QJsonObject{{QStringLiteral("access_token"), access},
                       {QStringLiteral("refresh_token"), QStringLiteral("ref-token-1")},
                       {QStringLiteral("access_expires_at"), QStringLiteral("2030-01-01T00:00:00Z")},
                       {QStringLiteral("refresh_expires_at"), QStringLiteral("2030-02-01T00:00:00Z")},
                       {QStringLiteral("account"),
                        QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")},
                                    {QStringLiteral("phone_masked"), QStringLiteral("138****8000")}}}};
}

// The used amount is derived from the total of 300, so the three figures agree: the default of 120
// remaining gives 180 used. A value above 300 would make it negative.
inline QJsonObject deviceSessionJson(const QString& token = QStringLiteral("lic-token-1"),
                                     qint64 remaining = 120) {
    return QJsonObject{
        {QStringLiteral("license_token"), token},
        {QStringLiteral("expires_at"), QStringLiteral("2030-01-01T00:00:00Z")},
        {QStringLiteral("quota_balances"),
         QJsonArray{QJsonObject{{QStringLiteral("quota_type"), QStringLiteral("Q_COIN")},
                                {QStringLiteral("total"), 300},
                                {QStringLiteral("used"), 300 - remaining},
                                {QStringLiteral("remaining"), remaining}}}},
        {QStringLiteral("public_engine_info"),
         QJsonObject{{QStringLiteral("workflow_engine_name"), QStringLiteral("Quenvo 流程引擎")}}},
        {QStringLiteral("device"),
         QJsonObject{{QStringLiteral("device_name"), QStringLiteral("studio-mac")}}}};
}

// Every secret the default script hands out; none may ever reach a log line or a screen.
inline QStringList secrets() {
    // Repeats the default tokens of the two JSON builders by value; changing a default there
    // without changing it here makes leakedSecret() search for a string that is no longer handed
    // out.
    return {QStringLiteral("acc-token-1"), QStringLiteral("ref-token-1"), QStringLiteral("lic-token-1")};
}

// The account routes answer with bare JSON, while health and license answers are wrapped by
// envelope(). The handlers keep no state, so a code can be verified without having been requested.
inline void stageHealthyService(TestHttpServer& server) {
    server.on("GET", "/api/health", [](const auto&) {
        return TestHttpServer::envelope(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
    });
    server.on("POST", "/api/account/auth/phone/start", [](const auto&) {
        return TestHttpServer::json(200, QJsonObject{{QStringLiteral("sent"), true}});
    });
    // Only the code is checked, not the phone number. A body that is not a JSON object parses to
    // an empty one, so its code reads as empty and gets the 400 answer.
    server.on("POST", "/api/account/auth/phone/verify", [](const TestHttpServer::Request& request) {
        const auto body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QStringLiteral("code")).toString() != QStringLiteral("123456"))
            return TestHttpServer::failure(400, QStringLiteral("INVALID_CODE"), QStringLiteral("验证码错误"));
        return TestHttpServer::json(200, accountSessionJson());
    });
    server.on("POST", "/api/account/auth/refresh",
              [](const auto&) { return TestHttpServer::json(200, accountSessionJson()); });
    server.on("POST", "/api/account/auth/logout", [](const auto&) {
        return TestHttpServer::json(200, QJsonObject{{QStringLiteral("ok"), true}});
    });
    server.on("POST", "/api/license/account/session",
              [](const auto&) { return TestHttpServer::envelope(deviceSessionJson()); });
    // Reports 91 remaining where the device session reports 120, so a test can tell a refreshed
    // quota from the one received at sign-in.
    server.on("GET", "/api/license/quota", [](const auto&) {
        return TestHttpServer::envelope(
            QJsonArray{QJsonObject{{QStringLiteral("quota_type"), QStringLiteral("Q_COIN")},
                                   {QStringLiteral("total"), 300},
                                   {QStringLiteral("remaining"), 91}}});
    });
}

// Start-up objects in a container, as bootstrap installs them, over a memory keychain and a private
// preferences file. Log lines are collected so tests can check that no secret is ever written.
struct Harness {
    // Members are destroyed in reverse order, so the server and the directory outlast the storage
    // and preferences built on them.
    TestHttpServer server;
    QTemporaryDir dir;
    std::shared_ptr<AppPreferences> preferences;
    std::shared_ptr<MemoryKeyStore> keys = std::make_shared<MemoryKeyStore>();
    std::shared_ptr<SecureTokenStorage> storage;
    std::unique_ptr<Container> container = std::make_unique<Container>();
    QStringList logLines;
    AppLogger::Sink previousSink;

    // The order matters: the storage needs the preferences, and installStartupObjects() hands out
    // both. The sink comes last, so lines logged during this setup are not collected.
    Harness() {
        stageHealthyService(server);
        preferences = std::make_shared<AppPreferences>(dir.filePath(QStringLiteral("prefs.ini")));
        storage = std::make_shared<SecureTokenStorage>(keys, preferences);
        installStartupObjects();
        previousSink = AppLogger::instance().setSink(
            [this](AppLogger::Level, const QString& line) { logLines.append(line); });
    }

    // A fresh container over the same keychain and preferences: what a restart of the client sees.
    void restart() {
        // Assigning destroys the old container, the one that earlier controllers were constructed
        // with. The collected log lines carry over.
        container = std::make_unique<Container>();
        storage = std::make_shared<SecureTokenStorage>(keys, preferences);
        installStartupObjects();
    }

    // Installs whatever the members hold at the time, so the constructor and restart() assign the
    // storage before calling it. The development config keeps its other settings and only has its
    // base URL pointed at the local server.
    void installStartupObjects() {
        AppConfig config = AppConfig::fromEnvironmentName(QStringLiteral("development"));
        config.apiBaseUrl = server.baseUrl();
        container->overrideWithValue(appConfigProvider, std::make_shared<AppConfig>(config));
        container->overrideWithValue(appPreferencesProvider, preferences);
        container->overrideWithValue(secureTokenStorageProvider, storage);
    }
    // The sink captures this object, so the earlier one must be put back before logLines is
    // destroyed. Releasing the container first still lets its last log lines be collected.
    ~Harness() {
        container.reset();
        AppLogger::instance().setSink(previousSink);
    }

    // A controller of its own, started by the test rather than by the provider.
    std::shared_ptr<AppSessionController> makeController() {
        // Each call gives a new controller on the current container. It has not been initialized
        // yet; signIn() does that, or the test itself.
        return std::make_shared<AppSessionController>(*container, preferences,
                                                      container->read(sessionInvalidationNotifierProvider),
                                                      QStringLiteral("0.3.2"));
    }

    // Puts a session straight into storage without using the sign-in routes, for tests that begin
    // with an account already saved.
    void storeAccountSession() {
        awaitTask(storage->saveAccountSession(UnifiedAccountSession::fromJson(accountSessionJson())));
    }

    // Matches the whole path exactly and ignores the HTTP method.
    int requestCount(const QString& path) const {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    // Signs in through the form's path: code requested, then verified.
    void signIn(AppSessionController& controller) {
        // The results of the three steps are dropped, so a failed step shows only in the
        // controller's state afterwards.
        awaitTask(controller.initialize());
        awaitTask(controller.sendPhoneCode(QStringLiteral("13800138000")));
        awaitTask(controller.verifyPhoneCode(QStringLiteral("13800138000"), QStringLiteral("123456")));
    }

    // Returns the first whole line that contains a token, so a failing check can print it, or a
    // null string when no line does.
    QString leakedSecret() const {
        for (const auto& line : logLines) {
            for (const auto& secret : secrets()) {
                if (line.contains(secret))
                    return line;
            }
        }
        return {};
    }
};

inline QString screenshotPath(const QString& name) {
    const QString root = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(root + QStringLiteral("/auth"));
    return root + QStringLiteral("/auth/") + name + QStringLiteral(".png");
}

} // namespace harness
