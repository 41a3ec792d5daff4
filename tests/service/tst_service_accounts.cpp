/*
 * These tests drive the service over HTTP and check how a person signs in, how a device session is
 * opened from that sign-in, and how both end. The usual path is a phone start, a verify with the
 * code, then license/account/session with the access token, which yields the license token the
 * other routes take. Each test builds its own ServiceHarness, so no account, clock or token
 * carries over from one to the next. Time moves by advancing the harness clock, not by waiting.
 * Sign-in routes answer plain objects with a detail text on failure, while the license, wallet and
 * product routes wrap answers in an envelope with success, data and error.
 */
#include "ServiceHarness.h"

#include "store/Database.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace vornalux::service;
using namespace vornalux::service::test;

namespace {

// The device id defaults to d1, the same id startBody sends, so a start and a verify built without
// further arguments name the same device.
QJsonObject verifyBody(const QString& phone, const QString& code,
                       const QString& deviceId = QStringLiteral("d1")) {
    return {{QStringLiteral("phone_number"), phone},
            {QStringLiteral("code"), code},
            {QStringLiteral("device_id"), deviceId},
            {QStringLiteral("device_name"), QStringLiteral("host")},
            {QStringLiteral("platform"), QStringLiteral("macos")}};
}

QJsonObject startBody(const QString& phone) {
    return {{QStringLiteral("phone_number"), phone},
            {QStringLiteral("device_id"), QStringLiteral("d1")},
            {QStringLiteral("platform"), QStringLiteral("macos")}};
}

// A missing key gives an undefined value, whose string is empty and parses to an invalid date. The
// check therefore fails for absent fields as well as for badly formatted ones.
bool isIsoDate(const QJsonValue& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).isValid();
}

// Joins the bytes of the files below the folder, subfolders included, so a search covers whatever
// the service has written there, not one known database file. A file that cannot be opened adds
// nothing, which is why the caller first checks that the result is not empty.
QByteArray readDataFolder(const QString& dir) {
    QByteArray all;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data is not a test itself:
// it fills the table for the slot with the same name before the suffix, which then runs once per
// row. The two names must stay in step, and QFETCH must use the column names and types declared
// there.
class TestServiceAccounts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signInAnswersTokensAndDeviceSession();
    void tokensAreStoredOnlyAsHashes();
    void verificationCodeLifecycle();
    void signInFailuresAnswerDetail_data();
    void signInFailuresAnswerDetail();
    void protectedRoutesRefuseBadTokens_data();
    void protectedRoutesRefuseBadTokens();
    void aTokenInUseIsRefusedAsSoonAsItEnds_data();
    void aTokenInUseIsRefusedAsSoonAsItEnds();
    void accountRefreshRotatesTokens();
    void deviceSessionRefreshRotatesToken();
    void logoutEndsAccountAndDeviceSession();
    void logoutEndsSessionsOpenedUnderAnotherDeviceId();
    void badRequestsAnswerEnvelopes_data();
    void badRequestsAnswerEnvelopes();
    void requestLogNamesRouteButNoSecrets();
};

