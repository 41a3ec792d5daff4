/*
 * Exercises the service end to end. A test typically starts a harness, signs in for a license
 * token, sends requests with it and checks the JSON replies. Where HTTP can't set up or reveal a
 * state, tests reach into the harness's context for credits, dashboard, files or products, or move
 * its clock. Balances are compared with exact numbers, so they depend on the opening grant of 300
 * points and on the price of each paid call. The last two tests skip the usual client flow: one
 * drives the database layer directly, the other binds a second server to a taken port.
 */
#include "ServiceHarness.h"

#include "domain/Credits.h"
#include "domain/Dashboard.h"
#include "domain/Products.h"
#include "files/FileStore.h"
#include "store/Database.h"
#include "store/Migrations.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace vornalux::service;
using namespace vornalux::service::test;

namespace {

// Builds a body that product creation accepts, so a test can alter one field and know that field
// caused the outcome. It leaves out target_audience, which lets the creation test check that an
// absent field stays absent from the reply.
QJsonObject productBody(const QString& name) {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("category"), QStringLiteral("家居日用")},
            {QStringLiteral("platform"), QStringLiteral("douyin")},
            {QStringLiteral("selling_points"), QStringLiteral("保温、轻便")},
            {QStringLiteral("brand"), QStringLiteral("暖屿")},
            {QStringLiteral("raw_data"), QJsonObject{{QStringLiteral("容量"), QStringLiteral("500ml")}}}};
}

} // namespace

// Qt Test finds the private slots through the meta-object and calls them in declaration order. No
// state is kept in the class: each test sets up what it needs as locals, so a test can be run
// alone.
class TestServiceCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void productsAreCreatedAndListed();
    // The _data suffix ties this slot to productCreationValidates: it isn't a test itself but
    // fills the table whose rows that test runs through, one call per row.
    void productCreationValidates_data();
    void productCreationValidates();
    void accountsSeeOnlyTheirOwnData();
    void dashboardSummarisesTheAccount();
    void healthNeedsNoToken();
    void filesAreServedByCapabilityName();
    void dataSurvivesRestart();
    void servesHttpsWithTheGivenCertificate();
    void migrationsRunEachStepOnce();
    void portInUseFailsTheStart();
};

void TestServiceCatalogue::productsAreCreatedAndListed() {
    // A new harness starts with an empty catalogue, which the first comparison confirms before
    // anything is posted.
    ServiceHarness service;
    const SignedIn user = service.signIn();
    QCOMPARE(service.get(QStringLiteral("products"), user.licenseToken).data().toArray(), QJsonArray());

    const HttpResult created =
        service.post(QStringLiteral("products"), productBody("保温杯"), user.licenseToken);
    QCOMPARE(created.status, 200);
    const QJsonObject product = created.data().toObject();
    QVERIFY(!product[QStringLiteral("id")].toString().isEmpty());
    QCOMPARE(product[QStringLiteral("name")].toString(), QStringLiteral("保温杯"));
    QCOMPARE(product[QStringLiteral("category")].toString(), QStringLiteral("家居日用"));
    QCOMPARE(product[QStringLiteral("platform")].toString(), QStringLiteral("douyin"));
    QCOMPARE(product[QStringLiteral("selling_points")].toString(), QStringLiteral("保温、轻便"));
    QCOMPARE(product[QStringLiteral("brand")].toString(), QStringLiteral("暖屿"));
    // Indexing a missing key yields an undefined value whose toString() is empty, so a lost nested
    // field shows up as a failed comparison, not a crash.
    QCOMPARE(product[QStringLiteral("raw_data")][QStringLiteral("容量")].toString(), QStringLiteral("500ml"));
    QVERIFY(!product.contains(QStringLiteral("target_audience"))); // not given, not sent empty

    // Moves time on between the two posts so that they don't share a timestamp; with equal times,
    // "most recent first" would not decide which product leads the list.
    service.clock().advanceSeconds(5);
    service.post(QStringLiteral("products"), productBody("帆布包"), user.licenseToken);
    const QJsonArray list = service.get(QStringLiteral("products"), user.licenseToken).data().toArray();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0)[QStringLiteral("name")].toString(), QStringLiteral("帆布包")); // most recent first
    // Compares the whole object, so the list must return the same fields and values as the
    // creation reply, and adding a second product must leave the first unchanged.
    QCOMPARE(list.at(1).toObject(), product);
}

