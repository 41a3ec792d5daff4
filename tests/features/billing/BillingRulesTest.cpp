// The credit page's own rules, without a service: how movements and prices read, which payment addresses
// may reach the browser, and the page's state while an order is created, against answers from memory.
#include "features/billing/domain/BillingRules.h"
#include "core/network/ApiException.h"
#include "features/auth/domain/AccountModels.h"
#include "features/billing/application/BillingPageState.h"
#include "features/billing/presentation/models/UsageLogList.h"
#include "features/billing/presentation/pages/BillingPage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"
#include "support/AwaitTask.h"

#include <QApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Only the id, the eligibility and its message vary. The id "trial" gets the newcomer name and
// every other id the standard one, while the price of 49.9 is what the page test later expects to
// read as ¥49.90.
QCoinPack pack(const QString& id, bool eligible, std::optional<QString> message = std::nullopt) {
    QCoinPack p;
    p.id = id;
    p.name = id == u"trial"_s ? u"新人体验包"_s : u"标准服务包"_s;
    p.serviceCredits = 600;
    p.price = 49.9;
    p.description = u"适合日常上新。"_s;
    p.productScope = u"商品图、商品文案"_s;
    p.validDays = 365;
    p.terms = u"服务额度购买后不支持退款。"_s;
    p.eligible = eligible;
    p.eligibilityMessage = std::move(message);
    return p;
}

// The amount is a cost: positive takes points away, negative adds them. The balances are stored as
// given and not worked out from the amount, so a test can pass figures that do not add up.
UsageLog log(qint64 amount, const QString& action, qint64 before, qint64 after) {
    UsageLog l;
    l.amount = amount;
    l.action = action;
    l.beforeRemaining = before;
    l.afterRemaining = after;
    return l;
}

// Wallet answers from memory; order creation waits for its gate so tests can look mid-request.
struct FakeWallet {
    // One pack that may not be bought again and one that may, so both states of the buy button
    // appear on the same page.
    QList<QCoinPack> packs{pack(u"trial"_s, false, u"每个账户限购一次。"_s), pack(u"standard"_s, true)};
    QList<UsageLog> logs;
    QString paymentUrl = u"https://pay.example.com/checkout?o=1"_s;
    // Left stopped, this timer holds createOrder in mid-request for as long as a test likes;
    // starting it with 0 lets the order through on a following pass of the event loop.
    QTimer orderGate;
    int orders = 0;

    // Single-shot, so each start lets the gate fire once. A repeating timer would go on firing,
    // and the next order would no longer be held.
    FakeWallet() { orderGate.setSingleShot(true); }

    // The lambdas capture this, so the wallet must outlive the state or page built on them; the
    // tests declare it first. A coroutine lambda also reads its captures through the lambda
    // object, which has to stay alive while an answer is pending. Lists and the payment address
    // are read when the answer is made, so a change to a member shows in the next answer.
    BillingCalls calls() {
        return {
            .packs = [this]() -> QCoro::Task<QList<QCoinPack>> { co_return QList<QCoinPack>(packs); },
            .createOrder = [this](QCoinPack) -> QCoro::Task<QCoinOrder> {
                // Counted before the wait, so an order still held at the gate is already included.
                ++orders;
                co_await qCoro(&orderGate, &QTimer::timeout);
                co_return QCoinOrder{u"VX20260001"_s, paymentUrl};
            },
            .orderStatus = [](QString) -> QCoro::Task<QCoinOrderStatus> { co_return QCoinOrderStatus{}; },
            .usageLogs = [this]() -> QCoro::Task<QList<UsageLog>> { co_return QList<UsageLog>(logs); },
            .redeem = [](QString) -> QCoro::Task<RedeemResult> { co_return RedeemResult{}; },
            .refreshQuota = []() -> QCoro::Task<void> { co_return; },
            .remaining = [] { return qint64(1280); },
            .serviceBase = QUrl(u"http://127.0.0.1:8787/api/"_s),
        };
    }
};

// Several rounds of event processing, because handling one layout or repaint event can post
// further ones; grabbing after a single round could catch a half-settled page.
void shot(QWidget& widget, const QString& name) {
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    const QString folder = qEnvironmentVariable("VORNALUX_TEST_OUTPUT", QDir::tempPath()) + u"/billing"_s;
    QDir().mkpath(folder);
    widget.grab().save(folder + u'/' + name + u".png"_s);
}

} // namespace

class BillingRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::light().apply(*qApp); }

    // The sign is turned round for the reader: a cost of 9 reads "-9 点" and is a charge, -100
    // reads "+100 点" and is not, and 0 reads as free. An action with no title of its own is shown
    // by its raw name.
    void usageRows_data() {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("amountText");
        QTest::addColumn<bool>("charge");
        QTest::newRow("image charged")
            << qint64(9) << u"product_image_generate"_s << u"算法生成商品图"_s << u"-9 点"_s << true;
        QTest::newRow("credit bought") << qint64(-100) << u"alipay_service_credit_purchase"_s
                                       << u"支付宝购买服务包"_s << u"+100 点"_s << false;
        QTest::newRow("free export") << qint64(0) << u"hd_export"_s << u"高清导出"_s << u"免费"_s << false;
        QTest::newRow("older name of a redeem")
            << qint64(-50) << u"redeem_q_coin"_s << u"兑换服务额度"_s << u"+50 点"_s << false;
        QTest::newRow("unknown action verbatim")
            << qint64(3) << u"lighting_relight"_s << u"lighting_relight"_s << u"-3 点"_s << true;
    }

    void usageRows() {
        QFETCH(qint64, amount);
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, amountText);
        QFETCH(bool, charge);
        // The balances stay at 120 and 111 for every row, even for amounts such as -100, so the
        // balance line must come from the recorded figures and not be recalculated from the
        // amount.
        const auto row = BillingRules::usageRow(log(amount, action, 120, 111));
        QCOMPARE(row.title, title);
        QCOMPARE(row.amountText, amountText);
        QCOMPARE(row.charge, charge);
        QCOMPARE(row.balanceLine, u"余额 120 → 111"_s);
    }

    void prices_data() {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decimal") << 29.9 << u"¥29.90"_s;
        QTest::newRow("whole") << 30.0 << u"¥30.00"_s;
        // In doubles 0.1 + 0.2 is slightly more than 0.3, so the text has to be rounded to two
        // decimals instead of printing the stored value.
        QTest::newRow("float noise") << 0.1 + 0.2 << u"¥0.30"_s;
    }

    void prices() {
        QFETCH(double, price);
        QFETCH(QString, text);
        QCOMPARE(BillingRules::priceText(price), text);
    }

    // The rule these rows pin down: https may go to another host, plain http only to the host and
    // port of the service itself, and other schemes not at all.
    void paymentAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https checkout") << u"https://openapi.alipay.com/gateway.do?x=1"_s << true;
        QTest::newRow("the service's own http checkout") << u"http://127.0.0.1:8787/pay/ABC"_s << true;
        // Same host as the service but port 9999 instead of 8787, so matching the host alone is
        // not enough for http.
        QTest::newRow("http on another port") << u"http://127.0.0.1:9999/pay/ABC"_s << false;
        QTest::newRow("http elsewhere") << u"http://pay.example.com/ABC"_s << false;
        QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("script") << u"javascript:alert(1)"_s << false;
        QTest::newRow("custom scheme") << u"alipays://platformapi/startapp"_s << false;
        // An address without a scheme is refused; it is not resolved against the service's base
        // address.
        QTest::newRow("relative") << u"/pay/ABC"_s << false;
        QTest::newRow("empty") << QString() << false;
        // The scheme would pass, but a user name and password in the address are enough to refuse
        // it.
        QTest::newRow("credentials in the address") << u"https://user:pw@pay.example.com/"_s << false;
        // Checkout links carry their signed parameters as they are; a browser opens them all the same.
        QTest::newRow("unencoded braces, quotes, blanks and bars")
            << u"https://openapi.alipay.com/gateway.do?biz_content={\"subject\":\"标准 服务包\"}|v=1"_s
            << true;
        QTest::newRow("unencoded characters still only over https")
            << u"http://pay.example.com/checkout?biz={\"a\":1}"_s << false;
    }

    void paymentAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, openable);
        // The same parsed URL is judged and then checked in its encoded form, so the test covers
        // the value that would be opened and not the text it came from.
        const QUrl parsed = BillingRules::paymentAddress(address);
        QCOMPARE(BillingRules::isOpenablePaymentAddress(parsed, QUrl(u"http://127.0.0.1:8787/api/"_s)),
                 openable);
        // Refused rows stop here, since they are never sent and their encoded form does not
        // matter.
        if (openable) {
            // What reaches the browser is encoded, not the raw text.
            const QString sent = QString::fromLatin1(parsed.toEncoded());
            for (const QChar raw : {u'{', u'"', u' ', u'|'})
                QVERIFY2(!sent.contains(raw), qPrintable(sent));
        }
    }

    // A code the service credits with nothing (not one redeemed before) is still a redeemed code: the
    // input clears, the movements reload and the message says 0 points arrived.
    void redeemCreditingNothing() {
        FakeWallet wallet;
        BillingCalls calls = wallet.calls();
        int logLoads = 0;
        calls.usageLogs = [&logLoads]() -> QCoro::Task<QList<UsageLog>> {
            ++logLoads;
            co_return QList<UsageLog>{};
        };
        calls.redeem = [](QString) -> QCoro::Task<RedeemResult> {
            RedeemResult result;
            result.creditedServiceCredits = 0;
            // With this set, the notice names the credited amount even when it is 0; the redeem
            // test after this one sets it as well, with 100.
            result.statesCredit = true;
            result.balance = 1280;
            co_return result;
        };
        BillingPageState state(std::move(calls));
        // The movements are loaded once up front, so the count taken afterwards is a settled
        // baseline and one further load can only come from the redeem.
        state.reloadUsageLogs();
        QTRY_VERIFY(state.usageLogs().isReady());
        const int loadsBefore = logLoads;
        QSignalSpy notices(&state, &BillingPageState::notice);
        // The code is entered with blanks around it; the answer above ignores its argument, so the
        // test rests on what the state does afterwards.
        state.setRedeemCode(u" FREE-0 "_s);
        awaitTask(state.redeem());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"兑换成功，已到账 0 点服务额度。"_s);
        QCOMPARE(state.redeemCode(), QString());
        // Polled rather than compared at once, because the reload does not have to be finished
        // when redeem() returns.
        QTRY_COMPARE(logLoads, loadsBefore + 1);
        QVERIFY(!state.redeeming());
    }

    // The code was credited: a balance reload failing after it is tried again quietly, and the seller is told
    // of the redeem, not of the reload.
    void aRedeemWhoseBalanceReloadFailsIsStillARedeem() {
        FakeWallet wallet;
        BillingCalls calls = wallet.calls();
        calls.redeem = [](QString) -> QCoro::Task<RedeemResult> {
            RedeemResult result;
            result.creditedServiceCredits = 100;
            result.statesCredit = true;
            co_return result;
        };
        int reloads = 0;
        // Fails on the first call and succeeds from the second on, which makes the retry visible
        // as a count of 2.
        calls.refreshQuota = [&reloads]() -> QCoro::Task<void> {
            if (++reloads == 1)
                throw ApiException(u"网络连接失败，请检查网络后重试。"_s, std::nullopt,
                                   ApiException::Kind::network);
            co_return;
        };
        BillingPageState state(std::move(calls));
        // Shortens the pause before the retry to 10 ms, so the second reload falls well inside the
        // wait below.
        state.setFollowUpPause(std::chrono::milliseconds(10));
        QSignalSpy notices(&state, &BillingPageState::notice);
        state.setRedeemCode(u"VX-100"_s);
        awaitTask(state.redeem());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"兑换成功，已到账 100 点服务额度。"_s);
        QCOMPARE(state.redeemCode(), QString());
        QTRY_COMPARE(reloads, 2);
        // Checked again once the retry has run: a notice about the failed reload, or a second one
        // about the redeem, could still have come in the meantime.
        QCOMPARE(notices.size(), 1);
    }

    // The 26 entries form a chain in which each balance after is the next one's balance before:
    // 1000 → 991, then 991 → 982. Row 0 reading 1000 → 991 shows that the front of the list is
    // kept and the last six entries are dropped.
    void onlyTheFirstTwentyLogsAreListed() {
        QList<UsageLog> logs;
        for (int i = 0; i < 26; ++i)
            logs.append(log(9, u"product_image_generate"_s, 1000 - 9 * i, 991 - 9 * i));
        UsageLogModel model;
        model.setLogs(logs);
        QCOMPARE(model.rowCount(), 20);
        QCOMPARE(model.index(0, 0).data(UsageLogModel::BalanceRole).toString(), u"余额 1000 → 991"_s);
    }

    // A new movement arrives at the top: one row inserted, the others left alone, even when two movements
    // read the same.
    void aNewLogIsOneInsertedRow() {
        // The first two entries are equal in every field, so a model cannot tell them apart by
        // content and has to work out from their position which row is new.
        const QList<UsageLog> before{log(9, u"product_image_generate"_s, 991, 982),
                                     log(9, u"product_image_generate"_s, 991, 982),
                                     log(5, u"copy_generate"_s, 996, 991)};
        UsageLogModel model;
        model.setLogs(before);
        // The spies are made after the first setLogs(), so the signals from filling the empty
        // model are not counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.setLogs(QList<UsageLog>{log(3, u"selling_points_generate"_s, 982, 979)} + before);
        QCOMPARE(resets.count(), 0);
        // Moving every entry down one row and adding a row at the end would also give four rows,
        // but it would report changed data; this check rules that out.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries the parent, the first row and the last row, so argument 1 is where
        // the new row went: the top.
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(model.rowCount(), 4);
    }

    void oneOrderAtATimeAndRefusedAddressesNeverOpen() {
        FakeWallet wallet;
        BillingPage page(wallet.calls());
        QList<QUrl> opened;
        // Takes the place of the browser: addresses are recorded instead of opened, and returning
        // true reports that opening worked.
        page.state()->setUrlOpener([&opened](const QUrl& url) {
            opened.append(url);
            return true;
        });
        QSignalSpy notices(page.state(), &BillingPageState::notice);
        page.resize(1400, 1000);
        page.show();
        QTRY_VERIFY(page.state()->packs().isReady());
        // Looks the button up afresh on each call, by the tile's object name and then inside that
        // tile, so no pointer is held across updates of the page.
        const auto button = [&page](const QString& id) {
            return page.findChild<QWidget*>(u"packTile_"_s + id)->findChild<QPushButton*>(u"buyPack"_s);
        };
        QCOMPARE(button(u"trial"_s)->text(), u"不可重复购买"_s);
        QVERIFY(!button(u"trial"_s)->isEnabled());
        QCOMPARE(page.findChild<QWidget*>(u"packTile_standard"_s)->findChild<QLabel*>(u"packPrice"_s)->text(),
                 u"¥49.90"_s);

        // The gate is still shut, so the order stays in mid-request and the label and disabled
        // state can be checked without racing its end.
        button(u"standard"_s)->click();
        QCOMPARE(button(u"standard"_s)->text(), u"创建订单..."_s);
        QVERIFY(!button(u"standard"_s)->isEnabled());
        QCOMPARE(button(u"trial"_s)->text(), u"不可重复购买"_s);
        // A second order cannot start while the first is being created.
        awaitTask(page.state()->buy(pack(u"standard"_s, true)));
        // createOrder counts before it waits, so a second request would have made this 2. It would
        // also have kept the await above hanging, as the gate has not been opened yet.
        QCOMPARE(wallet.orders, 1);
        shot(page, u"billing-creating-order-wide"_s);
        wallet.orderGate.start(0);
        // An empty buyingPackId() marks the end of the order attempt, whether it succeeded or was
        // refused, so both orders in this test wait on it.
        QTRY_VERIFY(!page.state()->buyingPackId());
        QCOMPARE(opened, QList<QUrl>{QUrl(wallet.paymentUrl)});
        QCOMPARE(page.state()->pendingOrderNumber().value_or(QString()), u"VX20260001"_s);

        // An address that must not reach the browser is refused, and the earlier pending order stays.
        wallet.paymentUrl = u"file:///Applications/Calculator.app"_s;
        button(u"standard"_s)->click();
        wallet.orderGate.start(0);
        QTRY_VERIFY(!page.state()->buyingPackId());
        // Only the latest notice is looked at, because the first order may have left notices of
        // its own.
        QCOMPARE(notices.last().first().toString(), u"无法打开支付宝收银台。"_s);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(page.state()->pendingOrderNumber().value_or(QString()), u"VX20260001"_s);
    }

    // The payment went through: a balance reload that fails afterwards is not the payment's failure. The
    // seller is told the points arrived, the order stops being pending, and the reload is tried again.
    void aConfirmedPaymentStaysConfirmedWhenTheBalanceReloadFails() {
        FakeWallet wallet;
        BillingCalls calls = wallet.calls();
        calls.orderStatus = [](QString) -> QCoro::Task<QCoinOrderStatus> {
            co_return QCoinOrderStatus{u"PAID"_s, 100};
        };
        // The state gets a copy of the calls, and each copy of the lambda shares this one counter,
        // so the test sees reloads whichever copy makes them.
        auto reloads = std::make_shared<int>(0);
        calls.refreshQuota = [reloads]() -> QCoro::Task<void> {
            if (++*reloads == 1)
                throw ApiException(u"服务连接失败，请稍后重试。"_s);
            co_return;
        };
        BillingPageState state(calls);
        state.setUrlOpener([](const QUrl&) { return true; });
        QSignalSpy notices(&state, &BillingPageState::notice);
        // Starting the gate before buy() works because the timer can fire only once awaitTask()
        // runs the event loop, and by then the order is already waiting on it.
        wallet.orderGate.start(0);
        awaitTask(state.buy(pack(u"standard"_s, true)));
        QVERIFY(state.pendingOrderNumber());
        // Clears whatever buying announced, so the count of 1 below belongs to the payment check
        // alone.
        notices.clear();

        awaitTask(state.checkPendingOrder());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), u"支付已确认，100 点服务额度已到账。"_s);
        QVERIFY(!state.pendingOrderNumber());
        QVERIFY(!state.checking());
        // The follow-up pause is not shortened in this test, so the retry comes after the state's
        // own default pause and has to fit within the wait's timeout.
        QTRY_COMPARE(*reloads, 2);
        QCOMPARE(notices.size(), 1);
    }

    void loadingAndFailedCardsWithScreenshots() {
        FakeWallet wallet;
        BillingCalls calls = wallet.calls();
        // Not started until the end of the test, so the pack request stays open and its card keeps
        // showing the loading panel at both widths.
        QTimer never;
        calls.packs = [&never]() -> QCoro::Task<QList<QCoinPack>> {
            co_await qCoro(&never, &QTimer::timeout);
            co_return QList<QCoinPack>{};
        };
        calls.usageLogs = []() -> QCoro::Task<QList<UsageLog>> {
            // A plain runtime_error rather than an ApiException: the card has to reach its error
            // panel for that too. The co_return after it is never reached, but it makes the lambda
            // a coroutine, so the exception is kept in the task instead of escaping from the call
            // itself.
            throw std::runtime_error("连接服务失败，请检查网络后重试。");
            co_return QList<UsageLog>{};
        };
        BillingPage page(std::move(calls));
        page.show();
        for (const int width : {1400, 900}) {
            page.resize(width, 900);
            QTRY_COMPARE(page.findChild<StatePanelStack*>(u"usageLogPanels"_s)->panel(),
                         StatePanelStack::Panel::error);
            QCOMPARE(page.findChild<StatePanelStack*>(u"packPanels"_s)->panel(),
                     StatePanelStack::Panel::loading);
            shot(page, width > 1000 ? u"billing-loading-failed-wide"_s : u"billing-loading-failed-narrow"_s);
        }
        // The packs arrive after all, so no fetch is left waiting when the test ends.
        never.setSingleShot(true);
        // Fires once and lets the waiting request finish with an empty list, which takes the card
        // out of loading.
        never.start(0);
        QTRY_VERIFY(page.findChild<StatePanelStack*>(u"packPanels"_s)->panel() !=
                    StatePanelStack::Panel::loading);
        // No movements yet: the card says so under its title.
        FakeWallet empty;
        // A fresh wallet has no logs, so this page loads an empty list instead of failing. The
        // page has to be shown, since isVisible() is false for a child of a hidden window.
        BillingPage second(empty.calls());
        second.resize(1400, 900);
        second.show();
        QTRY_VERIFY(second.findChild<QLabel*>(u"usageLogEmpty"_s)->isVisible());
        QCOMPARE(second.findChild<QLabel*>(u"usageLogEmpty"_s)->text(), u"当前还没有服务额度记录。"_s);
    }
};

QTEST_MAIN(BillingRulesTest)
#include "BillingRulesTest.moc"
