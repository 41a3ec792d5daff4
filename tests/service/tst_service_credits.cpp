#include "ServiceHarness.h"

#include "domain/Credits.h"
#include "domain/Wallet.h"
#include "store/Database.h"

#include <QSet>
#include <QTest>

#include <thread>
#include <vector>

using namespace vornalux::service;
using namespace vornalux::service::test;

namespace {

// Only the key varies between calls, so a difference in charging can be put down to the key alone.
// The count of 4 is the number of suggestions the charging test expects back, and the material
// text is looked for in the first of them.
QJsonObject suggestionBody(const QString& key) {
    return {{QStringLiteral("name"), QStringLiteral("保温杯")},
            {QStringLiteral("category"), QStringLiteral("家居日用")},
            {QStringLiteral("idempotency_key"), key},
            {QStringLiteral("material_or_ingredient"), QStringLiteral("316 不锈钢")},
            {QStringLiteral("count"), 4}};
}

// Does not check the status: if the data is not an array, toArray() yields an empty one, so a
// failed call surfaces in the caller's size or field checks.
QJsonArray usageLogs(ServiceHarness& service, const QString& token) {
    return service.get(QStringLiteral("license/usage-logs"), token).data().toArray();
}

} // namespace

class TestServiceCredits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newAccountStartsWithLoggedGrant();
    void paidRequestChargesOncePerKey();
    void concurrentRepeatsChargeOnce();
    void shortBalanceRefusesWithoutCharging();
    void redeemCreditsOncePerAccount();
    void aCodeIsSpentByItsFirstRedemption();
    void redeemRefusesUnknownCodes_data();
    void redeemRefusesUnknownCodes();
    void packsListShape();
    void paymentCreditsOrderOnce();
    void expiredOrderCannotBePaid();
    void trialPackIsSoldOncePerAccount();
    void onceOnlyPackIsCreditedOnceHoweverOrdered();
    void ordersAreVisibleToTheirOwnerOnly();
};

void TestServiceCredits::newAccountStartsWithLoggedGrant() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const HttpResult quota = service.get(QStringLiteral("license/quota"), user.licenseToken);
    QCOMPARE(quota.status, 200);
    // The quota is a list of balances, not a single object, even for an account that has just been
    // opened.
    QVERIFY(quota.data().isArray());
    const QJsonArray logs = usageLogs(service, user.licenseToken);
    QCOMPARE(logs.size(), 1);
    const QJsonObject grant = logs.at(0).toObject();
    // Log amounts count credits spent, so credits received are negative. In each row the balance
    // after equals the balance before minus the amount, here 0 - (-300) = 300.
    QCOMPARE(grant[QStringLiteral("amount")].toInteger(), -300);
    QCOMPARE(grant[QStringLiteral("before_remaining")].toInteger(), 0);
    QCOMPARE(grant[QStringLiteral("after_remaining")].toInteger(), 300);
    QCOMPARE(grant[QStringLiteral("quota_type")].toString(), QStringLiteral("Q_COIN"));
    // The key is passed as the failure message, so a failing run names the field that is absent or
    // not a string.
    for (const char* key : {"id", "action", "resource_type", "resource_id", "created_at"})
        QVERIFY2(grant[QLatin1String(key)].isString(), key);
}

