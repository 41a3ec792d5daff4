/*
 * Launches the service as a child process, reads its address from its output and drives session
 * controllers against it. Each client gets its own container, so one client's session can reach
 * the next only through the preferences and key store they share, or through the service. The
 * process is started once before the tests and stopped after them.
 */
#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/network/NetworkProviders.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "features/auth/application/AppSessionController.h"
#include "support/AwaitTask.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The whole account flow against the real stand-in service: sign in, restart, sign out. Skipped when the
// service binary is not built.
class StandInSessionTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // One process serves the whole test class; m_baseUrl stays empty until initTestCase() has seen
    // its ready line.
    QProcess m_service;
    QString m_baseUrl;

    // The container is declared first so that it is destroyed last, after the client has let go of
    // the controller constructed with it.
    struct Client {
        std::unique_ptr<Container> container = std::make_unique<Container>();
        std::shared_ptr<AppSessionController> controller;
    };

    // Returns once initialize() has finished, so callers can check the state at once. The
    // container lives on the heap, so its address stays the same when the Client is moved.
    Client startClient(const std::shared_ptr<AppPreferences>& preferences,
                       const std::shared_ptr<SecureTokenStorage>& storage) {
        Client client;
        AppConfig config = AppConfig::fromEnvironmentName(u"production"_s);
        config.apiBaseUrl = m_baseUrl;
        client.container->overrideWithValue(appConfigProvider, std::make_shared<AppConfig>(config));
        client.container->overrideWithValue(appPreferencesProvider, preferences);
        client.container->overrideWithValue(secureTokenStorageProvider, storage);
        client.controller = std::make_shared<AppSessionController>(
            *client.container, preferences, client.container->read(sessionInvalidationNotifierProvider),
            u"0.3.2"_s);
        awaitTask(client.controller->initialize());
        return client;
    }

private Q_SLOTS:
    void initTestCase() {
        const QString binary = qEnvironmentVariable("VORNALUX_SERVICE_BIN");
        if (binary.isEmpty())
            QSKIP("VORNALUX_SERVICE_BIN is not set (the stand-in service is not built)");
        // Merging the channels lets the ready line be found whether the service prints it to
        // standard output or to standard error.
        m_service.setProcessChannelMode(QProcess::MergedChannels);
        // The port in use is taken from the ready line, not from these arguments. The code given
        // here must match the one the test later enters as correct.
        m_service.start(binary, {u"--port"_s, u"0"_s, u"--data-dir"_s, m_dir.filePath(u"service"_s),
                                 u"--sms-code"_s, u"123456"_s, u"--render-delay-ms"_s, u"0"_s});
        QVERIFY(m_service.waitForStarted());
        static const QRegularExpression ready(u"ready on (http://\\S+/api)"_s);
        QString output;
        // The comma expression runs on each retry: it appends new output, then matches against all
        // of it, so a ready line split over two reads is still found. The wait ends after ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += QString::fromUtf8(m_service.readAll()), ready.match(output).hasMatch()), 10000);
        m_baseUrl = ready.match(output).captured(1) + u"/"_s;
    }

    // A process that never started or has already exited is left alone; otherwise it is asked to
    // stop and given up to five seconds.
    void cleanupTestCase() {
        if (m_service.state() != QProcess::NotRunning) {
            m_service.terminate();
            m_service.waitForFinished(5000);
        }
    }

    // Three clients stand for three launches over one key store. Each launch gets a new
    // SecureTokenStorage, so nothing held in an earlier storage object can pass for a restored
    // session.
    void signInRestartSignOut() {
        auto preferences = std::make_shared<AppPreferences>(m_dir.filePath(u"prefs.ini"_s));
        auto keys = std::make_shared<MemoryKeyStore>();
        auto storage = std::make_shared<SecureTokenStorage>(keys, preferences);

        Client first = startClient(preferences, storage);
        QCOMPARE(first.controller->state(), SessionState::accountRequired);
        QCOMPARE(first.controller->serviceStatus(), ServiceStatus::connected);
        QVERIFY(awaitTask(first.controller->sendPhoneCode(u"13800138000"_s)));
        // A wrong code has to fail and leave a message for the user, without blocking the correct
        // code that follows.
        QVERIFY(!awaitTask(first.controller->verifyPhoneCode(u"13800138000"_s, u"000000"_s)));
        QVERIFY(!first.controller->message().value_or(QString()).isEmpty());
        QVERIFY(awaitTask(first.controller->verifyPhoneCode(u"13800138000"_s, u"123456"_s)));
        QCOMPARE(first.controller->state(), SessionState::signedIn);
        QVERIFY(first.controller->quotaOverview().remaining > 0);
        awaitTask(first.controller->refreshQuotaState());
        QVERIFY(first.controller->quotaOverview().total > 0);
        first.controller->rememberLastRoute(u"/product-copy?productId=p-1"_s);

        // A restart restores the account session and lands where the user was.
        Client second = startClient(preferences, std::make_shared<SecureTokenStorage>(keys, preferences));
        QCOMPARE(second.controller->state(), SessionState::signedIn);
        QVERIFY(!second.controller->shouldShowLaunchScreen());
        QCOMPARE(second.controller->preferredHomeRoute(), u"/product-copy?productId=p-1"_s);

        awaitTask(second.controller->logoutAccount());
        QCOMPARE(second.controller->state(), SessionState::accountRequired);
        // A third launch shows that signing out also cleared what was stored, not just the state
        // held by the second controller.
        Client third = startClient(preferences, std::make_shared<SecureTokenStorage>(keys, preferences));
        QCOMPARE(third.controller->state(), SessionState::accountRequired);
    }
};

// The test uses no widgets, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(StandInSessionTest)
#include "StandInSessionTest.moc"
