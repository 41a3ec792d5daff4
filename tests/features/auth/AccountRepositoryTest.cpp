/*
 * Runs an AccountRepository against a local HTTP server and checks both ends of each call: the
 * value or exception that comes back, and the request the server recorded. Every test and data row
 * begins with a new server, temporary directory and in-memory key store. A test registers its
 * answers on the server first, then makes the call through awaitTask, then reads the recorded
 * requests. Calling start() again rebuilds the client objects over the same key store and
 * preferences file, so whatever can still be read afterwards was really persisted.
 */
#include "features/auth/data/AccountRepository.h"
#include "core/config/AppConfig.h"
#include "core/device/DeviceProfileService.h"
#include "core/json/JsonReader.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiException.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/FakeKeyStores.h"
#include "core/storage/SecureTokenStorage.h"
#include "core/storage/SessionFixtures.h"
#include "support/AwaitTask.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <functional>

using namespace Qt::StringLiterals;
using Request = TestHttpServer::Request;
using Response = TestHttpServer::Response;

namespace {

// A body that is not a JSON object becomes an empty object, so a later lookup gives an empty value
// and the comparison fails there, not here.
QJsonObject bodyOf(const Request& request) {
    return QJsonDocument::fromJson(request.body).object();
}

// The lookup key is lower case. An absent header reads as an empty string, which is how the tests
// recognise a request sent without a token.
QString authorizationOf(const Request& request) {
    return request.headers.value(u"authorization"_s);
}

// Malformed text also ends up as an empty object, because a null document is not an array. A typo
// in a data row is therefore served as {} and not reported.
QJsonValue parseJson(const QByteArray& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// What a call of the repository did: nothing, an ApiException, or a reading error naming its key.
QString outcomeOf(const std::function<void()>& call) {
    // Other exception types are not caught here and leave the function, so an unexpected failure
    // cannot pass for one of the three outcomes.
    try {
        call();
    } catch (const ApiException& error) {
        return u"ApiException: "_s + error.message();
    } catch (const JsonReadError& error) {
        // The key is used instead of the full message, so the expected texts do not depend on its
        // wording.
        return u"JsonReadError: "_s + error.key();
    }
    return u"ok"_s;
}

} // namespace

class AccountRepositoryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    // Holds the preferences file and is left alone by start(); replacing it in init() removes the
    // previous directory with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lives outside start() so that its entries outlast a simulated restart. A test that swaps it
    // must call start() again before the new store is used.
    std::shared_ptr<KeyStore> m_keyStore;
    // The same object is handed to the client, the repository and the device profile service, so a
    // test can put a session here directly and the repository will see it.
    std::shared_ptr<SecureTokenStorage> m_storage;
    std::shared_ptr<ApiClient> m_api;
    std::unique_ptr<AccountRepository> m_repository;

    // A fresh process over the same keychain and preferences file.
    AccountRepository& start() {
        // The repository was built with the client, so it goes first and the client after it.
        m_repository.reset();
        m_api.reset();
        // Carries out pending deleteLater() calls for all objects now. Otherwise they would wait
        // for an event loop, and leftovers of the old client could overlap with the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppConfig config;
        // Each server has its own address, so the configuration has to be rebuilt from the current
        // one; everything else keeps its default.
        config.apiBaseUrl = m_server->baseUrl();
        // A new object over the same path: values can come back from the file, but not from the
        // memory of the earlier instance.
        auto preferences = std::make_shared<AppPreferences>(m_dir->filePath(u"prefs.conf"_s));
        m_storage = std::make_shared<SecureTokenStorage>(m_keyStore, preferences);
        m_api = std::make_shared<ApiClient>(config, preferences, m_storage,
                                            std::make_shared<SessionInvalidationNotifier>());
        m_repository = std::make_unique<AccountRepository>(
            m_api, m_storage, std::make_shared<DeviceProfileService>(config, m_storage));
        return *m_repository;
    }

    // Matches the path only, not the method. Callers use first() and last() on the result, which
    // need at least one match.
    QList<Request> requestsTo(const QString& path) const {
        QList<Request> out;
        for (const Request& request : m_server->requests())
            if (request.path == path)
                out.append(request);
        return out;
    }

    // The data is parsed once and captured by value, because the handler runs after this function
    // has returned. The answer carries it inside the envelope, not as the bare body.
    void serveData(const QString& method, const QString& path, const QByteArray& data) {
        const QJsonValue value = parseJson(data);
        m_server->on(method, path, [value](const Request&) { return TestHttpServer::envelope(value); });
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The server, directory and
    // key store must exist before start(), which reads all three.
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_keyStore = std::make_shared<MemoryKeyStore>();
        start();
    }