void TestServiceCredits::paidRequestChargesOncePerKey() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const HttpResult first = service.post(QStringLiteral("products/selling-point-suggestions"),
                                          suggestionBody("k-1"), user.licenseToken);
    QCOMPARE(first.status, 200);
    const QJsonArray points = first.data().toArray();
    QCOMPARE(points.size(), 4);
    for (const QJsonValue& point : points)
        QVERIFY(point.isString() && !point.toString().isEmpty());
    // The material appears only in the request body, so finding it here shows that the inputs
    // shape the suggestions.
    QVERIFY(points.at(0).toString().contains(QStringLiteral("316 不锈钢")));
    QCOMPARE(service.remaining(user.licenseToken), 297);

    // The same key answers the first result and charges nothing, even with other inputs.
    QJsonObject changed = suggestionBody("k-1");
    // With the name changed under an old key, equal suggestions and a balance still at 297 show
    // that the key alone decides what counts as a repeat; the body is not compared.
    changed[QStringLiteral("name")] = QStringLiteral("别的商品");
    const HttpResult repeat =
        service.post(QStringLiteral("products/selling-point-suggestions"), changed, user.licenseToken);
    QCOMPARE(repeat.data().toArray(), points);
    QCOMPARE(service.remaining(user.licenseToken), 297);

    // A new key with the same body is a new purchase: the balance goes from 297 to 294.
    QCOMPARE(service
                 .post(QStringLiteral("products/selling-point-suggestions"), suggestionBody("k-2"),
                       user.licenseToken)
                 .status,
             200);
    QCOMPARE(service.remaining(user.licenseToken), 294);

    // Three requests were sent, but the repeat wrote no row. The latest row fits the sign rule of
    // the grant: 297 - 3 = 294.
    const QJsonArray logs = usageLogs(service, user.licenseToken);
    QCOMPARE(logs.size(), 3); // two charges and the grant, newest first
    const QJsonObject latest = logs.at(0).toObject();
    QCOMPARE(latest[QStringLiteral("action")].toString(), QStringLiteral("draft_selling_point_suggestion"));
    QCOMPARE(latest[QStringLiteral("amount")].toInteger(), 3);
    QCOMPARE(latest[QStringLiteral("before_remaining")].toInteger(), 297);
    QCOMPARE(latest[QStringLiteral("after_remaining")].toInteger(), 294);

    // Keys belong to their account: another account's same key is charged afresh.
    const SignedIn other = service.signIn(QStringLiteral("13700137000"));
    // This account opens with its own 300, so 297 means it paid. Had the key been shared between
    // accounts, it would have received the stored answer and stayed at 300.
    service.post(QStringLiteral("products/selling-point-suggestions"), suggestionBody("k-1"),
                 other.licenseToken);
    QCOMPARE(service.remaining(other.licenseToken), 297);
}

void TestServiceCredits::concurrentRepeatsChargeOnce() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    constexpr int kClients = 12;
    // Sized in full before any thread starts, so the vector never reallocates and each thread
    // writes only to its own element. That is why no lock is needed.
    std::vector<QJsonArray> answers(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run. Everything else is captured by reference and outlives the threads, which are joined
        // below.
        clients.emplace_back([&, i] {
            answers[i] = service
                             .post(QStringLiteral("products/selling-point-suggestions"),
                                   suggestionBody("same"), user.licenseToken)
                             .data()
                             .toArray();
        });
    }
    // All threads are joined before the first check. A failing QCOMPARE returns from the test at
    // once, and destroying a thread that is still joinable would end the whole process.
    for (auto& client : clients)
        client.join();
    // One charge leaves 300 - 3 = 297; twelve separate charges would have left 264.
    QCOMPARE(service.remaining(user.licenseToken), 297);
    // Requests that lose the race must still get the winner's suggestions. One that was refused
    // would leave an empty array here and differ from a real answer.
    for (const QJsonArray& answer : answers)
        QCOMPARE(answer, answers.front());
    // The grant and a single charge.
    QCOMPARE(usageLogs(service, user.licenseToken).size(), 2);
}

void TestServiceCredits::shortBalanceRefusesWithoutCharging() {
    ServiceConfig config;
    // One credit less than the price of 3, the closest a balance can come without being enough.
    config.initialCredits = 2;
    ServiceHarness service(config);
    const SignedIn user = service.signIn();
    const HttpResult refused = service.post(QStringLiteral("products/selling-point-suggestions"),
                                            suggestionBody("k"), user.licenseToken);
    QCOMPARE(refused.status, 402);
    QCOMPARE(refused.success(), false);
    QVERIFY(refused.errorMessage().startsWith(QStringLiteral("服务额度不足")));
    QCOMPARE(service.remaining(user.licenseToken), 2);
    // Only the opening grant is logged; a refused request leaves no row, not even one with amount
    // 0.
    QCOMPARE(usageLogs(service, user.licenseToken).size(), 1);
}