// Walks the full path once with the fixed code: start, verify, open a device session, then use its
// token. Later tests take the shortcut signIn() and rely on the shapes pinned down here.
void TestServiceAccounts::signInAnswersTokensAndDeviceSession() {
    ServiceHarness service;
    const HttpResult start =
        service.post(QStringLiteral("account/auth/phone/start"), startBody("13800138000"));
    QCOMPARE(start.status, 200);

    const HttpResult verify =
        service.post(QStringLiteral("account/auth/phone/verify"), verifyBody("13800138000", kSmsCode));
    QCOMPARE(verify.status, 200);
    const QJsonObject session = verify.object();
    QVERIFY(!session.contains(QStringLiteral("success"))); // no envelope on sign-in
    QVERIFY(session[QStringLiteral("access_token")].toString().size() >= 40);
    QVERIFY(session[QStringLiteral("refresh_token")].toString().size() >= 40);
    QVERIFY(isIsoDate(session[QStringLiteral("access_expires_at")]));
    QVERIFY(isIsoDate(session[QStringLiteral("refresh_expires_at")]));
    const QJsonObject account = session[QStringLiteral("account")].toObject();
    QVERIFY(!account[QStringLiteral("id")].toString().isEmpty());
    // The masked form keeps the first three and the last four digits, so 13800138000 becomes
    // 138****8000.
    QCOMPARE(account[QStringLiteral("phone_masked")].toString(), QStringLiteral("138****8000"));
    QCOMPARE(account[QStringLiteral("status")].toString(), QStringLiteral("active"));

    // The access token from the verify answer authorises this call. The device name differs from
    // the one given at verify, and the checks below read the device record from this answer.
    const HttpResult device = service.post(QStringLiteral("license/account/session"),
                                           {{QStringLiteral("device_id"), QStringLiteral("d1")},
                                            {QStringLiteral("device_name"), QStringLiteral("MacBook")},
                                            {QStringLiteral("os"), QStringLiteral("macos")},
                                            {QStringLiteral("os_version"), QStringLiteral("14.5")},
                                            {QStringLiteral("app_version"), QStringLiteral("0.3.2")}},
                                           session[QStringLiteral("access_token")].toString());
    QCOMPARE(device.status, 200);
    QVERIFY(device.success());
    const QJsonObject data = device.data().toObject();
    QVERIFY(data[QStringLiteral("license_token")].toString().size() >= 40);
    QVERIFY(isIsoDate(data[QStringLiteral("expires_at")]));
    // Comparing the whole array demands exactly one balance with exactly these four fields. An
    // additional quota type or an extra key in the answer would fail here, and remaining must
    // equal total minus used, 300 - 0 = 300.
    const QJsonObject quota{{QStringLiteral("quota_type"), QStringLiteral("Q_COIN")},
                            {QStringLiteral("total"), 300},
                            {QStringLiteral("used"), 0},
                            {QStringLiteral("remaining"), 300}};
    QCOMPARE(data[QStringLiteral("quota_balances")].toArray(), QJsonArray{quota});
    const QJsonObject engine = data[QStringLiteral("public_engine_info")].toObject();
    QCOMPARE(engine[QStringLiteral("workflow_engine_name")].toString(),
             QStringLiteral("Vornalux 自研算法引擎"));
    QCOMPARE(engine[QStringLiteral("engine_status")].toString(), QStringLiteral("正常"));
    const QJsonObject deviceRecord = data[QStringLiteral("device")].toObject();
    QCOMPARE(deviceRecord[QStringLiteral("device_id")].toString(), QStringLiteral("d1"));
    QCOMPARE(deviceRecord[QStringLiteral("os_version")].toString(), QStringLiteral("14.5"));
    QCOMPARE(deviceRecord[QStringLiteral("status")].toString(), QStringLiteral("ACTIVE"));

    // The device token now opens the other routes; signing in again reaches the same account.
    QCOMPARE(service.remaining(data[QStringLiteral("license_token")].toString()), 300);
    const SignedIn again = service.signIn(QStringLiteral("13800138000"), QStringLiteral("d2"));
    QCOMPARE(again.account[QStringLiteral("id")], account[QStringLiteral("id")]);
}

// Searches the raw bytes of the data folder while the service is still running, so side files the
// database keeps open are covered too. A token written in plain text to any readable file there
// makes the test fail.
void TestServiceAccounts::tokensAreStoredOnlyAsHashes() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    QVERIFY(!user.licenseToken.isEmpty());
    const QByteArray stored = readDataFolder(service.dataDir());
    QVERIFY(!stored.isEmpty());
    // On failure the message shows the first six characters of the token, enough to tell which one
    // leaked without printing it whole.
    for (const QString& token : {user.accessToken, user.refreshToken, user.licenseToken})
        QVERIFY2(!stored.contains(token.toUtf8()), qPrintable(token.left(6)));
}