    // Also runs after a failed test. The client side is torn down, deferred deletions included,
    // before the server it talks to.
    void cleanup() {
        m_repository.reset();
        m_api.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.reset();
    }

    void deviceIdIsCreatedOnceAndKeptAcrossRestarts_data() {
        QTest::addColumn<bool>("refusingKeychain");
        QTest::newRow("working keychain") << false;
        QTest::newRow("refusing keychain: the preferences twin keeps it") << true;
    }

    void deviceIdIsCreatedOnceAndKeptAcrossRestarts() {
        QFETCH(bool, refusingKeychain);
        // init() has already built a repository over the memory store; the refusing one takes
        // effect with the start() in the first call below.
        if (refusingKeychain)
            m_keyStore = std::make_shared<RefusingKeyStore>();
        m_server->on(u"POST"_s, u"/api/account/auth/phone/start"_s, [](const Request&) {
            return TestHttpServer::json(200, QJsonObject{{u"sent"_s, true}});
        });

        // Three sends cover three situations: newly built objects, the same objects again, and a
        // restart.
        awaitTask(start().sendPhoneCode(u"13800000000"_s));
        awaitTask(m_repository->sendPhoneCode(u"13800000000"_s));
        awaitTask(start().sendPhoneCode(u"13800000000"_s));

        const auto sent = requestsTo(u"/api/account/auth/phone/start"_s);
        QCOMPARE(sent.size(), 3);
        const QJsonObject first = bodyOf(sent.first());
        QCOMPARE(first.value(u"phone_number"_s).toString(), u"13800000000"_s);
        QCOMPARE(first.value(u"platform"_s).toString(), DeviceProfileService::platformName());
        // The three keys are phone_number, platform and device_id, so a field added to this
        // request fails here.
        QCOMPARE(first.keys().size(), 3);
        const QString deviceId = first.value(u"device_id"_s).toString();
        QCOMPARE(QUuid::fromString(deviceId).version(), QUuid::Random);
        // 36 characters are 32 hex digits and 4 hyphens. The braced form has 38, and fromString()
        // accepts it too, so the version check alone would not notice it.
        QCOMPARE(deviceId.size(), 36);
        for (const Request& request : sent) {
            QCOMPARE(bodyOf(request).value(u"device_id"_s).toString(), deviceId);
            QVERIFY(authorizationOf(request).isEmpty());
        }
    }

    void signInStoresTheAnswerAndAFailureStoresNothing() {
        QJsonObject answer = sampleAccountSession().toJson();
        // The handler captures this flag by reference, so one registration serves both halves of
        // the test. Being atomic, it can be flipped whichever thread the handler runs on.
        std::atomic<bool> refuse = false;
        m_server->on(u"POST"_s, u"/api/account/auth/phone/verify"_s, [&](const Request&) {
            return refuse ? TestHttpServer::json(400, QJsonObject{{u"detail"_s, u"验证码错误"_s}})
                          : TestHttpServer::json(200, answer);
        });

        refuse = true;
        // The code is the first argument and the phone number the second. Both are strings, so
        // swapping them would compile; the body checks at the end tell them apart.
        QCOMPARE(outcomeOf([&] { awaitTask(m_repository->verifyPhoneCode(u"000000"_s, u"138"_s)); }),
                 u"ApiException: 验证码错误"_s);
        QVERIFY(!awaitTask(m_repository->getStoredAccountSession()));

        refuse = false;
        const auto session = awaitTask(m_repository->verifyPhoneCode(u"123456"_s, u"13800000000"_s));
        QCOMPARE(session, sampleAccountSession());
        // Read through a rebuilt repository, so the session must come from storage and not from
        // the object that signed in.
        QCOMPARE(awaitTask(start().getStoredAccountSession()), std::optional(sampleAccountSession()));

        // last() picks the accepted attempt; the refused one was recorded before it.
        const QJsonObject body = bodyOf(requestsTo(u"/api/account/auth/phone/verify"_s).last());
        QCOMPARE(body.value(u"phone_number"_s).toString(), u"13800000000"_s);
        QCOMPARE(body.value(u"code"_s).toString(), u"123456"_s);
        QCOMPARE(body.value(u"platform"_s).toString(), DeviceProfileService::platformName());
        QVERIFY(!body.value(u"device_id"_s).toString().isEmpty());
        QVERIFY(body.value(u"device_name"_s).isString());
    }