void TestServiceCredits::redeemCreditsOncePerAccount() {
    // Declared before the service, so the directory with the codes file is removed only after the
    // service has been destroyed.
    QTemporaryDir dir;
    QFile codes(dir.filePath(QStringLiteral("codes.csv")));
    QVERIFY(codes.open(QIODevice::WriteOnly));
    // Good rows stand between a comment line and a row without a comma. Both codes are redeemed
    // below, which shows that the bad row does not stop the reading and that the space before 500
    // does no harm.
    codes.write("# demo codes\nWELCOME100,100\nbroken line\nVIP500, 500\n");
    // QFile buffers its writes, so the file is closed before the service that reads it is created.
    codes.close();
    ServiceConfig config;
    config.redeemCodesFile = codes.fileName();
    ServiceHarness service(config);
    const SignedIn user = service.signIn();

    // Codes are typed in capitals in the client; a lower-case entry is the same code.
    const HttpResult first =
        service.post(QStringLiteral("license/redeem"),
                     {{QStringLiteral("redeem_code"), QStringLiteral(" welcome100 ")}}, user.licenseToken);
    QCOMPARE(first.status, 200);
    // Comparing the whole object also fails on an extra or missing key. The balance is 300 + 100 =
    // 400. The inner parentheses keep the commas of the braces from splitting the macro's
    // arguments.
    QCOMPARE(first.data().toObject(), (QJsonObject{{QStringLiteral("credited_service_credits"), 100},
                                                   {QStringLiteral("credited_q_coins"), 100},
                                                   {QStringLiteral("balance"), 400},
                                                   {QStringLiteral("deduplicated"), false}}));
    const QJsonObject log = usageLogs(service, user.licenseToken).at(0).toObject();
    QCOMPARE(log[QStringLiteral("action")].toString(), QStringLiteral("redeem_service_credit"));
    QCOMPARE(log[QStringLiteral("amount")].toInteger(), -100);

    const HttpResult repeat =
        service.post(QStringLiteral("license/redeem"),
                     {{QStringLiteral("redeem_code"), QStringLiteral("WELCOME100")}}, user.licenseToken);
    // Redeeming again is a success that gives nothing rather than an error: the answer is 200 with
    // the flag set, 0 credited and the balance still at 400.
    QCOMPARE(repeat.status, 200);
    QCOMPARE(repeat.data()[QStringLiteral("deduplicated")].toBool(), true);
    QCOMPARE(repeat.data()[QStringLiteral("credited_service_credits")].toInteger(), 0);
    QCOMPARE(repeat.data()[QStringLiteral("balance")].toInteger(), 400);
    QCOMPARE(service.remaining(user.licenseToken), 400);

    const SignedIn other = service.signIn(QStringLiteral("13700137000"));
    const HttpResult otherFirst =
        service.post(QStringLiteral("license/redeem"),
                     {{QStringLiteral("redeem_code"), QStringLiteral("VIP500")}}, other.licenseToken);
    // The second account has its own 300, and the code adds 500.
    QCOMPARE(otherFirst.data()[QStringLiteral("balance")].toInteger(), 800);
}

void TestServiceCredits::aCodeIsSpentByItsFirstRedemption() {
    ServiceHarness service;
    service.context().credits().addRedeemCode(QStringLiteral("ONCE-ONLY"), 100);
    std::vector<SignedIn> users;
    for (int i = 0; i < 20; ++i)
        users.push_back(service.signIn(QStringLiteral("1360013%1").arg(i, 4, 10, QLatin1Char('0')),
                                       QStringLiteral("device-%1").arg(i)));
    const qint64 before = service.remaining(users[0].licenseToken);

    std::vector<HttpResult> answers(users.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < users.size(); ++i) {
        threads.emplace_back([&, i] {
            answers[i] = service.post(QStringLiteral("license/redeem"),
                                      {{QStringLiteral("redeem_code"), QStringLiteral("once-only")}},
                                      users[i].licenseToken);
        });
    }
    for (auto& thread : threads)
        thread.join();

    int winner = -1;
    qint64 credited = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].status == 200) {
            QCOMPARE(winner, -1);
            winner = int(i);
        } else {
            QCOMPARE(answers[i].status, 409);
            QCOMPARE(answers[i].errorCode(), QStringLiteral("REDEEM_CODE_USED"));
        }
        credited += service.remaining(users[i].licenseToken) - before;
    }
    QVERIFY(winner >= 0);
    QCOMPARE(credited, 100);
    // The winner's repeat is still the friendly "already redeemed" answer, crediting nothing.
    const HttpResult repeat = service.post(QStringLiteral("license/redeem"),
                                           {{QStringLiteral("redeem_code"), QStringLiteral("ONCE-ONLY")}},
                                           users[winner].licenseToken);
    QCOMPARE(repeat.status, 200);
    QCOMPARE(repeat.data()[QStringLiteral("deduplicated")].toBool(), true);
    QCOMPARE(repeat.data()[QStringLiteral("balance")].toInteger(), before + 100);
}