void TestServiceAccounts::verificationCodeLifecycle() {
    HarnessOptions options;
    // With the fixed code switched off, the service issues real random codes, and the test reads
    // them from sentCodes() as the phone's owner would from a message.
    options.fixedSmsCode = false;
    ServiceHarness service(options);
    const QString phone = QStringLiteral("13900139000");

    QCOMPARE(service.post(QStringLiteral("account/auth/phone/start"), startBody(phone)).status, 200);
    QCOMPARE(service.sentCodes().size(), 1);
    const QString code = service.sentCodes().at(0).second;
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch());

    // One request per 60 s and phone.
    HttpResult again = service.post(QStringLiteral("account/auth/phone/start"), startBody(phone));
    QCOMPARE(again.status, 429);
    QVERIFY(again.object()[QStringLiteral("detail")].toString().contains(QStringLiteral("60 秒")));
    // At 59 seconds the request is still inside the 60-second window. The count of sent codes
    // stays at one, which shows that the two refused requests sent nothing.
    service.clock().advanceSeconds(59);
    QCOMPARE(service.post(QStringLiteral("account/auth/phone/start"), startBody(phone)).status, 429);
    QCOMPARE(service.sentCodes().size(), 1);

    // Expired after five minutes.
    service.clock().advanceSeconds(Accounts::kCodeLifetimeSeconds);
    HttpResult late = service.post(QStringLiteral("account/auth/phone/verify"), verifyBody(phone, code));
    QCOMPARE(late.status, 400);
    QCOMPARE(late.object()[QStringLiteral("code")].toString(), QStringLiteral("CODE_EXPIRED"));

    // A fresh code; a few wrong guesses use up the code even for the right one afterwards.
    QCOMPARE(service.post(QStringLiteral("account/auth/phone/start"), startBody(phone)).status, 200);
    const QString second = service.sentCodes().last().second;
    // The code is random and could happen to be 000000, in which case the guess switches to
    // 111111. Without this the test would now and then sign in with its supposedly wrong code.
    const QString wrong =
        second == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // Wrong guesses up to the limit answer 400 like any bad code. The lock shows on the attempt
    // after them: even the right code now gets 429, so a client can tell a used-up code from a
    // mistyped one.
    for (int i = 0; i < Accounts::kMaxCodeAttempts; ++i)
        QCOMPARE(service.post(QStringLiteral("account/auth/phone/verify"), verifyBody(phone, wrong)).status,
                 400);
    HttpResult locked = service.post(QStringLiteral("account/auth/phone/verify"), verifyBody(phone, second));
    QCOMPARE(locked.status, 429);
    QVERIFY(!locked.object()[QStringLiteral("detail")].toString().isEmpty());

    // The right code signs in once.
    service.clock().advanceSeconds(Accounts::kResendIntervalSeconds);
    QCOMPARE(service.post(QStringLiteral("account/auth/phone/start"), startBody(phone)).status, 200);
    const QString third = service.sentCodes().last().second;
    QCOMPARE(service.post(QStringLiteral("account/auth/phone/verify"), verifyBody(phone, third)).status, 200);
    QCOMPARE(service.post(QStringLiteral("account/auth/phone/verify"), verifyBody(phone, third)).status, 400);
}

// The two start rows break one phone rule each: 1380013800 has ten digits instead of eleven, and
// 23800138000 has the right length but the wrong first digit.
void TestServiceAccounts::signInFailuresAnswerDetail_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("start, ten digits") << "account/auth/phone/start" << startBody("1380013800") << 400;
    QTest::newRow("start, starts with 2") << "account/auth/phone/start" << startBody("23800138000") << 400;
    QTest::newRow("verify, wrong code")
        << "account/auth/phone/verify" << verifyBody("13800138000", "999999") << 400;
    QTest::newRow("verify, no code") << "account/auth/phone/verify" << verifyBody("13800138000", "") << 400;
    // An unknown refresh token and a missing one both expect 401, not 400, so a client can treat
    // either as having to sign in again.
    QTest::newRow("refresh, unknown token")
        << "account/auth/refresh" << QJsonObject{{"refresh_token", "vxr_nope"}, {"device_id", "d1"}} << 401;
    QTest::newRow("refresh, no token") << "account/auth/refresh" << QJsonObject{} << 401;
}

// Runs each row against a new service where no start came before, so the verify rows are refused
// without a pending request. The missing error key matters as much as the detail text: it keeps
// these routes apart from the enveloped ones.
void TestServiceAccounts::signInFailuresAnswerDetail() {
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    ServiceHarness service;
    const HttpResult result = service.post(path, body);
    QCOMPARE(result.status, status);
    QVERIFY(!result.object()[QStringLiteral("detail")].toString().isEmpty());
    QVERIFY(!result.object().contains(QStringLiteral("error")));
}