void TestServiceCatalogue::productCreationValidates_data() {
    QTest::addColumn<QJsonObject>("body");
    QJsonObject noName = productBody("x");
    noName.remove(QStringLiteral("name"));
    // Three spaces are not an empty string, so this row passes only if the name is judged by more
    // than its length.
    QJsonObject blankName = productBody("   ");
    // 121 characters, all ASCII, so the row is about length alone and gives the same count in
    // bytes and in characters.
    QJsonObject longName = productBody(QString(121, QLatin1Char('a')));
    QJsonObject rawDataList = productBody("x");
    rawDataList[QStringLiteral("raw_data")] = QJsonArray{1};
    QJsonObject numericBrand = productBody("x");
    // A number where text is expected must be refused, not converted to "7" or dropped.
    numericBrand[QStringLiteral("brand")] = 7;
    QTest::newRow("no name") << noName;
    QTest::newRow("blank name") << blankName;
    QTest::newRow("name too long") << longName;
    QTest::newRow("raw_data not an object") << rawDataList;
    QTest::newRow("brand not text") << numericBrand;
}

void TestServiceCatalogue::productCreationValidates() {
    QFETCH(QJsonObject, body);
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const HttpResult result = service.post(QStringLiteral("products"), body, user.licenseToken);
    QCOMPARE(result.status, 400);
    QCOMPARE(result.errorCode(), QStringLiteral("VALIDATION_ERROR"));
    QVERIFY(!result.errorMessage().isEmpty());
    // A refused request must leave nothing behind: the list is still empty after the 400.
    QCOMPARE(service.get(QStringLiteral("products"), user.licenseToken).data().toArray().size(), 0);
}

void TestServiceCatalogue::accountsSeeOnlyTheirOwnData() {
    ServiceHarness service;
    // Two phone numbers give two separate accounts, each with its own token and opening balance.
    const SignedIn alice = service.signIn(QStringLiteral("13800138000"));
    const SignedIn bob = service.signIn(QStringLiteral("13700137000"));
    service.post(QStringLiteral("products"), productBody("只属于 A"), alice.licenseToken);
    // This call costs points and adds a usage-log row for the first account, so a leak between
    // accounts would show in the second one's balance or log.
    service.post(QStringLiteral("products/selling-point-suggestions"),
                 {{QStringLiteral("name"), QStringLiteral("A")},
                  {QStringLiteral("idempotency_key"), QStringLiteral("a")}},
                 alice.licenseToken);

    QCOMPARE(service.get(QStringLiteral("products"), bob.licenseToken).data().toArray().size(), 0);
    // The single row is there before this account has made any paid call. A second row would mean
    // the other account's charge had leaked in.
    QCOMPARE(service.get(QStringLiteral("license/usage-logs"), bob.licenseToken).data().toArray().size(), 1);
    QCOMPARE(service.remaining(bob.licenseToken), 300);
    const QJsonObject bobSummary =
        service.get(QStringLiteral("dashboard/summary"), bob.licenseToken).data().toObject();
    QCOMPARE(bobSummary[QStringLiteral("recent_projects")].toArray().size(), 0);
    QCOMPARE(bobSummary[QStringLiteral("completed_project_count")].toInteger(), 0);
    const QString aliceProduct = service.get(QStringLiteral("products"), alice.licenseToken)
                                     .data()[0][QStringLiteral("id")]
                                     .toString();
    // Looks up one product id under both accounts. The owner finds it and the other account gets
    // nothing, so knowing an id is not enough to reach the product.
    QVERIFY(service.context().products().find(alice.account[QStringLiteral("id")].toString(), aliceProduct));
    QVERIFY(!service.context().products().find(bob.account[QStringLiteral("id")].toString(), aliceProduct));
}