void TestServiceCredits::redeemRefusesUnknownCodes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    // Text that matches no code is 404, while spaces alone count as no code at all and make the
    // request itself invalid, hence 400. The quote row holds SQL syntax, which has to be looked up
    // as an ordinary, unknown code.
    QTest::newRow("unknown") << "NOPE-1234" << 404;
    QTest::newRow("empty") << "  " << 400;
    QTest::newRow("quote") << "X' OR '1'='1" << 404;
}

void TestServiceCredits::redeemRefusesUnknownCodes() {
    QFETCH(QString, code);
    QFETCH(int, status);
    ServiceHarness service;
    // A real code has to exist, or the refusals would prove little: with an empty table any lookup
    // finds nothing. If the quote row's text became part of the query, it could match this code
    // and raise the balance to 350.
    service.context().credits().addRedeemCode(QStringLiteral("REAL1234"), 50);
    const SignedIn user = service.signIn();
    const HttpResult result = service.post(QStringLiteral("license/redeem"),
                                           {{QStringLiteral("redeem_code"), code}}, user.licenseToken);
    QCOMPARE(result.status, status);
    QVERIFY(!result.errorMessage().isEmpty());
    QCOMPARE(service.remaining(user.licenseToken), 300);
}

void TestServiceCredits::packsListShape() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const HttpResult packs = service.get(QStringLiteral("wallet/packs"), user.licenseToken);
    QCOMPARE(packs.status, 200);
    const QJsonArray list = packs.data().toArray();
    // The expected number comes from the service's own pack table, so adding a pack does not break
    // this test, while a pack lost on the way to the client does.
    QCOMPARE(list.size(), int(Wallet::packs().size()));
    for (const QJsonValue& value : list) {
        const QJsonObject pack = value.toObject();
        for (const char* key : {"id", "name", "description", "product_scope", "terms"})
            QVERIFY2(pack[QLatin1String(key)].isString(), key);
        QVERIFY(pack[QStringLiteral("service_credits")].toInteger() > 0);
        QVERIFY(pack[QStringLiteral("price")].toDouble() > 0);
        QVERIFY(pack[QStringLiteral("valid_days")].toInteger() > 0);
        // A new account has bought nothing, so every pack is open to it and the message is left
        // out altogether instead of being sent empty. The trial pack test covers the opposite
        // case.
        QCOMPARE(pack[QStringLiteral("eligible")].toBool(), true);
        QVERIFY(!pack.contains(QStringLiteral("eligibility_message")));
    }
}