    void accountRefreshKeepsWhatTheAnswerLacks() {
        // The answer has no refresh_token and gives a word as the expiry. Only the access token
        // may change; the other two values must come from the old session.
        m_server->on(u"POST"_s, u"/api/account/auth/refresh"_s, [](const Request&) {
            return TestHttpServer::json(
                200, QJsonObject{{u"access_token"_s, u"acc-2"_s}, {u"access_expires_at"_s, u"later"_s}});
        });
        const auto old = sampleAccountSession();
        const auto refreshed = awaitTask(m_repository->refreshAccountSession(old));
        QCOMPARE(refreshed.accessToken, u"acc-2"_s);
        QCOMPARE(refreshed.refreshToken, old.refreshToken);
        QCOMPARE(refreshed.accessExpiresAt, old.accessExpiresAt);
        // Nothing was stored before the refresh, so this session can only have been written by
        // refreshAccountSession() itself.
        QCOMPARE(awaitTask(m_repository->getStoredAccountSession()), std::optional(refreshed));

        const Request sent = requestsTo(u"/api/account/auth/refresh"_s).first();
        QCOMPARE(bodyOf(sent).value(u"refresh_token"_s).toString(), old.refreshToken);
        QVERIFY(!bodyOf(sent).value(u"device_id"_s).toString().isEmpty());
        // The refresh token travels in the body, and no bearer header goes with it.
        QVERIFY(authorizationOf(sent).isEmpty());
    }

    void deviceSessionIsCreatedWithTheAccountTokenAndUsedAfterwards() {
        // The answer holds a license token and nothing else, so the engine information must come
        // out as its default value.
        m_server->on(u"POST"_s, u"/api/license/account/session"_s, [](const Request&) {
            return TestHttpServer::envelope(QJsonObject{{u"license_token"_s, u"lic-new"_s}});
        });
        serveData(u"GET"_s, u"/api/license/quota"_s, R"([{"quota_type":"Q_COIN","remaining":7}])");

        const auto session = awaitTask(m_repository->createUnifiedAccountSession(sampleAccountSession()));
        QCOMPARE(session.licenseToken, u"lic-new"_s);
        QCOMPARE(session.publicEngineInfo, PublicEngineInfo{});
        QCOMPARE(awaitTask(m_repository->getStoredSession()), std::optional(session));

        const Request created = requestsTo(u"/api/license/account/session"_s).first();
        // No device session exists yet, so the request is authorised with the access token of the
        // account session passed in.
        QCOMPARE(authorizationOf(created), u"Bearer acc-SECRET-91b2"_s);
        const QJsonObject body = bodyOf(created);
        // Checks that each field is present as a string; an empty string passes. The key doubles
        // as the failure message, since a loop would otherwise not show which one was missing.
        for (const auto key : {"device_id", "device_name", "os", "os_version", "app_version"})
            QVERIFY2(body.value(QLatin1StringView(key)).isString(), key);
        QCOMPARE(body.value(u"os"_s).toString(), DeviceProfileService::platformName());
        // start() overrides only the base address, so a default AppConfig has the same version as
        // the one in use.
        QCOMPARE(body.value(u"app_version"_s).toString(), AppConfig().appVersion);

        const auto balances = awaitTask(m_repository->getQuotaBalances());
        QCOMPARE(balances.size(), 1);
        QCOMPARE(balances.first().remaining, 7);
        // The quota request already carries the token received above, without a restart in
        // between.
        QCOMPARE(authorizationOf(requestsTo(u"/api/license/quota"_s).first()), u"Bearer lic-new"_s);
    }