void TestServiceCatalogue::dashboardSummarisesTheAccount() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    QJsonObject empty = service.get(QStringLiteral("dashboard/summary"), user.licenseToken).data().toObject();
    for (const char* key : {"recent_projects", "recent_jobs", "recommended_templates"})
        QVERIFY2(empty[QLatin1String(key)].toArray().isEmpty(), key); // a new account sees the empty state
    QVERIFY(!empty[QStringLiteral("value_added_services")].toArray().isEmpty());

    service.post(QStringLiteral("products"), productBody("保温杯"), user.licenseToken);
    // Paid work as the studio records it: units count toward the month's figures.
    Charge images;
    // Charged straight through the context, without a request. Points and units are separate
    // amounts: the 18 points lower the balance from 300 to 282, while the 2 units become the
    // month's image count of 2.
    images.accountId = user.account[QStringLiteral("id")].toString();
    images.points = 18;
    images.idempotencyKey = QStringLiteral("image-1");
    images.action = QStringLiteral("product_image_generate");
    images.units = 2;
    service.context().credits().charge(images, QJsonObject());
    // Stands in for the job list. The callback ignores its arguments and always returns one
    // finished job, and it captures nothing, so it stays valid however long the dashboard holds
    // it.
    service.context().dashboard().setRecentJobsSource([](const QString&, int) {
        return QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("job-1")},
                                      {QStringLiteral("name"), QStringLiteral("保温杯 商品图")},
                                      {QStringLiteral("type"), QStringLiteral("product_image")},
                                      {QStringLiteral("status"), QStringLiteral("SUCCEEDED")},
                                      {QStringLiteral("progress"), 100},
                                      {QStringLiteral("timestamp"), QStringLiteral("2026-12-15 10:00")}}};
    });

    const QJsonObject summary =
        service.get(QStringLiteral("dashboard/summary"), user.licenseToken).data().toObject();
    QCOMPARE(summary[QStringLiteral("monthly_image_count")].toInteger(), 2);
    QCOMPARE(summary[QStringLiteral("monthly_copy_count")].toInteger(), 0);
    QCOMPARE(summary[QStringLiteral("monthly_poster_export_count")].toInteger(), 0);
    QCOMPARE(summary[QStringLiteral("completed_project_count")].toInteger(), 1);
    // Checks only that the figure is a JSON number; isDouble() is also true for whole numbers.
    QVERIFY(summary[QStringLiteral("saved_hours")].isDouble());
    const QJsonObject recent = summary[QStringLiteral("recent_projects")][0].toObject();
    // The posted body holds no id, status, updated_at or cover_color, so the service has to fill
    // these in itself. An empty string counts as missing.
    for (const char* key : {"id", "name", "platform", "status", "updated_at", "cover_color"})
        QVERIFY2(recent[QLatin1String(key)].isString() && !recent[QLatin1String(key)].toString().isEmpty(),
                 key);
    QCOMPARE(summary[QStringLiteral("recent_jobs")].toArray().size(), 1);
    for (const QJsonValue& row : summary[QStringLiteral("recommended_templates")].toArray()) {
        for (const char* key : {"id", "name", "platform", "type"})
            QVERIFY2(row[QLatin1String(key)].isString(), key);
    }
    // The loop above passes without checking anything when the array is empty, so this line makes
    // sure it had rows to look at.
    QVERIFY(!summary[QStringLiteral("recommended_templates")].toArray().isEmpty());
    for (const QJsonValue& row : summary[QStringLiteral("value_added_services")].toArray())
        QVERIFY(row[QStringLiteral("title")].isString());
    // 300 opening points less the 18 charged above.
    QCOMPARE(summary[QStringLiteral("quota_balances")][0][QStringLiteral("remaining")].toInteger(), 282);

    // Figures are per month: next month starts from zero.
    service.clock().advanceSeconds(32LL * 24 * 3600);
    const QJsonObject nextMonth =
        service.get(QStringLiteral("dashboard/summary"), user.licenseToken).data().toObject();
    QCOMPARE(nextMonth[QStringLiteral("monthly_image_count")].toInteger(), 0);
}

void TestServiceCatalogue::healthNeedsNoToken() {
    ServiceHarness service;
    // Sent without a token, unlike the other reads here. Of the six fields checked below, only
    // database has its value pinned; the rest need only be strings.
    const HttpResult health = service.get(QStringLiteral("health"));
    QCOMPARE(health.status, 200);
    QVERIFY(health.success());
    const QJsonObject data = health.data().toObject();
    for (const char* key : {"status", "api", "database", "redis", "version", "timestamp"})
        QVERIFY2(data[QLatin1String(key)].isString(), key);
    QCOMPARE(data[QStringLiteral("database")].toString(), QStringLiteral("ok"));
}