void TestServiceCredits::paymentCreditsOrderOnce() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const HttpResult order =
        service.post(QStringLiteral("wallet/orders"),
                     {{QStringLiteral("pack_id"), QStringLiteral("pack_standard")}}, user.licenseToken);
    QCOMPARE(order.status, 200);
    const QString orderNo = order.data()[QStringLiteral("order_no")].toString();
    // The /pay requests below carry no token, so the order number alone leads to the order. That
    // is why its length matters.
    QVERIFY(orderNo.size() >= 32);
    const QString url = order.data()[QStringLiteral("payment_url")].toString();
    // The link uses the port this service is listening on, so the payment page can be opened at
    // the address the client receives.
    QCOMPARE(url, QStringLiteral("http://127.0.0.1:%1/pay/%2").arg(service.port()).arg(orderNo));
    QVERIFY(QDateTime::fromString(order.data()[QStringLiteral("expires_at")].toString(), Qt::ISODateWithMs)
                .isValid());

    // Placing an order credits nothing yet; it stays PENDING until the payment is confirmed.
    HttpResult status = service.get(QStringLiteral("wallet/orders/") + orderNo, user.licenseToken);
    QCOMPARE(status.data()[QStringLiteral("status")].toString(), QStringLiteral("PENDING"));

    const HttpResult page = service.request("GET", "/pay/" + orderNo.toStdString());
    QCOMPARE(page.status, 200);
    QVERIFY(page.contentType.starts_with("text/html"));
    const QString html = QString::fromStdString(page.body);
    QVERIFY(html.contains(QStringLiteral("标准服务包")));
    QVERIFY(html.contains(QStringLiteral("¥49.90")));
    // The page's form has to post to the same confirm route that the loop below calls directly.
    QVERIFY(html.contains(QStringLiteral("action=\"/pay/%1/confirm\"").arg(orderNo)));

    // Confirming twice stands for a double click or a repeated submit. Both answers are 200, but
    // only the first may credit: 300 + 600 = 900, where a second credit would give 1500.
    for (int i = 0; i < 2; ++i) {
        const HttpResult confirm = service.request("POST", "/pay/" + orderNo.toStdString() + "/confirm");
        QCOMPARE(confirm.status, 200);
        QVERIFY(confirm.contentType.starts_with("text/html"));
    }
    status = service.get(QStringLiteral("wallet/orders/") + orderNo, user.licenseToken);
    QCOMPARE(status.data()[QStringLiteral("status")].toString(), QStringLiteral("PAID"));
    QCOMPARE(status.data()[QStringLiteral("service_credits")].toInteger(), 600);
    QVERIFY(status.data()[QStringLiteral("paid_at")].isString());
    QCOMPARE(service.remaining(user.licenseToken), 900);
    const QJsonObject log = usageLogs(service, user.licenseToken).at(0).toObject();
    QCOMPARE(log[QStringLiteral("action")].toString(), QStringLiteral("alipay_service_credit_purchase"));
    QCOMPARE(log[QStringLiteral("amount")].toInteger(), -600);
    // The grant and one purchase; the second confirmation added no row.
    QCOMPARE(usageLogs(service, user.licenseToken).size(), 2);

    // An order number that was never issued is 404 with either method.
    QCOMPARE(service.request("GET", "/pay/VX0000000000/confirm").status, 404);
    QCOMPARE(service.request("POST", "/pay/VX0000000000/confirm").status, 404);
}

void TestServiceCredits::expiredOrderCannotBePaid() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const QString orderNo =
        service
            .post(QStringLiteral("wallet/orders"), {{QStringLiteral("pack_id"), QStringLiteral("pack_pro")}},
                  user.licenseToken)
            .data()[QStringLiteral("order_no")]
            .toString();
    // The service reads time from the harness clock, so the order's lifetime passes without
    // waiting. One second beyond the limit is enough to expire it.
    service.clock().advanceSeconds(Wallet::kOrderLifetimeSeconds + 1);
    // The late payment is refused with 410, and the order then reads EXPIRED, so the client can
    // tell it from one still waiting.
    QCOMPARE(service.request("POST", "/pay/" + orderNo.toStdString() + "/confirm").status, 410);
    QCOMPARE(service.get(QStringLiteral("wallet/orders/") + orderNo, user.licenseToken)
                 .data()[QStringLiteral("status")]
                 .toString(),
             QStringLiteral("EXPIRED"));
    QCOMPARE(service.remaining(user.licenseToken), 300);
}

void TestServiceCredits::trialPackIsSoldOncePerAccount() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const QJsonObject trial{{QStringLiteral("pack_id"), QStringLiteral("pack_trial")}};
    const QString orderNo = service.post(QStringLiteral("wallet/orders"), trial, user.licenseToken)
                                .data()[QStringLiteral("order_no")]
                                .toString();
    // The status is not checked here, but the refusals below depend on this payment going through:
    // it is the paid order that makes the account ineligible.
    service.request("POST", "/pay/" + orderNo.toStdString() + "/confirm");

    const QJsonArray packs = service.get(QStringLiteral("wallet/packs"), user.licenseToken).data().toArray();
    // The pack is found by id, so the order of the list does not matter. The check against end()
    // comes before the iterator is used.
    const auto it = std::find_if(packs.begin(), packs.end(), [](const QJsonValue& pack) {
        return pack[QStringLiteral("id")].toString() == QLatin1String("pack_trial");
    });
    QVERIFY(it != packs.end());
    QCOMPARE((*it)[QStringLiteral("eligible")].toBool(), false);
    QVERIFY(!(*it)[QStringLiteral("eligibility_message")].toString().isEmpty());
    const HttpResult again = service.post(QStringLiteral("wallet/orders"), trial, user.licenseToken);
    // The list only tells the client that the pack is closed to it; the order route has to enforce
    // that itself, with a code the client can act on.
    QCOMPARE(again.status, 409);
    QCOMPARE(again.errorCode(), QStringLiteral("PACK_NOT_ELIGIBLE"));
    // An unknown pack is refused differently: 404, not the 409 of a pack that exists but is closed
    // to this account.
    QCOMPARE(service
                 .post(QStringLiteral("wallet/orders"), {{QStringLiteral("pack_id"), QStringLiteral("nope")}},
                       user.licenseToken)
                 .status,
             404);
}

