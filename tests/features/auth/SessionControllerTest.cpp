/*
 * Drives a real session controller against a scripted local HTTP server and checks what the user
 * would see, what was sent and what ended up in storage. Each test builds its own harness, so
 * nothing carries over between tests. Routes are scripted first, then a controller is made and its
 * coroutines are awaited; a route the test leaves alone is answered by the harness's defaults.
 * Handlers replaced after signing in affect later requests, which is how failures and new balances
 * are brought in midway. Outcomes are read twice where it matters, from the controller's memory
 * and from storage, because the two can drift apart.
 */
#include "core/network/ApiException.h"
#include "core/session/SessionView.h"
#include "features/auth/SessionHarness.h"
#include "features/auth/data/AccountRepository.h"

#include <QSignalSpy>
#include <QTest>

using namespace harness;
using namespace Qt::StringLiterals;

// Qt Test can hold a custom type in a data column once it is known to the meta type system. These
// declarations have to stand at global scope, ahead of the test class whose addColumn and QFETCH
// calls use the types.
Q_DECLARE_METATYPE(TestHttpServer::Response)
Q_DECLARE_METATYPE(SessionState)
Q_DECLARE_METATYPE(ServiceStatus)

class SessionControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first four columns are the inputs of a start, the other six its expected outcome. Every
    // row streams its values in exactly this column order, so a new column needs a value in each
    // row.
    void startUp_data() {
        QTest::addColumn<Response>("health");
        QTest::addColumn<bool>("storedAccount");
        QTest::addColumn<Response>("refresh");
        QTest::addColumn<Response>("device");
        QTest::addColumn<SessionState>("state");
        QTest::addColumn<ServiceStatus>("service");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("deviceStoredAfter");
        QTest::addColumn<bool>("accountStoredAfter");

        // The good answers are shared, and each row other than "restored" departs from it in a
        // single input. A differing outcome can therefore be put down to that one input.
        const Response healthy = TestHttpServer::envelope(QJsonObject{{u"status"_s, u"ok"_s}});
        const Response refreshed = TestHttpServer::json(200, accountSessionJson());
        const Response device = TestHttpServer::envelope(deviceSessionJson());
        const Response down = TestHttpServer::failure(503, u"MAINTENANCE"_s, u"服务维护中"_s);

        // The refresh and device answers would succeed here, so the failed health check alone
        // decides the outcome. The state is signedOut rather than accountRequired, and both stored
        // sessions survive because nothing showed them to be invalid.
        QTest::newRow("service unreachable")
            << down << true << refreshed << device << SessionState::signedOut << ServiceStatus::failed
            << u"服务端连接失败"_s << QString() << true << true;
        // Without an account there is nothing to refresh, so the start asks for a phone number
        // with no message. The device session saved beforehand stays where it is.
        QTest::newRow("no stored account")
            << healthy << false << refreshed << device << SessionState::accountRequired
            << ServiceStatus::connected << u"手机号登录"_s << QString() << true << false;
        QTest::newRow("restored") << healthy << true << refreshed << device << SessionState::signedIn
                                  << ServiceStatus::connected << u"账户已连接"_s << QString() << true << true;
        // The service's own text becomes the message, while the status text goes back to the
        // sign-in title. The service itself still counts as connected, since its health check
        // passed.
        QTest::newRow("refresh refused")
            << healthy << true << TestHttpServer::failure(401, u"REFRESH_EXPIRED"_s, u"账户登录已过期"_s)
            << device << SessionState::accountRequired << ServiceStatus::connected << u"手机号登录"_s
            << u"账户登录已过期"_s << false << true;
        QTest::newRow("device session refused")
            << healthy << true << refreshed
            << TestHttpServer::failure(403, u"DEVICE_LIMIT"_s, u"设备数量已达上限"_s)
            << SessionState::accountRequired << ServiceStatus::connected << u"手机号登录"_s
            << u"设备数量已达上限"_s << false << true;
        // This answer arrives as a success but carries no token. It has to end like a refusal, and
        // as the service sent no error text, the general failure message is expected.
        QTest::newRow("device session without token")
            << healthy << true << refreshed
            << TestHttpServer::envelope(QJsonObject{{u"expires_at"_s, u"x"_s}})
            << SessionState::accountRequired << ServiceStatus::connected << u"手机号登录"_s
            << u"请求失败，请稍后重试。"_s << false << true;
    }

    // Every start ends in a definite state with the texts the screens show; a failed restore drops the
    // device session but keeps the account session, so the next start tries again.
    void startUp() {
        // Each QFETCH looks its column up by the variable's name and type, so renaming one means
        // renaming the column too.
        QFETCH(Response, health);
        QFETCH(bool, storedAccount);
        QFETCH(Response, refresh);
        QFETCH(Response, device);
        QFETCH(SessionState, state);
        QFETCH(ServiceStatus, service);
        QFETCH(QString, statusText);
        QFETCH(QString, message);
        QFETCH(bool, deviceStoredAfter);
        QFETCH(bool, accountStoredAfter);

        Harness h;
        // The handlers keep their own copies of the row's answers. They are registered before the
        // controller starts, as its first requests go out during initialize().
        h.server.on("GET", "/api/health", [health](const auto&) { return health; });
        h.server.on("POST", "/api/account/auth/refresh", [refresh](const auto&) { return refresh; });
        h.server.on("POST", "/api/license/account/session", [device](const auto&) { return device; });
        // A device session is stored in every row, so finding none afterwards proves that the
        // start removed it. Its token differs from the one the service hands out, which lets the
        // restored row tell a new session from the leftover.
        awaitTask(h.storage->saveSession(DeviceSession::fromJson(deviceSessionJson(u"old-lic"_s))));
        if (storedAccount)
            h.storeAccountSession();

        // Before initialize() runs, the controller already has to present something sensible: the
        // connecting text on the launch screen.
        auto controller = h.makeController();
        QCOMPARE(controller->statusText(), u"正在连接服务端..."_s);
        QVERIFY(controller->shouldShowLaunchScreen());
        // The spy is attached before the start so that no change is missed. The check below asks
        // for at least two changes, leaving room for more intermediate steps.
        QSignalSpy changed(controller.get(), &AppSessionController::changed);
        awaitTask(controller->initialize());

        QCOMPARE(controller->state(), state);
        QCOMPARE(controller->serviceStatus(), service);
        QCOMPARE(controller->statusText(), statusText);
        QCOMPARE(controller->message().value_or(QString()), message);
        QVERIFY(controller->isReady());
        QVERIFY(changed.count() >= 2);
        QCOMPARE(awaitTask(h.storage->readSession()).has_value(), deviceStoredAfter);
        QCOMPARE(awaitTask(h.storage->readAccountSession()).has_value(), accountStoredAfter);
        QCOMPARE(controller->shouldShowLaunchScreen(), state != SessionState::signedIn);
        // A service failure is reported through serviceError, not through message, which that row
        // expects to be empty.
        if (service == ServiceStatus::failed)
            QCOMPARE(controller->serviceError().value_or(QString()), u"服务维护中"_s);
        else
            QVERIFY(!controller->serviceError());
        if (state == SessionState::signedIn) {
            // The parentheses around the braced value are needed: without them the preprocessor
            // would take its comma as separating macro arguments. The token must be the one from
            // the service's answer, not the one stored beforehand.
            QCOMPARE(controller->quotaOverview(), (QuotaOverview{120, 300}));
            QCOMPARE(controller->deviceSession()->licenseToken, u"lic-token-1"_s);
        }
        QCOMPARE(h.leakedSecret(), QString());
    }

    // Each refused row breaks one rule: ten digits is one too short, the second has eleven digits
    // but a wrong first one, and the last has eleven characters of which one is a letter.
    void phoneValidation_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("eleven digits with blanks") << u"  13800138000 "_s << true;
        QTest::newRow("ten digits") << u"1380013800"_s << false;
        QTest::newRow("starts with 2") << u"23800138000"_s << false;
        QTest::newRow("letters") << u"1380013800a"_s << false;
    }

    // A refused number never reaches the service; an accepted one is sent trimmed.
    void phoneValidation() {
        QFETCH(QString, phone);
        QFETCH(bool, accepted);
        Harness h;
        auto controller = h.makeController();
        awaitTask(controller->initialize());

        QCOMPARE(awaitTask(controller->sendPhoneCode(phone)), accepted);
        // Counting requests separates a refusal made locally from one made by the service: a bad
        // number must leave the count at 0.
        QCOMPARE(h.requestCount(u"/api/account/auth/phone/start"_s), accepted ? 1 : 0);
        QCOMPARE(controller->state(), SessionState::accountRequired);
        if (accepted) {
            // Reading the last request works because nothing else is sent after the code request.
            // The stored phone is checked as well, since it must be the trimmed form and not the
            // raw input.
            const auto body = QJsonDocument::fromJson(h.server.requests().last().body).object();
            QCOMPARE(body.value(u"phone_number"_s).toString(), u"13800138000"_s);
            QCOMPARE(controller->pendingPhone(), u"13800138000"_s);
            QCOMPARE(controller->statusText(), u"验证码已发送"_s);
            QVERIFY(controller->codeSent());
            QVERIFY(!controller->message());
        } else {
            QCOMPARE(controller->message().value_or(QString()), u"请输入正确的 11 位手机号。"_s);
            QVERIFY(!controller->codeSent());
        }
    }

    void resendCountdown() {
        Harness h;
        auto controller = h.makeController();
        QDateTime now = QDateTime::currentDateTime();
        // The clock reads the local variable by reference, so assigning to it moves time without
        // any waiting. It is installed before the code is sent because the countdown starts from
        // that moment.
        controller->setClock([&now] { return now; });
        awaitTask(controller->initialize());
        QCOMPARE(controller->phoneCodeResendSeconds(), 0);

        QVERIFY(awaitTask(controller->sendPhoneCode(u"13800138000"_s)));
        QCOMPARE(controller->phoneCodeResendSeconds(), 60);
        now = now.addMSecs(800); // 59.2 s left still reads 60
        QCOMPARE(controller->phoneCodeResendSeconds(), 60);
        // One full second has now passed, leaving exactly 59 s, which reads 59. Together with the
        // step before it, this pins down rounding up to whole seconds.
        now = now.addMSecs(200);
        QCOMPARE(controller->phoneCodeResendSeconds(), 59);
        now = now.addSecs(58);
        QCOMPARE(controller->phoneCodeResendSeconds(), 1);
        now = now.addSecs(1);
        QCOMPARE(controller->phoneCodeResendSeconds(), 0);
        // Thirty seconds past the deadline the count must stay at 0 and not turn into -30.
        now = now.addSecs(30);
        QCOMPARE(controller->phoneCodeResendSeconds(), 0);
    }

    // The request count tells the two kinds of refusal apart. Three and nine digits are turned
    // down locally with 0 requests, while a wrong code of six digits costs one request and shows
    // the service's text.
    void verification_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        QTest::newRow("three digits") << u"123"_s << false << u"请输入短信验证码。"_s << 0;
        QTest::newRow("nine digits") << u"123456789"_s << false << u"请输入短信验证码。"_s << 0;
        QTest::newRow("wrong code") << u"654321"_s << false << u"验证码错误"_s << 1;
        QTest::newRow("right code, blanks trimmed") << u" 123456 "_s << true << QString() << 1;
    }

    void verification() {
        QFETCH(QString, code);
        QFETCH(bool, signedIn);
        QFETCH(QString, message);
        QFETCH(int, requests);
        Harness h;
        auto controller = h.makeController();
        awaitTask(controller->initialize());
        // A code has to be requested first; this sets the pending phone and the code-sent flag
        // that the checks below expect to be cleared or kept.
        QVERIFY(awaitTask(controller->sendPhoneCode(u"13800138000"_s)));

        QCOMPARE(awaitTask(controller->verifyPhoneCode(u"13800138000"_s, code)), signedIn);
        QCOMPARE(h.requestCount(u"/api/account/auth/phone/verify"_s), requests);
        QCOMPARE(controller->message().value_or(QString()), message);
        // Success resets the whole phone form, including the resend deadline, and puts both the
        // account and the device session into storage. A session held in memory alone would be
        // lost at the next start.
        if (signedIn) {
            QCOMPARE(controller->state(), SessionState::signedIn);
            QVERIFY(!controller->codeSent());
            QCOMPARE(controller->pendingPhone(), QString());
            QVERIFY(!controller->resendAvailableAt());
            QCOMPARE(controller->statusText(), u"账户已连接"_s);
            QCOMPARE(controller->quotaOverview().remaining, 120);
            QCOMPARE(controller->accountSession()->account.phoneMasked, u"138****8000"_s);
            QVERIFY(awaitTask(h.storage->readAccountSession()).has_value());
            QVERIFY(awaitTask(h.storage->readSession()).has_value());
            QVERIFY(!controller->shouldShowLaunchScreen());
        } else {
            // After a refusal the form stays at the code step, so the user can type another code
            // without asking for a new message.
            QCOMPARE(controller->state(), SessionState::accountRequired);
            QCOMPARE(controller->pendingPhone(), u"13800138000"_s); // the form keeps the number
            QVERIFY(controller->codeSent());
        }
        QCOMPARE(h.leakedSecret(), QString());
    }

    // The service is not told, but the machine is signed out all the same.
    void signOutWithoutService() {
        Harness h;
        auto controller = h.makeController();
        h.signIn(*controller);
        QCOMPARE(controller->state(), SessionState::signedIn);
        // The connection is dropped without any HTTP answer, which is harsher than an error
        // status. The route is replaced after signing in so that only the logout meets it.
        h.server.on("POST", "/api/account/auth/logout", [](const auto&) {
            Response dropped;
            dropped.dropConnection = true;
            return dropped;
        });

        awaitTask(controller->logoutAccount());
        QCOMPARE(controller->state(), SessionState::accountRequired);
        // The failed logout request is not reported to the user. Both sessions must be gone from
        // memory and from storage, otherwise the next start would restore them.
        QVERIFY(!controller->message());
        QVERIFY(!controller->accountSession());
        QVERIFY(!controller->deviceSession());
        QVERIFY(controller->quotaOverview().isEmpty());
        QVERIFY(!awaitTask(h.storage->readSession()));
        QVERIFY(!awaitTask(h.storage->readAccountSession()));
        QVERIFY(controller->shouldShowLaunchScreen());
    }

    // One burst of invalidations leads to one re-creation of the device session.
    void invalidationIsHandledOnce() {
        Harness h;
        auto controller = h.makeController();
        h.signIn(*controller);
        QCOMPARE(h.requestCount(u"/api/license/account/session"_s), 1);
        // The new token and the balance of 40 differ from what signing in gave, so the checks at
        // the end can tell a re-created session from the old one.
        h.server.on("POST", "/api/license/account/session", [](const auto&) {
            return TestHttpServer::envelope(deviceSessionJson(u"lic-token-2"_s, 40));
        });

        auto notifier = h.container->read(sessionInvalidationNotifierProvider);
        notifier->notify();
        // The flag is already set when notify() returns, before the event loop runs. That is what
        // lets the next two notifications be recognised as part of the same burst.
        QVERIFY(controller->isHandlingInvalidation());
        notifier->notify();
        notifier->notify();
        QTRY_VERIFY(!controller->isHandlingInvalidation());

        // One request came from signing in and one from the re-creation. Without the merging,
        // three notifications would have brought the count to 4.
        QCOMPARE(h.requestCount(u"/api/license/account/session"_s), 2);
        QCOMPARE(controller->state(), SessionState::signedIn);
        QCOMPARE(controller->deviceSession()->licenseToken, u"lic-token-2"_s);
        QCOMPARE(controller->quotaOverview().remaining, 40);
    }

    void invalidationWithoutAccountOrService() {
        Harness h;
        auto controller = h.makeController();
        h.signIn(*controller);
        h.server.on("POST", "/api/license/account/session", [](const auto&) {
            return TestHttpServer::failure(401, u"ACCOUNT_EXPIRED"_s, u"账户登录已过期"_s);
        });
        // Awaiting the handler directly leaves out the notifier, so the outcome can be checked as
        // soon as the call returns. The account is known here, and the service's refusal supplies
        // the message.
        awaitTask(controller->handleUnauthorized());
        QCOMPARE(controller->state(), SessionState::accountRequired);
        QCOMPARE(controller->message().value_or(QString()), u"账户登录已过期"_s);
        QVERIFY(!controller->deviceSession());
        QVERIFY(!awaitTask(h.storage->readSession()));

        // No account session known at all: the user has to verify the phone again.
        auto fresh = h.makeController();
        // The second controller shares the harness but has no account session in memory. It
        // therefore shows its own text instead of the service's.
        awaitTask(fresh->initialize());
        awaitTask(fresh->handleUnauthorized());
        QCOMPARE(fresh->message().value_or(QString()), u"登录已失效，请重新验证手机号。"_s);
    }

    // A token the API client refreshed meanwhile lives only in storage; reloading the balance keeps it.
    void quotaReloadKeepsRefreshedToken() {
        Harness h;
        auto controller = h.makeController();
        h.signIn(*controller);
        QSignalSpy refreshed(controller.get(), &AppSessionController::quotaStateRefreshed);
        // Storage now holds a newer token than the controller's memory. If the reload wrote back
        // the session from memory, it would overwrite this token with the older one.
        awaitTask(
            h.storage->saveSession(DeviceSession::fromJson(deviceSessionJson(u"lic-token-refreshed"_s))));
        h.server.on("GET", "/api/license/quota", [](const auto&) {
            return TestHttpServer::envelope(QJsonObject{
                {u"items"_s, QJsonArray{QJsonObject{{u"quota_type"_s, u"IMAGE"_s}, {u"remaining"_s, 7}}}}});
        });

        awaitTask(controller->refreshQuotaState());
        QCOMPARE(controller->deviceSession()->licenseToken, u"lic-token-refreshed"_s);
        // The answer lists just an IMAGE balance of 7. It is stored as it came, replacing the
        // earlier balances, but does not count towards the overview, which ends up empty.
        QCOMPARE(controller->quotaOverview(), QuotaOverview{});
        QCOMPARE(refreshed.count(), 1);
        const auto stored = awaitTask(h.storage->readSession());
        QCOMPARE(stored->licenseToken, u"lic-token-refreshed"_s);
        QCOMPARE(stored->quotaBalances.size(), 1);
        QCOMPARE(stored->quotaBalances.first().quotaType, u"IMAGE"_s);

        // Failures reach the page that asked.
        h.server.on("GET", "/api/license/quota", [](const auto&) {
            return TestHttpServer::failure(500, u"BOOM"_s, u"额度服务暂不可用"_s);
        });
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(controller->refreshQuotaState()));
    }

    // A balance answer that arrives after signing out must not bring the device session back.
    void quotaReloadAfterSignOutStoresNothing() {
        Harness h;
        auto controller = h.makeController();
        h.signIn(*controller);
        // The 300 ms delay keeps the balance answer on its way while the logout runs, which
        // produces the order of events being tested.
        h.server.on("GET", "/api/license/quota", [](const auto&) {
            Response slow = TestHttpServer::envelope(QJsonArray{});
            slow.delay = std::chrono::milliseconds(300);
            return slow;
        });
        bool reloaded = false;
        // The controller and the flag are passed as parameters instead of captured. Parameters
        // live in the coroutine's frame, while captures would live in the temporary lambda, which
        // is gone once this statement ends and the coroutine is still suspended.
        auto reload = [](std::shared_ptr<AppSessionController> c, bool& done) -> QCoro::Task<void> {
            co_await c->refreshQuotaState();
            done = true;
        }(controller, reloaded);
        awaitTask(controller->logoutAccount());
        // The late answer must have been handled before storage is checked; earlier, the checks
        // would pass without proving anything. The flag is set only if the reload ends without
        // throwing.
        QTRY_VERIFY(reloaded);
        QVERIFY(!controller->deviceSession());
        QVERIFY(!awaitTask(h.storage->readSession()));
        QCOMPARE(controller->state(), SessionState::accountRequired);
    }

    // Pages see the session through the view: what it shows follows the controller through signing in, a
    // balance reload, a reconnect and signing out, and it stays the same object all along.
    void viewFollowsTheController() {
        Harness h;
        auto controller = h.makeController();
        // The override comes before the view is first read, so the view is built on this
        // controller and not on one the container would create.
        h.container->overrideWithValue(sessionControllerProvider, controller);
        auto view = h.container->read(sessionViewProvider);
        QSignalSpy changed(view.get(), &SessionView::changed);
        QSignalSpy reloaded(view.get(), &SessionView::creditReloaded);
        // The credit access is taken before signing in and used to the end. It has to read the
        // current balance on each call, not keep the one from when it was made.
        const CreditAccess credit = view->credit();

        h.signIn(*controller);
        QVERIFY(!changed.isEmpty());
        AccountSummary summary = view->summary();
        QCOMPARE(summary.accountId, u"u-1"_s);
        QCOMPARE(summary.phoneMasked, u"138****8000"_s);
        // Falling back to an empty snapshot turns a missing device or engine into a failed
        // comparison instead of reading an empty optional.
        QCOMPARE(summary.device.value_or(DeviceSnapshot{}).deviceName, u"studio-mac"_s);
        QCOMPARE(summary.engines.value_or(PublicEngineInfo{}).workflowEngineName, u"Quenvo 流程引擎"_s);
        QCOMPARE(summary.remaining, 120);
        QCOMPARE(summary.total, 300);
        QVERIFY(summary.serviceConnected);
        QCOMPARE(credit.remaining(), 120);

        awaitTask(credit.refresh());
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(credit.remaining(), 91);
        QCOMPARE(view->summary().remaining, 91);

        awaitTask(view->reconnect());
        QCOMPARE(h.container->read(sessionViewProvider), view);
        QVERIFY(view->summary().serviceConnected);

        awaitTask(view->signOut());
        summary = view->summary();
        QCOMPARE(controller->state(), SessionState::accountRequired);
        QVERIFY(!summary.accountId && !summary.phoneMasked && !summary.device && !summary.engines);
        QCOMPARE(summary.remaining, 0);
        QCOMPARE(credit.remaining(), 0);
    }

    // Reconnecting builds a new API client from the current settings, so a corrected base address works
    // at once, and the router and screens keep observing the same controller.
    void retryRebuildsTheApiClient() {
        Harness h;
        h.preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl),
                               u"http://127.0.0.1:1/api"_s);
        // No initialize() is called here: obtaining the controller from the container is enough to
        // get the start going, and the macro runs the event loop until it has settled. The
        // unreachable address had to be in the settings before this.
        auto controller = h.container->read(sessionControllerProvider);
        QTRY_COMPARE(controller->state(), SessionState::signedOut);
        QCOMPARE(controller->serviceStatus(), ServiceStatus::failed);
        QVERIFY(!controller->serviceError().value_or(QString()).isEmpty());
        const auto firstClient = h.container->read(apiClientProvider);

        h.preferences->setText(QString::fromLatin1(AppPreferences::kServerBaseUrl), h.server.baseUrl());
        awaitTask(controller->retryInitialization());
        QCOMPARE(controller->serviceStatus(), ServiceStatus::connected);
        // The service answers now, but no account was ever stored, so the retry ends at the phone
        // form and not in a signed-in state.
        QCOMPARE(controller->state(), SessionState::accountRequired);
        QCOMPARE(h.container->read(sessionControllerProvider), controller);
        QVERIFY(h.container->read(apiClientProvider) != firstClient);
    }

    void lastRouteAndPrivacy() {
        Harness h;
        auto controller = h.makeController();
        QCOMPARE(controller->preferredHomeRoute(), u"/dashboard"_s);
        // The query is part of what is remembered, so the user returns to the same product. The
        // launch route that follows is ignored; remembering it would lead the user back to the
        // start screen.
        controller->rememberLastRoute(u"/product-copy?productId=p-7"_s);
        controller->rememberLastRoute(u"/launch"_s);
        QCOMPARE(controller->preferredHomeRoute(), u"/product-copy?productId=p-7"_s);

        QVERIFY(!controller->privacyPolicyAccepted());
        controller->setPrivacyPolicyAccepted(true);
        QVERIFY(h.preferences->isPrivacyPolicyAccepted());
        // A second controller on the same preferences stands for the next start of the program:
        // the acceptance must come from the settings, not from the first controller's memory.
        auto next = h.makeController();
        awaitTask(next->initialize());
        QVERIFY(next->privacyPolicyAccepted());
    }

    void redeemReloadsBalance() {
        Harness h;
        auto controller = h.makeController();
        h.signIn(*controller);
        h.server.on("POST", "/api/license/redeem", [](const auto&) {
            return TestHttpServer::envelope(QJsonObject{{u"credited_q_coins"_s, 50}, {u"balance"_s, 91}});
        });
        // The answer has no deduplicated field, which has to read as false. It also gives no
        // total, so the 300 in the overview cannot come from the redeem answer itself.
        const RedeemResult result = awaitTask(controller->redeemCode(u"GIFT-50"_s));
        QCOMPARE(result.creditedServiceCredits, 50);
        QVERIFY(!result.deduplicated);
        QCOMPARE(controller->quotaOverview(), (QuotaOverview{91, 300}));
    }
};

// No widgets are involved, so a core application is enough; it still supplies the event loop that
// the network and the coroutines need. The moc file is included because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(SessionControllerTest)
#include "SessionControllerTest.moc"