// Builds the cross product of routes and token kinds: ten routes with five kinds give 50 rows, and
// creating a device session adds three. A new route that needs a device token belongs in the list.
void TestServiceAccounts::protectedRoutesRefuseBadTokens_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tokenKind");

    const QList<std::pair<QString, QString>> deviceRoutes = {
        {"GET", "license/quota"},     {"GET", "license/usage-logs"},
        {"POST", "license/redeem"},   {"GET", "wallet/packs"},
        {"POST", "wallet/orders"},    {"GET", "wallet/orders/VX123"},
        {"GET", "dashboard/summary"}, {"GET", "products"},
        {"POST", "products"},         {"POST", "products/selling-point-suggestions"}};
    for (const auto& [method, path] : deviceRoutes) {
        for (const char* kind : {"none", "garbage", "account-token", "expired", "signed-out"})
            QTest::addRow("%s %s, %s", qPrintable(method), qPrintable(path), kind) << method << path << kind;
    }
    // This route takes the account's access token, so here the license token is the wrong kind,
    // the mirror image of the account-token rows above. The two token types must not stand in for
    // each other.
    for (const char* kind : {"none", "garbage", "license-token"})
        QTest::addRow("create device session, %s", kind) << "POST"
                                                         << "license/account/session" << kind;
}

void TestServiceAccounts::protectedRoutesRefuseBadTokens() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, tokenKind);
    ServiceConfig config;
    // A short lifetime lets the expired rows step just past it, with 61 seconds against 60. The
    // other rows leave the clock alone, so their refusal cannot come from expiry.
    config.licenseTtl = std::chrono::seconds(60);
    ServiceHarness service(config);
    const SignedIn user = service.signIn();

    // Stays empty for the rows of kind none, which match no branch below.
    QString token;
    if (tokenKind == QLatin1String("garbage"))
        token = QStringLiteral("vxl_not-a-token");
    else if (tokenKind == QLatin1String("account-token"))
        token = user.accessToken;
    else if (tokenKind == QLatin1String("license-token"))
        token = user.licenseToken;
    else if (tokenKind == QLatin1String("expired")) {
        token = user.licenseToken;
        service.clock().advanceSeconds(61);
    } else if (tokenKind == QLatin1String("signed-out")) {
        token = user.licenseToken;
        QCOMPARE(service
                     .post(QStringLiteral("account/auth/logout"),
                           {{QStringLiteral("refresh_token"), user.refreshToken}}, user.accessToken)
                     .status,
                 200);
    }
    // The same empty object goes to every route, including those that need fields or name an order
    // that was never created. Getting 401 rather than a validation or not-found answer shows that
    // the token is judged first.
    const HttpResult result =
        service.request(method.toStdString(), "/api/" + path.toStdString(), "{}", token);
    QCOMPARE(result.status, 401);
    QCOMPARE(result.success(), false);
    QVERIFY(!result.errorCode().isEmpty());
    QVERIFY(!result.errorMessage().isEmpty());
}

// Pairs each way a token can end with the error code expected. Running out of time has its own
// code, TOKEN_EXPIRED, while signing out, refreshing and replacement all answer UNAUTHORIZED.
void TestServiceAccounts::aTokenInUseIsRefusedAsSoonAsItEnds_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("code");
    QTest::newRow("expired") << QStringLiteral("expired") << QStringLiteral("TOKEN_EXPIRED");
    QTest::newRow("signed out") << QStringLiteral("signed-out") << QStringLiteral("UNAUTHORIZED");
    QTest::newRow("refreshed") << QStringLiteral("refreshed") << QStringLiteral("UNAUTHORIZED");
    QTest::newRow("new session on the device")
        << QStringLiteral("replaced") << QStringLiteral("UNAUTHORIZED");
}