void TestServiceCredits::onceOnlyPackIsCreditedOnceHoweverOrdered() {
    ServiceHarness service;
    const SignedIn user = service.signIn();
    const QJsonObject trial{{QStringLiteral("pack_id"), QStringLiteral("pack_trial")}};
    // Ordering again while an order is open answers that order rather than opening another.
    QSet<QString> orderNumbers;
    // The set drops duplicates, so a size of 1 after three orders means each answer carried the
    // same number.
    for (int i = 0; i < 3; ++i) {
        const HttpResult order = service.post(QStringLiteral("wallet/orders"), trial, user.licenseToken);
        QCOMPARE(order.status, 200);
        orderNumbers.insert(order.data()[QStringLiteral("order_no")].toString());
    }
    QCOMPARE(orderNumbers.size(), 1);

    // An order opened some other way (an older service, a race) is refused at payment once one is paid.
    const QString second = QStringLiteral("VX20260101000000AAAABBBBCCCCDDDDEEEEFFFF00001111");
    {
        // The inner block gives up the database handle before the payment requests go out.
        auto db = service.context().database().acquire();
        // Copies the open order's row under a new number, so account, pack, price and expiry all
        // match. Nothing but the payment of the first order can then be the reason for refusing
        // the second. The placeholders are bound in order: the new number, then the one to copy
        // from.
        db->prepare("INSERT INTO orders (order_no, account_id, pack_id, amount, credits, status, created_at, "
                    "expires_at) SELECT ?, account_id, pack_id, amount, credits, 'PENDING', created_at, "
                    "expires_at FROM orders WHERE order_no = ?")
            .bindAll(second, *orderNumbers.begin())
            .exec();
    }
    // The order of these two lines matters: whichever order is paid first gets the credits, and
    // the other must then be refused.
    QCOMPARE(service.request("POST", "/pay/" + orderNumbers.begin()->toStdString() + "/confirm").status, 200);
    QCOMPARE(service.request("POST", "/pay/" + second.toStdString() + "/confirm").status, 409);
    // The opening 300 plus a single trial pack of 100; crediting both orders would give 500.
    QCOMPARE(service.remaining(user.licenseToken), 400);
    // The refused order does not stay PENDING: it is closed, and its owner sees it as CANCELLED.
    QCOMPARE(service.get(QStringLiteral("wallet/orders/") + second, user.licenseToken)
                 .data()[QStringLiteral("status")]
                 .toString(),
             QStringLiteral("CANCELLED"));
    QCOMPARE(service.post(QStringLiteral("wallet/orders"), trial, user.licenseToken).status, 409);
}

void TestServiceCredits::ordersAreVisibleToTheirOwnerOnly() {
    ServiceHarness service;
    const SignedIn owner = service.signIn();
    const SignedIn other = service.signIn(QStringLiteral("13700137000"));
    const QString orderNo =
        service
            .post(QStringLiteral("wallet/orders"), {{QStringLiteral("pack_id"), QStringLiteral("pack_pro")}},
                  owner.licenseToken)
            .data()[QStringLiteral("order_no")]
            .toString();
    // Another account gets the same answer as for an order that does not exist, so the reply does
    // not reveal that the number is in use.
    const HttpResult foreign = service.get(QStringLiteral("wallet/orders/") + orderNo, other.licenseToken);
    QCOMPARE(foreign.status, 404);
    QCOMPARE(foreign.errorCode(), QStringLiteral("ORDER_NOT_FOUND"));
    // Paying someone else's order credits its owner, never the payer's session.
    service.request("POST", "/pay/" + orderNo.toStdString() + "/confirm");
    // The confirmation names no account, so the credits go to the one stored with the order: 300 +
    // 2000 for the owner, nothing for the other.
    QCOMPARE(service.remaining(owner.licenseToken), 2300);
    QCOMPARE(service.remaining(other.licenseToken), 300);
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc output is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestServiceCredits)
#include "tst_service_credits.moc"
