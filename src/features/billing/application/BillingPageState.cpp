#include "features/billing/application/BillingPageState.h"

#include "core/network/ApiException.h"
#include "features/billing/domain/BillingRules.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QDesktopServices>

using namespace Qt::StringLiterals;

// The fetchers are copied from m_calls, not from the moved-from parameter. That works because
// m_calls is declared before both loadables and so is initialised first.
BillingPageState::BillingPageState(BillingCalls calls, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , m_packs([fetch = m_calls.packs] { return fetch(); }, [this] { Q_EMIT changed(); })
    , m_usageLogs([fetch = m_calls.usageLogs] { return fetch(); }, [this] { Q_EMIT changed(); }) {}

BillingPageState::~BillingPageState() = default;

QCoro::Task<void> BillingPageState::redeem() {
    const QString code = m_redeemCode.trimmed();
    if (code.isEmpty()) {
        Q_EMIT notice(u"请输入兑换码。"_s);
        co_return;
    }
    auto calls = m_calls;
    // Built first: GCC 12 destroys temporaries inside a co_await expression twice.
    struct Redeemed {
        RedeemResult result;
        bool balanceStale = false;
    };
    auto running = m_redeem.run(
        [calls, code]() -> QCoro::Task<Redeemed> {
            auto redeeming = calls.redeem(code);
            Redeemed redeemed;
            redeemed.result = co_await std::move(redeeming);
            // A new code credits what the answer says, 0 included; an answer that does not say cannot be
            // confirmed, and the code stays for another try (a code already redeemed is not credited twice).
            if (!redeemed.result.deduplicated && !redeemed.result.statesCredit)
                throw ApiException(u"服务返回的数据有误，请稍后重试。"_s);
            // The balance is reloaded before the seller is told, so the header shows the points with the
            // notice. Its failure is not the redeem's: the code has been credited.
            try {
                auto refreshing = calls.refreshQuota();
                co_await std::move(refreshing);
            } catch (...) {
                redeemed.balanceStale = true;
            }
            co_return redeemed;
        },
        [this](const Redeemed& redeemed) {
            const RedeemResult& result = redeemed.result;
            if (redeemed.balanceStale)
                m_redeem.followUp(u"credit balance after a redeem"_s, m_calls.refreshQuota);
            m_redeemCode.clear();
            m_usageLogs.reload();
            Q_EMIT notice(result.deduplicated
                              ? u"该兑换码已兑换，当前余额 "_s + QString::number(result.balance) + u" 点。"_s
                              : u"兑换成功，已到账 "_s + QString::number(result.creditedServiceCredits) +
                                    u" 点服务额度。"_s);
        });
    co_await std::move(running);
}

QCoro::Task<void> BillingPageState::buy(QCoinPack pack) {
    if (!pack.eligible) {
        Q_EMIT notice(pack.eligibilityMessage && !pack.eligibilityMessage->isEmpty()
                          ? *pack.eligibilityMessage
                          : u"当前不可购买该服务包。"_s);
        co_return;
    }
    // One order at a time: every pack's button is disabled while one is created.
    if (m_buy.isBusy())
        co_return;
    auto calls = m_calls;
    auto open = m_openUrl;
    auto running = m_buy.runFor(
        pack.id,
        [calls, open, pack]() -> QCoro::Task<QCoinOrder> {
            auto creating = calls.createOrder(pack);
            QCoinOrder order = co_await std::move(creating);
            const QUrl address = BillingRules::paymentAddress(order.paymentUrl);
            if (!BillingRules::isOpenablePaymentAddress(address, calls.serviceBase) || !open ||
                !open(address))
                throw ApiException(u"无法打开支付宝收银台。"_s);
            co_return order;
        },
        [this](const QCoinOrder& order) {
            m_pendingOrderNumber = order.orderNo;
            Q_EMIT notice(u"订单 "_s + order.orderNo + u" 已创建，支付成功后服务额度将自动到账。"_s);
        });
    co_await std::move(running);
}

QCoro::Task<void> BillingPageState::checkPendingOrder() {
    if (!m_pendingOrderNumber)
        co_return;
    const QString orderNo = *m_pendingOrderNumber;
    auto calls = m_calls;
    struct Checked {
        QCoinOrderStatus status;
        bool balanceStale = false;
    };
    auto running = m_check.run(
        [calls, orderNo]() -> QCoro::Task<Checked> {
            auto fetching = calls.orderStatus(orderNo);
            Checked checked;
            checked.status = co_await std::move(fetching);
            if (checked.status.isPaid() && calls.refreshQuota) {
                // The balance is reloaded before the seller is told, so the header shows the points with
                // the notice. Its failure is not the payment's: the payment stays confirmed.
                try {
                    auto refreshing = calls.refreshQuota();
                    co_await std::move(refreshing);
                } catch (...) {
                    checked.balanceStale = true;
                }
            }
            co_return checked;
        },
        [this, orderNo](const Checked& checked) {
            if (!checked.status.isPaid()) {
                Q_EMIT notice(u"当前订单尚未支付成功，请完成付款后再查询。"_s);
                return;
            }
            if (checked.balanceStale)
                m_check.followUp(u"credit balance"_s, m_calls.refreshQuota);
            m_usageLogs.reload();
            m_packs.reload();
            // A newer order opened meanwhile stays pending.
            if (m_pendingOrderNumber == orderNo)
                m_pendingOrderNumber.reset();
            Q_EMIT notice(u"支付已确认，"_s + QString::number(checked.status.serviceCredits) +
                          u" 点服务额度已到账。"_s);
        });
    co_await std::move(running);
}