// Uses the token successfully first and then ends it, so a result remembered from the earlier
// requests must not outlive the token. The protected-routes test does not cover this, as its token
// is refused on its first direct use by the test.
void TestServiceAccounts::aTokenInUseIsRefusedAsSoonAsItEnds() {
    QFETCH(QString, end);
    QFETCH(QString, code);
    ServiceConfig config;
    config.licenseTtl = std::chrono::seconds(60);
    ServiceHarness service(config);
    const SignedIn user = service.signIn();
    // The token has been answered before, as on every poll of a signed-in client.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(service.get(QStringLiteral("license/quota"), user.licenseToken).status, 200);

    QString successor;
    if (end == QLatin1String("expired")) {
        // Exactly the lifetime, not one second more: a token valid for 60 seconds must already be
        // refused at second 60.
        service.clock().advanceSeconds(60);
    } else if (end == QLatin1String("signed-out")) {
        QCOMPARE(service
                     .post(QStringLiteral("account/auth/logout"),
                           {{QStringLiteral("refresh_token"), user.refreshToken}}, user.accessToken)
                     .status,
                 200);
    } else if (end == QLatin1String("refreshed")) {
        successor = service
                        .post(QStringLiteral("license/refresh"),
                              {{QStringLiteral("license_token"), user.licenseToken},
                               {QStringLiteral("device_id"), user.deviceId}})
                        .data()[QStringLiteral("license_token")]
                        .toString();
    } else {
        // Opening another session for the same device id with the same access token replaces the
        // earlier one, so a device holds one working license token at a time.
        successor = service
                        .post(QStringLiteral("license/account/session"),
                              {{QStringLiteral("device_id"), user.deviceId}}, user.accessToken)
                        .data()[QStringLiteral("license_token")]
                        .toString();
    }
    const HttpResult refused = service.get(QStringLiteral("license/quota"), user.licenseToken);
    QCOMPARE(refused.status, 401);
    QCOMPARE(refused.errorCode(), code);
    // Expiry and sign-out leave no successor, so there is nothing to try. For the other two ends
    // this shows that the device itself was not locked out, just its old token.
    if (!successor.isEmpty())
        QCOMPARE(service.get(QStringLiteral("license/quota"), successor).status, 200);
}

// Refreshing replaces both account tokens at once and keeps the account id. The steps after it try
// the old pair and then the new access token, so a refresh that left either old token working
// would fail.
void TestServiceAccounts::accountRefreshRotatesTokens() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const HttpResult refreshed = service.post(
        QStringLiteral("account/auth/refresh"),
        {{QStringLiteral("refresh_token"), user.refreshToken}, {QStringLiteral("device_id"), user.deviceId}});
    QCOMPARE(refreshed.status, 200);
    const QString access = refreshed.object()[QStringLiteral("access_token")].toString();
    const QString refresh = refreshed.object()[QStringLiteral("refresh_token")].toString();
    QVERIFY(!access.isEmpty() && access != user.accessToken);
    QVERIFY(!refresh.isEmpty() && refresh != user.refreshToken);
    QCOMPARE(refreshed.object()[QStringLiteral("account")][QStringLiteral("id")],
             user.account[QStringLiteral("id")]);

    // The used refresh token and the old access token are spent; the new access token works.
    QCOMPARE(service
                 .post(QStringLiteral("account/auth/refresh"),
                       {{QStringLiteral("refresh_token"), user.refreshToken}})
                 .status,
             401);
    // A device id alone is enough to open a session, as the accepted call with the new access
    // token shows. The 401 before it is therefore due to the token and not to missing fields.
    const QJsonObject device{{QStringLiteral("device_id"), user.deviceId}};
    QCOMPARE(service.post(QStringLiteral("license/account/session"), device, user.accessToken).status, 401);
    QCOMPARE(service.post(QStringLiteral("license/account/session"), device, access).status, 200);

    // An access token expires on its own.
    service.clock().advanceSeconds(std::chrono::seconds(ServiceConfig().accessTtl).count() + 1);
    QCOMPARE(service.post(QStringLiteral("license/account/session"), device, access).status, 401);
}