void TestServiceCatalogue::filesAreServedByCapabilityName() {
    ServiceHarness service;
    // The length is given explicitly: one byte for \x89 plus the eight of "PNG fake" makes 9. The
    // download is compared with the same 9 bytes.
    const StoredFile file =
        service.context().files().store(QByteArray("\x89PNG fake", 9), QStringLiteral("png"));
    QVERIFY(
        QRegularExpression(QStringLiteral("^/files/[0-9a-f]{32}\\.png$")).match(file.relativeUrl).hasMatch());
    // Without a public base URL the address is just the relative path; the second store below
    // covers the other case.
    QCOMPARE(service.context().files().addressOf(file), file.relativeUrl);

    const HttpResult fetched = service.request("GET", file.relativeUrl.toStdString());
    QCOMPARE(fetched.status, 200);
    QCOMPARE(fetched.body, std::string("\x89PNG fake", 9));
    QCOMPARE(fetched.contentType, std::string("image/png"));

    // Three ways to miss: a well-formed name that was never stored, an encoded slash that would
    // climb from the files directory into the data directory, and a plain name not of the
    // 32-hex-digit form. Each must give 404.
    for (const char* path : {"/files/0123456789abcdef0123456789abcdef.png", "/files/..%2Fservice.sqlite3",
                             "/files/service.sqlite3"})
        QCOMPARE(service.request("GET", path).status, 404);

    ServiceConfig config;
    config.publicBaseUrl = QStringLiteral("https://cdn.example.test");
    // Opens the service's own files directory again, this time with a base URL. The directory has
    // to match, because the path recovered from the absolute address is compared with the path of
    // the file stored earlier.
    FileStore absolute(service.dataDir() + QStringLiteral("/files"), config.publicBaseUrl);
    QCOMPARE(absolute.addressOf(file), QStringLiteral("https://cdn.example.test") + file.relativeUrl);
    QCOMPARE(absolute.pathForAddress(absolute.addressOf(file)), std::optional<QString>(file.path));
}

void TestServiceCatalogue::dataSurvivesRestart() {
    // Declared before both harnesses because the directory is deleted when this object is
    // destroyed; it has to outlast them.
    QTemporaryDir dir;
    HarnessOptions options;
    options.dataDir = dir.path();
    // Both harnesses share this clock, so the second run carries on at the same time as the first
    // and no token ages between them.
    options.clock = std::make_shared<ManualClock>();
    SignedIn user;
    QString orderNo;
    {
        // The inner scope destroys the first harness before the second opens the same data
        // directory. Only the tokens and the order number are carried out of it.
        ServiceHarness first(options);
        user = first.signIn();
        first.post(QStringLiteral("products"), productBody("保温杯"), user.licenseToken);
        first.post(QStringLiteral("products/selling-point-suggestions"),
                   {{QStringLiteral("name"), QStringLiteral("保温杯")},
                    {QStringLiteral("idempotency_key"), QStringLiteral("k")}},
                   user.licenseToken);
        // The order is created but not paid here, so it must still be payable after the restart.
        orderNo = first
                      .post(QStringLiteral("wallet/orders"),
                            {{QStringLiteral("pack_id"), QStringLiteral("pack_trial")}}, user.licenseToken)
                      .data()[QStringLiteral("order_no")]
                      .toString();
    }
    ServiceHarness second(options);
    // Tokens, balance, log, products, idempotency keys and orders are all where they were.
    QCOMPARE(second.remaining(user.licenseToken), 297);
    QCOMPARE(second.get(QStringLiteral("products"), user.licenseToken).data().toArray().size(), 1);
    QCOMPARE(second.get(QStringLiteral("license/usage-logs"), user.licenseToken).data().toArray().size(), 2);
    // Repeats the earlier call with the same idempotency key. The balance stays at 297; charging
    // again would bring it to 294.
    second.post(QStringLiteral("products/selling-point-suggestions"),
                {{QStringLiteral("name"), QStringLiteral("保温杯")},
                 {QStringLiteral("idempotency_key"), QStringLiteral("k")}},
                user.licenseToken);
    QCOMPARE(second.remaining(user.licenseToken), 297);
    QCOMPARE(second.request("POST", "/pay/" + orderNo.toStdString() + "/confirm").status, 200);
    // Confirming the order from the first run credits its 100 points: 297 + 100 = 397.
    QCOMPARE(second.remaining(user.licenseToken), 397);
    QCOMPARE(second
                 .post(QStringLiteral("account/auth/refresh"),
                       {{QStringLiteral("refresh_token"), user.refreshToken}})
                 .status,
             200);
}