    void logoutClearsBothSessionsWhateverTheAnswer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("signed out") << 200 << u"ok"_s;
        // The error must still reach the caller, with the text of detail as its message, even
        // though the sessions are cleared.
        QTest::newRow("service refuses") << 500 << u"ApiException: 退出失败"_s;
    }

    void logoutClearsBothSessionsWhateverTheAnswer() {
        QFETCH(int, status);
        QFETCH(QString, outcome);
        m_server->on(u"POST"_s, u"/api/account/auth/logout"_s, [status](const Request&) {
            return TestHttpServer::json(status, status == 200 ? QJsonObject{{u"ok"_s, true}}
                                                              : QJsonObject{{u"detail"_s, u"退出失败"_s}});
        });
        // Both sessions are stored first; without them the checks for emptiness below would pass
        // whatever logout did.
        awaitTask(m_repository->saveSession(sampleDeviceSession()));
        awaitTask(m_storage->saveAccountSession(sampleAccountSession()));

        QCOMPARE(outcomeOf([&] { awaitTask(m_repository->logoutAccount(sampleAccountSession())); }), outcome);
        QVERIFY(!awaitTask(m_repository->getStoredAccountSession()));
        QVERIFY(!awaitTask(m_repository->getStoredSession()));
        // Repeated after a restart, to show that the device session is gone from storage and not
        // just from memory.
        QVERIFY(!awaitTask(start().getStoredSession()));

        const Request sent = requestsTo(u"/api/account/auth/logout"_s).first();
        // Both tokens were available at this point, and logout uses the one of the account, not of
        // the device session.
        QCOMPARE(authorizationOf(sent), u"Bearer acc-SECRET-91b2"_s);
        QCOMPARE(bodyOf(sent).value(u"refresh_token"_s).toString(), u"ref-SECRET-c0ffee"_s);
        QVERIFY(!bodyOf(sent).value(u"device_id"_s).toString().isEmpty());
    }

    // Each row is read by both the quota and the usage log call. A list may be the data itself or
    // sit under "items" or "value"; an object without a usable list counts as empty, while a bad
    // element is an error.
    void listShapes_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("count");
        const QByteArray row = R"({"quota_type":"Q_COIN","amount":1})";
        QTest::newRow("bare array") << "[" + row + "," + row + "]" << u"ok"_s << 2;
        QTest::newRow("items") << R"({"items":[)" + row + "]}" << u"ok"_s << 1;
        QTest::newRow("value") << R"({"value":[)" + row + "]}" << u"ok"_s << 1;
        // An empty "items" still wins: the expected count is 0, not the 1 that "value" would give.
        QTest::newRow("items before value") << R"({"items":[],"value":[)" + row + "]}" << u"ok"_s << 0;
        QTest::newRow("object without a list") << QByteArray(R"({"total":3})") << u"ok"_s << 0;
        QTest::newRow("items not a list") << QByteArray(R"({"items":"none"})") << u"ok"_s << 0;
        // The error names "items" even though the data is a bare array without such a key.
        QTest::newRow("element not an object") << QByteArray(R"([1])") << u"JsonReadError: items"_s << 0;
        // The expected text stops before the key, so the two calls are free to name different
        // fields. The count is not looked at in rows that expect an error.
        QTest::newRow("element of the wrong shape")
            << QByteArray(R"([{"remaining":"5","amount":"5"}])") << u"JsonReadError: "_s << 0;
    }

    void listShapes() {
        QFETCH(QByteArray, data);
        QFETCH(QString, outcome);
        QFETCH(int, count);
        serveData(u"GET"_s, u"/api/license/quota"_s, data);
        serveData(u"GET"_s, u"/api/license/usage-logs"_s, data);
        // -1 is no possible size, so a call that never assigned its result cannot be mistaken for
        // an empty list.
        qsizetype balances = -1;
        qsizetype logs = -1;
        const QString quotaOutcome =
            outcomeOf([&] { balances = awaitTask(m_repository->getQuotaBalances()).size(); });
        const QString logOutcome = outcomeOf([&] { logs = awaitTask(m_repository->getUsageLogs()).size(); });
        // A prefix comparison, needed for the row whose expected text leaves the key open.
        QVERIFY2(quotaOutcome.startsWith(outcome), qPrintable(quotaOutcome));
        QVERIFY2(logOutcome.startsWith(outcome), qPrintable(logOutcome));
        if (outcome == u"ok"_s) {
            QCOMPARE(balances, count);
            QCOMPARE(logs, count);
        }
    }

    void packsReadCreditsAndEligibility() {
        // Pack "a" has only q_coins, so its 100 becomes the credits; pack "b" has both fields, and
        // service_credits 300 is taken over q_coins 1. A missing "eligible" means true, and a
        // missing message stays an empty optional.
        serveData(u"GET"_s, u"/api/wallet/packs"_s,
                  R"([{"id":"a","q_coins":100,"price":9.9},
                      {"id":"b","service_credits":300,"q_coins":1,"eligible":false,"eligibility_message":"限购"}])");
        const auto packs = awaitTask(m_repository->getQCoinPacks());
        // Must come before the indexing: QCOMPARE returns from the test on a mismatch, so packs[1]
        // is not reached with a shorter list.
        QCOMPARE(packs.size(), 2);
        QCOMPARE(packs[0].serviceCredits, 100);
        QCOMPARE(packs[0].price, 9.9);
        QVERIFY(packs[0].eligible);
        QVERIFY(!packs[0].eligibilityMessage);
        QCOMPARE(packs[1].serviceCredits, 300);
        QVERIFY(!packs[1].eligible);
        QCOMPARE(packs[1].eligibilityMessage, std::optional(u"限购"_s));
    }

    void orderStatusIsPaidOnlyInCapitals_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("paid");
        QTest::newRow("PAID") << u"PAID"_s << true;
        QTest::newRow("paid") << u"paid"_s << false;
        QTest::newRow("PENDING") << u"PENDING"_s << false;
    }

    void orderStatusIsPaidOnlyInCapitals() {
        QFETCH(QString, status);
        QFETCH(bool, paid);
        // The order number is part of the path, so a fallback answers instead of a handler for one
        // fixed path.
        m_server->setFallback([status](const Request&) {
            return TestHttpServer::envelope(QJsonObject{{u"status"_s, status}, {u"q_coins"_s, 50}});
        });
        const auto answer = awaitTask(m_repository->getQCoinOrderStatus(u"o1"_s));
        QCOMPARE(answer.isPaid(), paid);
        QCOMPARE(answer.serviceCredits, 50);
    }

    // Apart from the plain one, these numbers hold characters that a URL treats specially or
    // cannot carry as they are. Unencoded, "#" would end the path, "?" would start a query and "/"
    // would add a segment.
    void orderNumberReachesTheServiceIntact_data() {
        QTest::addColumn<QString>("orderNo");
        QTest::newRow("plain") << u"VX-2026-0001"_s;
        QTest::newRow("ampersand and hash") << u"a&b#c"_s;
        QTest::newRow("slash and question mark") << u"a/b?c=d"_s;
        QTest::newRow("blank") << u"a b"_s;
        // The percent sign itself has to be encoded: "100%25" travels as "100%2525" and decodes
        // once to "100%25". Sent unchanged, it would decode to "100%".
        QTest::newRow("percent") << u"100%25"_s;
        QTest::newRow("Chinese") << u"订单一"_s;
    }

    void orderNumberReachesTheServiceIntact() {
        QFETCH(QString, orderNo);
        m_server->setFallback([](const Request&) {
            return TestHttpServer::envelope(QJsonObject{{u"status"_s, u"PAID"_s}});
        });
        awaitTask(m_repository->getQCoinOrderStatus(orderNo));
        const Request sent = m_server->requests().first();
        // For "a/b?c=d", an unencoded question mark would leave "c=d" here.
        QVERIFY2(sent.query.isEmpty(), qPrintable(sent.target));
        const QString prefix = u"/api/wallet/orders/"_s;
        QVERIFY2(sent.target.startsWith(prefix), qPrintable(sent.target));
        // One path segment, every byte of the number in it.
        const QString segment = sent.target.mid(prefix.size());
        QVERIFY2(!segment.contains(u'/'), qPrintable(sent.target));
        // Decodes the raw target exactly once, so both a missing and a doubled encoding show up as
        // a difference.
        QCOMPARE(QUrl::fromPercentEncoding(segment.toLatin1()), orderNo);
    }

    void dotSegmentsAreNeverSent() {
        // Qt folds "." and ".." out of a path, so the request would reach another endpoint.
        for (const QString& orderNo : {u"."_s, u".."_s})
            QCOMPARE(outcomeOf([&] { awaitTask(m_repository->getQCoinOrderStatus(orderNo)); }),
                     u"ApiException: 请求失败，请稍后重试。"_s);
        // The outcome alone would not tell whether a request went out; the empty record does.
        QVERIFY(m_server->requests().isEmpty());
    }

    // "call" selects the branch in the test below. A wrong container is reported under "data", a
    // wrong field under its own key.
    void answersOfTheWrongShapeAreReadingErrors_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("outcome");
        // Unlike the quota and usage log lists, packs are not accepted inside an "items" object.
        QTest::newRow("packs as an object")
            << u"packs"_s << QByteArray(R"({"items":[]})") << u"JsonReadError: data"_s;
        QTest::newRow("order as a list")
            << u"order"_s << QByteArray(R"([{"order_no":"o"}])") << u"JsonReadError: data"_s;
        QTest::newRow("order status as a list")
            << u"status"_s << QByteArray(R"([])") << u"JsonReadError: data"_s;
        QTest::newRow("redeem as a list")
            << u"redeem"_s << QByteArray(R"([{"balance":5}])") << u"JsonReadError: data"_s;
        QTest::newRow("device session as a list")
            << u"session"_s << QByteArray(R"([{"license_token":"t"}])") << u"JsonReadError: data"_s;
        QTest::newRow("order with a number for its address")
            << u"order"_s << QByteArray(R"({"order_no":"o","payment_url":5})")
            << u"JsonReadError: payment_url"_s;
        // A number written as text is not converted; it counts as the wrong type.
        QTest::newRow("redeem with text credits")
            << u"redeem"_s << QByteArray(R"({"credited_service_credits":"9"})")
            << u"JsonReadError: credited_service_credits"_s;
    }

    void answersOfTheWrongShapeAreReadingErrors() {
        QFETCH(QString, call);
        QFETCH(QByteArray, data);
        QFETCH(QString, outcome);
        const QJsonValue value = parseJson(data);
        m_server->setFallback([value](const Request&) { return TestHttpServer::envelope(value); });
        // Stored beforehand so that the last check can tell an untouched session from one that was
        // overwritten or cleared.
        awaitTask(m_repository->saveSession(sampleDeviceSession()));
        // A name that matches none of the four comparisons runs the device session creation, so a
        // new kind of call needs its own branch here as well as its rows.
        const auto run = [&] {
            if (call == u"packs"_s)
                awaitTask(m_repository->getQCoinPacks());
            else if (call == u"order"_s)
                awaitTask(m_repository->createQCoinOrder(QCoinPack{}));
            else if (call == u"status"_s)
                awaitTask(m_repository->getQCoinOrderStatus(u"o"_s));
            else if (call == u"redeem"_s)
                awaitTask(m_repository->redeemCode(u"CODE"_s));
            else
                awaitTask(m_repository->createUnifiedAccountSession(sampleAccountSession()));
        };
        QCOMPARE(outcomeOf(run), outcome);
        // A failed creation leaves the stored device session as it was.
        QCOMPARE(awaitTask(m_repository->getStoredSession()), std::optional(sampleDeviceSession()));
    }

    void walletRequestsSendTheirBodies() {
        // Not a raw string: moc reads the "//" of an address inside one as the start of a comment.
        serveData(u"POST"_s, u"/api/wallet/orders"_s,
                  "{\"order_no\":\"o-1\",\"payment_url\":\"https://pay/1\"}");
        // Credits arrive under credited_q_coins here, while a row of the previous test uses
        // credited_service_credits; both names feed the same field.
        serveData(u"POST"_s, u"/api/license/redeem"_s,
                  R"({"credited_q_coins":30,"balance":80,"deduplicated":true})");
        awaitTask(m_repository->saveSession(sampleDeviceSession()));

        QCoinPack pack;
        pack.id = u"pack-1"_s;
        const auto order = awaitTask(m_repository->createQCoinOrder(pack));
        QCOMPARE(order.orderNo, u"o-1"_s);
        QCOMPARE(order.paymentUrl, u"https://pay/1"_s);
        const auto redeemed = awaitTask(m_repository->redeemCode(u"VX-CODE"_s));
        QCOMPARE(redeemed.creditedServiceCredits, 30);
        QCOMPARE(redeemed.balance, 80);
        QVERIFY(redeemed.deduplicated);

        const Request ordered = requestsTo(u"/api/wallet/orders"_s).first();
        // Compares the whole object, so any field beyond pack_id fails. The extra parentheses keep
        // the macro from splitting its arguments at commas inside the braces.
        QCOMPARE(bodyOf(ordered), (QJsonObject{{u"pack_id"_s, u"pack-1"_s}}));
        // Wallet calls are authorised with the license token of the device session saved above.
        QCOMPARE(authorizationOf(ordered), u"Bearer lic-SECRET-7f3a9c"_s);
        QCOMPARE(bodyOf(requestsTo(u"/api/license/redeem"_s).first()),
                 (QJsonObject{{u"redeem_code"_s, u"VX-CODE"_s}}));
    }
};

// Creates a QCoreApplication, which supplies the event handling without needing a display. The
// .moc include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(AccountRepositoryTest)
#include "AccountRepositoryTest.moc"