// A license token that has run out is refused on normal routes but can still be exchanged at
// license/refresh. Here it expires after 120 seconds and is exchanged at 121, so a client that was
// idle need not sign in again.
void TestServiceAccounts::deviceSessionRefreshRotatesToken() {
    ServiceConfig config;
    config.licenseTtl = std::chrono::seconds(120);
    ServiceHarness service(config);
    const SignedIn user = service.signIn();
    service.clock().advanceSeconds(121);
    QCOMPARE(service.get(QStringLiteral("license/quota"), user.licenseToken).status, 401);

    // Another device's id does not unlock this device's session.
    const HttpResult foreign = service.post(QStringLiteral("license/refresh"),
                                            {{QStringLiteral("license_token"), user.licenseToken},
                                             {QStringLiteral("device_id"), QStringLiteral("other")}});
    // The refused attempt must leave the token unspent, because the next call refreshes the same
    // token with the right device id and expects 200.
    QCOMPARE(foreign.status, 401);
    QCOMPARE(foreign.success(), false);

    const HttpResult refreshed =
        service.post(QStringLiteral("license/refresh"), {{QStringLiteral("license_token"), user.licenseToken},
                                                         {QStringLiteral("device_id"), user.deviceId}});
    QCOMPARE(refreshed.status, 200);
    const QJsonObject session = refreshed.data().toObject();
    const QString token = session[QStringLiteral("license_token")].toString();
    QVERIFY(!token.isEmpty() && token != user.licenseToken);
    QCOMPARE(session[QStringLiteral("device")][QStringLiteral("device_id")].toString(), user.deviceId);
    // The refreshed session carries the balances again, and the quota still stands at 300: a new
    // token neither grants nor costs anything.
    QCOMPARE(session[QStringLiteral("quota_balances")].toArray().size(), 1);
    QCOMPARE(service.remaining(token), 300);
    // The old token is spent, also for a second refresh.
    QCOMPARE(
        service
            .post(QStringLiteral("license/refresh"), {{QStringLiteral("license_token"), user.licenseToken}})
            .status,
        401);
}

// Signs in on two devices and logs out on the first. Its license token and its refresh token must
// both stop working, although the logout call names just the refresh token and the device id.
void TestServiceAccounts::logoutEndsAccountAndDeviceSession() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const SignedIn otherDevice = service.signIn(QStringLiteral("13800138000"), QStringLiteral("device-2"));
    const HttpResult logout = service.post(
        QStringLiteral("account/auth/logout"),
        {{QStringLiteral("refresh_token"), user.refreshToken}, {QStringLiteral("device_id"), user.deviceId}},
        user.accessToken);
    QCOMPARE(logout.status, 200);
    QCOMPARE(service.get(QStringLiteral("license/quota"), user.licenseToken).status, 401);
    QCOMPARE(service
                 .post(QStringLiteral("account/auth/refresh"),
                       {{QStringLiteral("refresh_token"), user.refreshToken}})
                 .status,
             401);
    // The same account on another machine stays signed in.
    QCOMPARE(service.remaining(otherDevice.licenseToken), 300);
}

// Logout has to follow the sign-in and not the device id. A session opened under another id would
// otherwise survive, as the logout body here names no device at all. Both tokens are checked
// afterwards, the one from signIn() and the stray one.
void TestServiceAccounts::logoutEndsSessionsOpenedUnderAnotherDeviceId() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    // The same sign-in opens a second device session under a device id of its own choosing.
    const QString stray = service
                              .post(QStringLiteral("license/account/session"),
                                    {{QStringLiteral("device_id"), QStringLiteral("renamed-device")},
                                     {QStringLiteral("os"), QStringLiteral("macos")}},
                                    user.accessToken)
                              .data()[QStringLiteral("license_token")]
                              .toString();
    // Proves that the stray token worked before the logout, so its later 401 can be credited to
    // the logout.
    QCOMPARE(service.remaining(stray), 300);
    QCOMPARE(service
                 .post(QStringLiteral("account/auth/logout"),
                       {{QStringLiteral("refresh_token"), user.refreshToken}}, user.accessToken)
                 .status,
             200);
    QCOMPARE(service.get(QStringLiteral("license/quota"), user.licenseToken).status, 401);
    QCOMPARE(service.get(QStringLiteral("license/quota"), stray).status, 401);
}