void TestServiceCatalogue::servesHttpsWithTheGivenCertificate() {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess make;
    // Makes a throwaway self-signed certificate valid for one day. The -nodes option leaves the
    // key unencrypted, so it can be loaded without a passphrase.
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                         QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                         QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // False if openssl fails to start or takes over 60 seconds; the exit code is worth reading
    // only after this.
    QVERIFY(make.waitForFinished(60000));
    QCOMPARE(make.exitCode(), 0);

    HarnessOptions options;
    options.config.tlsCert = cert;
    options.config.tlsKey = key;
    ServiceHarness service(options);
    httplib::SSLClient client("127.0.0.1", service.port());
    // The certificate is self-signed, so with verification on the client would refuse the
    // connection.
    client.enable_server_certificate_verification(false);
    // Returns the parsed reply, or an empty object when the connection fails. Lookups on that give
    // empty strings, so a failure surfaces in the final check on the address instead of
    // dereferencing a missing result.
    auto post = [&](const char* path, const char* body, const QString& token = {}) {
        httplib::Headers headers;
        if (!token.isEmpty())
            headers.emplace("Authorization", "Bearer " + token.toStdString());
        auto result = client.Post(path, headers, body, "application/json");
        return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object()
                      : QJsonObject();
    };
    auto health = client.Get("/api/health");
    QVERIFY(health);
    QCOMPARE(health->status, 200);
    // Start of a chain: the access token buys the license token, which in turn authorises the
    // order. The access token sits at the top level of its reply, while the next two replies wrap
    // their content in "data".
    const QString access = post("/api/account/auth/phone/verify",
                                R"({"phone_number":"13800138000","code":"246810","device_id":"d"})")
                               .value(QStringLiteral("access_token"))
                               .toString();
    const QString license = post("/api/license/account/session", R"({"device_id":"d"})", access)
                                .value(QStringLiteral("data"))[QStringLiteral("license_token")]
                                .toString();
    const QJsonObject data = post("/api/wallet/orders", R"({"pack_id":"pack_pro"})", license)
                                 .value(QStringLiteral("data"))
                                 .toObject();
    // The checkout address follows the scheme the service is served with.
    QVERIFY(data[QStringLiteral("payment_url")].toString().startsWith(QStringLiteral("https://127.0.0.1:")));

    // Plain HTTP to the TLS port gets nothing.
    QCOMPARE(service.get(QStringLiteral("health")).status, 0);
}

void TestServiceCatalogue::migrationsRunEachStepOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite3"));
    // The list only grows: steps are appended and earlier ones stay in place. CREATE TABLE has no
    // IF NOT EXISTS, so running the first step twice would fail, which is how the repeated calls
    // below prove it is skipped.
    std::vector<std::string> steps = {"CREATE TABLE things (id TEXT PRIMARY KEY)"};
    {
        Database database(path);
        auto db = database.acquire();
        migrateTrack(*db, "area", steps);
        migrateTrack(*db, "area", steps); // a second start runs nothing again
        steps.push_back("ALTER TABLE things ADD COLUMN name TEXT");
        // Only the new second step may run now. The insert that follows names the added column, so
        // it would fail if the step had been skipped.
        migrateTrack(*db, "area", steps);
        auto insert = db->prepare("INSERT INTO things (id, name) VALUES (?, ?)");
        insert.bindAll(QStringLiteral("a"), QStringLiteral("名"));
        insert.exec();
    }
    Database reopened(path);
    auto db = reopened.acquire();
    auto row = db->prepare("SELECT name FROM things WHERE id = ?");
    row.bindAll(QStringLiteral("a"));
    QVERIFY(row.step());
    QCOMPARE(row.text(0), QStringLiteral("名"));
    // The same SQL may be open twice on one connection without the inner one resetting the outer one.
    auto insert = db->prepare("INSERT INTO things (id, name) VALUES (?, ?)");
    // A second row gives the outer loop below two passes, so that a disturbed scan can show.
    insert.bindAll(QStringLiteral("b"), QStringLiteral("乙"));
    insert.exec();
    auto outer = db->prepare("SELECT id FROM things ORDER BY id");
    QStringList seen;
    while (outer.step()) {
        // Destroyed at the end of each pass while the outer query is midway. If both shared one
        // underlying statement, the outer scan would lose its place and the collected ids would
        // not be exactly a, b.
        auto inner = db->prepare("SELECT id FROM things ORDER BY id");
        QVERIFY(inner.step());
        seen.append(outer.text(0));
    }
    // The extra parentheses keep the comma inside the braces from being read as a macro argument
    // separator.
    QCOMPARE(seen, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // An older program must not write into a schema it does not know.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, migrateTrack(*db, "area", {steps.front()}));
}

void TestServiceCatalogue::portInUseFailsTheStart() {
    ServiceHarness running;
    QTemporaryDir dir;
    ServiceConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = running.port();
    // Gives the second server a data directory of its own, so the port is the only thing the two
    // compete for.
    config.dataDir = dir.path();
    ServiceContext context(config);
    // Built on the context, which is declared first and so outlives it. The failure must come from
    // bind() itself, before any serving starts.
    Server second(context);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, second.bind());
}

// Supplies main() with a core application, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServiceCatalogue)
#include "tst_service_catalogue.moc"
