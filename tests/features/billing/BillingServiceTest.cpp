// The credit page against the stand-in over real HTTP, built by its own factory and driven through its
// widgets: redeem codes, a pack bought through the stand-in's checkout as a buyer would, and what the page
// shows before and after.
#include "ServiceContext.h"
#include "StandInClient.h"
#include "domain/Credits.h"
#include "features/billing/application/BillingPageState.h"
#include "features/billing/presentation/models/UsageLogList.h"
#include "features/billing/presentation/pages/BillingPage.h"
#include "shared/kit/StatePanelStack.h"
#include "shared/theme/AppTheme.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <httplib.h>

using namespace Qt::StringLiterals;
using Panel = StatePanelStack::Panel;

namespace {

// A page built by its factory and shown, together with what the tests observe: the addresses it
// tried to open and the notices it sent. The client is held by reference and must outlive this
// object. The opener captures this object's address, so it has to stay where it was created.
struct ShownBillingPage {
    standin::Client& client;
    std::unique_ptr<QWidget> page;
    // Found among the page's children and owned there, so it is valid only while the page exists.
    BillingPageState* state = nullptr;
    QList<QUrl> opened;
    // Declared after the page and so destroyed before it, which means the spy is gone before the
    // state it listens to.
    std::unique_ptr<QSignalSpy> notices;

    explicit ShownBillingPage(standin::Client& c)
        : client(c)
        , page(createBillingPage(c.context(u"/billing"_s), nullptr)) {
        state = page->findChild<BillingPageState*>(u"billingPageState"_s);
        // Set before the page is shown, so a checkout address lands in the list and no browser is
        // started.
        state->setUrlOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        notices = std::make_unique<QSignalSpy>(state, &BillingPageState::notice);
        page->resize(1400, 1100);
        page->show();
    }