// Paths carry the /api prefix here because the test calls request(), which takes the full path,
// unlike get() and post().
void TestServiceAccounts::badRequestsAnswerEnvelopes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    QTest::newRow("malformed") << "/api/license/redeem" << QByteArray("{\"redeem_code\": ") << 400
                               << "INVALID_JSON";
    // This body is valid JSON, but the top level is an array. Routes expect an object, so it gets
    // the same code as text that does not parse.
    QTest::newRow("array") << "/api/products" << QByteArray("[1, 2]") << 400 << "INVALID_JSON";
    QTest::newRow("wrong type") << "/api/license/redeem" << QByteArray("{\"redeem_code\": 5}") << 400
                                << "VALIDATION_ERROR";
    // A body of 41 MiB made of the letter x is not JSON either. Expecting 413 and not INVALID_JSON
    // means that the size is checked before any parsing.
    QTest::newRow("too large") << "/api/products" << QByteArray(41 * 1024 * 1024, 'x') << 413
                               << "PAYLOAD_TOO_LARGE";
    QTest::newRow("unknown route") << "/api/no-such-thing" << QByteArray("{}") << 404 << "NOT_FOUND";
}

// Each request carries a valid license token, so the refusal comes from the body or the route and
// not from a missing sign-in.
void TestServiceAccounts::badRequestsAnswerEnvelopes() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const HttpResult result =
        service.request("POST", path.toStdString(), body.toStdString(), user.licenseToken);
    QCOMPARE(result.status, status);
    QCOMPARE(result.success(), false);
    QCOMPARE(result.errorCode(), code);
    QVERIFY(!result.errorMessage().isEmpty());
}

// Sends stderr to a file while a service runs, then searches the file for what must and must not
// appear. The order matters: the service has to be gone before stderr is restored, and stderr
// restored before the file is read.
void TestServiceAccounts::requestLogNamesRouteButNoSecrets() {
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("stderr.log"));
    std::fflush(stderr);
    // Keeps a second descriptor on the original stream, since freopen closes the one stderr was
    // using. Without it there would be nothing to restore at the end.
    const int saved = dup(fileno(stderr));
    QVERIFY(std::freopen(qPrintable(logPath), "w", stderr));

    // Declared outside the block because the tokens and the order number are compared with the log
    // after the service has been destroyed.
    SignedIn user;
    QString orderNo;
    {
        ServiceHarness service;
        user = service.signIn();
        service.request("GET", "/api/license/quota?secret=1", {}, user.licenseToken);
        // An internal error on an address that is itself a secret logs only its start.
        orderNo = service
                      .post(QStringLiteral("wallet/orders"),
                            {{QStringLiteral("pack_id"), QStringLiteral("pack_pro")}}, user.licenseToken)
                      .data()[QStringLiteral("order_no")]
                      .toString();
        // Removing the table makes the order lookup fail inside the database, which forces the 500
        // and its log line. The order has to be created before this, while the table still exists.
        service.context().database().acquire()->execScript("DROP TABLE orders");
        QCOMPARE(service.get(QStringLiteral("wallet/orders/") + orderNo, user.licenseToken).status, 500);
    } // stopping the server waits for its workers, so every log line is written

    // Pushes any buffered lines into the file while stderr still points there. After dup2 they
    // would go to the original stream and be missing from the search.
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    ::close(saved);

    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    QVERIFY2(log.contains("POST /api/account/auth/phone/verify 200"), log.constData());
    // The request was sent with ?secret=1, yet the status must directly follow the path, so the
    // query string is dropped from the line and not just masked.
    QVERIFY(log.contains("GET /api/license/quota 200"));
    QVERIFY(log.contains("client=desktop"));
    QVERIFY(!log.contains("secret=1"));
    QVERIFY(!log.contains(kSmsCode));
    QVERIFY(log.contains("internal error on /api/wallet/orders/"));
    // An empty search text counts as found in any byte array, so the check below needs a real
    // order number to mean anything.
    QVERIFY(!orderNo.isEmpty());
    QVERIFY2(!log.contains(orderNo.toUtf8()), log.constData());
    for (const QString& token : {user.accessToken, user.refreshToken, user.licenseToken})
        QVERIFY(!log.contains(token.toUtf8()));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include has to follow
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServiceAccounts)
#include "tst_service_accounts.moc"