    template <class T>
    T* find(const QString& name) const {
        // A missing widget ends the run with its name in the message, instead of handing a null
        // pointer to a caller that uses it at once.
        auto* widget = page->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    QString balance() const { return find<QLabel>(u"balanceValue"_s)->text(); }
    QPushButton* buyButton(const QString& packId) const {
        return find<QWidget>(u"packTile_"_s + packId)->findChild<QPushButton*>(u"buyPack"_s);
    }
    QString lastNotice() const { return notices->isEmpty() ? QString() : notices->last().first().toString(); }
    // Joins title and amount with a space, giving entries such as "兑换服务额度 +100 点", so one
    // comparison covers both. The order is that of the list, with the first row first.
    QStringList usageTitles() const {
        QStringList titles;
        auto* model = find<QListView>(u"usageLogList"_s)->model();
        for (int i = 0; i < model->rowCount(); ++i)
            titles.append(model->index(i, 0).data(UsageLogModel::TitleRole).toString() + u" "_s +
                          model->index(i, 0).data(UsageLogModel::AmountRole).toString());
        return titles;
    }
    // Both cards load on their own, so both must show content before a test reads balances, tiles
    // or rows.
    void waitForData() const {
        QTRY_COMPARE(find<StatePanelStack>(u"packPanels"_s)->panel(), Panel::content);
        QTRY_COMPARE(find<StatePanelStack>(u"usageLogPanels"_s)->panel(), Panel::content);
    }
};

// The form post a buyer's browser sends from the checkout page.
int confirmAsBuyer(int port, const QUrl& paymentAddress) {
    httplib::Client browser("127.0.0.1", port);
    // Only the path of the payment address is used; the host is fixed and the port comes from the
    // caller.
    const auto page = browser.Get(paymentAddress.path().toStdString());
    if (!page || page->status != 200)
        return -1;
    const std::string action = paymentAddress.path().toStdString() + "/confirm";
    // The page must offer exactly this form before it is sent, so the payment takes a route that a
    // buyer would really find.
    if (page->body.find("action=\"" + action + "\"") == std::string::npos)
        return -2;
    // The body is empty, because the path already says which order is confirmed.
    const auto confirmed = browser.Post(action, "", "application/x-www-form-urlencoded");
    return confirmed ? confirmed->status : -3;
}

} // namespace

class BillingServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::light().apply(*qApp); }

    // Sends a blank, a valid, a repeated and an unknown code through the same input, and checks
    // after each what the page says, what happens to the typed text and what the balance is.
    void redeemCreditsOnceAndTheSecondTimeSaysSo() {
        standin::Client client;
        QVERIFY(client.signedIn());
        client.service.context().credits().addRedeemCode(u"VX-SPRING-100"_s, 100);
        ShownBillingPage ui(client);
        ui.waitForData();
        // The starting balance is read and not assumed, and later checks are relative to it, so
        // the test does not depend on how many points a new account gets.
        const qint64 start = client.controller->quotaOverview().remaining;
        QCOMPARE(ui.balance(), QString::number(start) + u" 点"_s);

        auto* code = ui.find<QLineEdit>(u"redeemCode"_s);
        auto* redeem = ui.find<QPushButton>(u"redeemNow"_s);

        // Nothing typed, or only blanks: asked for a code, nothing sent.
        QTest::keyClicks(code, u"   "_s);
        redeem->click();
        QCOMPARE(ui.lastNotice(), u"请输入兑换码。"_s);

        // The blanks are still in the input after the refusal and would otherwise stand in front
        // of the code.
        code->clear();
        // Typed in lower case, shown and sent in capitals.
        QTest::keyClicks(code, u"vx-spring-100"_s);
        QCOMPARE(code->text(), u"VX-SPRING-100"_s);
        // Return in the input has to do the same as the button, which the later codes use.
        QTest::keyClick(code, Qt::Key_Return);
        QCOMPARE(redeem->text(), u"兑换中..."_s);
        QVERIFY(!redeem->isEnabled());
        QTRY_COMPARE(ui.lastNotice(), u"兑换成功，已到账 100 点服务额度。"_s);
        // Compared without waiting from here to the balance: when the success notice is sent, the
        // button, the input and the balance must already be up to date.
        QCOMPARE(redeem->text(), u"立即兑换"_s);
        QVERIFY(redeem->isEnabled());
        QCOMPARE(code->text(), QString());
        QCOMPARE(ui.balance(), QString::number(start + 100) + u" 点"_s);
        // The list of movements may be reloaded after the notice, so this one is waited for. The
        // empty check comes first because first() needs an entry.
        QTRY_VERIFY(!ui.usageTitles().isEmpty() && ui.usageTitles().first() == u"兑换服务额度 +100 点"_s);

        // The same code again: the balance as it stands, nothing credited, the input cleared all the same.
        QTest::keyClicks(code, u"VX-SPRING-100"_s);
        redeem->click();
        QTRY_COMPARE(ui.lastNotice(), u"该兑换码已兑换，当前余额 %1 点。"_s.arg(start + 100));
        QCOMPARE(code->text(), QString());
        QCOMPARE(client.controller->quotaOverview().remaining, start + 100);

        // An unknown code: the service's refusal, and what was typed stays for correcting.
        QTest::keyClicks(code, u"NO-SUCH-CODE"_s);
        redeem->click();
        // Waits for the button and not for a text, since the wording of this refusal belongs to
        // the service. The click switches the button off at once, so the wait really covers the
        // request.
        QTRY_VERIFY(redeem->isEnabled());
        QVERIFY(!ui.lastNotice().isEmpty());
        QVERIFY(!ui.lastNotice().startsWith(u"兑换成功"_s));
        QCOMPARE(code->text(), u"NO-SUCH-CODE"_s);
        QCOMPARE(client.controller->quotaOverview().remaining, start + 100);
    }

    // A code a screen reader or a voice-control tool sets through the accessibility interface (the whole
    // value, or an edit of it) is the code redeemed, in capitals, and the page's redraws keep it.
    void codeSetThroughAccessibilityIsRedeemed_data() {
        QTest::addColumn<bool>("asEdit");
        QTest::newRow("whole value") << false;
        QTest::newRow("edited") << true;
    }

    void codeSetThroughAccessibilityIsRedeemed() {
        QFETCH(bool, asEdit);
        standin::Client client;
        QVERIFY(client.signedIn());
        client.service.context().credits().addRedeemCode(u"VX-AUTUMN-50"_s, 50);
        ShownBillingPage ui(client);
        ui.waitForData();
        auto* code = ui.find<QLineEdit>(u"redeemCode"_s);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(code);
        QVERIFY(iface);
        if (asEdit) {
            QAccessibleEditableTextInterface* editable = iface->editableTextInterface();
            QVERIFY(editable);
            editable->insertText(0, u"vx-autumn"_s);
            editable->insertText(9, u"-50"_s);
        } else {
            iface->setText(QAccessible::Value, u"vx-autumn-50"_s);
        }
        QCOMPARE(code->text(), u"VX-AUTUMN-50"_s);
        ui.find<QPushButton>(u"redeemNow"_s)->click();
        // The busy redraw happens before the answer; the code is still there through it.
        QCOMPARE(code->text(), u"VX-AUTUMN-50"_s);
        QTRY_COMPARE(ui.lastNotice(), u"兑换成功，已到账 50 点服务额度。"_s);
    }

    void packBoughtThroughTheCheckoutArrivesAfterTheCheck() {
        standin::Client client;
        ShownBillingPage ui(client);
        ui.waitForData();
        const qint64 start = client.controller->quotaOverview().remaining;
        auto* pending = ui.find<QWidget>(u"pendingOrderCard"_s);
        QVERIFY(!pending->isVisible());
        standin::shot(*ui.page, u"billing"_s, u"billing-ready-wide"_s);

        // The once-only trial pack: the order is created and its checkout handed to the browser.
        auto* buyTrial = ui.buyButton(u"pack_trial"_s);
        QCOMPARE(buyTrial->text(), u"支付宝购买"_s);
        buyTrial->click();
        QCOMPARE(buyTrial->text(), u"创建订单..."_s);
        for (const QString& other : {u"pack_standard"_s, u"pack_pro"_s})
            QVERIFY(!ui.buyButton(other)->isEnabled());
        QTRY_COMPARE(ui.opened.size(), 1);
        QTRY_VERIFY(pending->isVisible());
        const QUrl address = ui.opened.first();
        QCOMPARE(address.host(), u"127.0.0.1"_s);
        QCOMPARE(address.port(), client.service.port());
        const QString orderNo = *ui.state->pendingOrderNumber();
        QVERIFY(address.path().endsWith(orderNo));
        QCOMPARE(ui.lastNotice(), u"订单 %1 已创建，支付成功后服务额度将自动到账。"_s.arg(orderNo));
        QCOMPARE(ui.find<QLabel>(u"pendingOrderText"_s)->text(),
                 u"待确认订单：%1\n支付结果以服务端异步通知为准。"_s.arg(orderNo));
        QVERIFY(buyTrial->isEnabled());
        standin::shot(*ui.page, u"billing"_s, u"billing-pending-wide"_s);
        ui.page->resize(900, 1400);
        standin::shot(*ui.page, u"billing"_s, u"billing-pending-narrow"_s);

        // Checked before paying: still waiting, the card stays.
        auto* check = ui.find<QPushButton>(u"checkPendingOrder"_s);
        QCOMPARE(check->text(), u"查询支付结果"_s);
        check->click();
        QCOMPARE(check->text(), u"查询中..."_s);
        QVERIFY(!check->isEnabled());
        QTRY_COMPARE(ui.lastNotice(), u"当前订单尚未支付成功，请完成付款后再查询。"_s);
        QVERIFY(pending->isVisible());
        QVERIFY(check->isEnabled());

        // Paid on the stand-in's checkout page, then checked by hand.
        QCOMPARE(confirmAsBuyer(client.service.port(), address), 200);
        check->click();
        QTRY_COMPARE(ui.lastNotice(), u"支付已确认，100 点服务额度已到账。"_s);
        QVERIFY(!pending->isVisible());
        QCOMPARE(client.controller->quotaOverview().remaining, start + 100);
        QCOMPARE(ui.balance(), QString::number(start + 100) + u" 点"_s);
        QTRY_VERIFY(!ui.usageTitles().isEmpty() && ui.usageTitles().first() == u"支付宝购买服务包 +100 点"_s);

        // Bought once, the trial pack can no longer be bought: its message in red, its button off, and a
        // direct attempt answers the message without an order.
        QTRY_COMPARE(ui.buyButton(u"pack_trial"_s)->text(), u"不可重复购买"_s);
        QVERIFY(!ui.buyButton(u"pack_trial"_s)->isEnabled());
        auto* message = ui.find<QWidget>(u"packTile_pack_trial"_s)->findChild<QLabel*>(u"packEligibility"_s);
        QVERIFY(message);
        message->ensurePolished();
        QCOMPARE(message->palette().color(message->foregroundRole()), AppTheme::error);
        QVERIFY(ui.buyButton(u"pack_standard"_s)->isEnabled());
        const auto& packs = *ui.state->packs().value();
        const auto trial = std::find_if(packs.begin(), packs.end(),
                                        [](const QCoinPack& p) { return p.id == u"pack_trial"_s; });
        awaitTask(ui.state->buy(*trial));
        QCOMPARE(ui.lastNotice(), trial->eligibilityMessage.value_or(u"当前不可购买该服务包。"_s));
        QCOMPARE(ui.opened.size(), 1);
        ui.page->resize(1400, 1100);
        standin::shot(*ui.page, u"billing"_s, u"billing-after-purchase-wide"_s);
        ui.page->resize(900, 1400);
        standin::shot(*ui.page, u"billing"_s, u"billing-after-purchase-narrow"_s);
    }

    // Covers an order whose checkout address arrives but cannot be shown to the buyer.
    void checkoutThatCannotBeOpenedLeavesNoPendingOrder() {
        standin::Client client;
        ShownBillingPage ui(client);
        ui.waitForData();
        // Replaces the opener set by the constructor. It still records the address, so the test
        // can tell a failed attempt from one that was never made.
        ui.state->setUrlOpener([&ui](const QUrl& url) {
            ui.opened.append(url);
            return false; // no browser on this desktop
        });
        ui.buyButton(u"pack_standard"_s)->click();
        QTRY_COMPARE(ui.lastNotice(), u"无法打开支付宝收银台。"_s);
        QCOMPARE(ui.opened.size(), 1);
        // An order becomes pending only after its address has been opened, so after a failure
        // there is no number and no card to check.
        QVERIFY(!ui.state->pendingOrderNumber());
        QVERIFY(!ui.find<QWidget>(u"pendingOrderCard"_s)->isVisible());
        // The button is on again, so the buyer can try once more.
        QVERIFY(ui.buyButton(u"pack_standard"_s)->isEnabled());
    }
};

QTEST_MAIN(BillingServiceTest)
#include "BillingServiceTest.moc"
