#include "features/billing/application/BillingPageState.h"

#include "core/network/ApiException.h"
#include "features/billing/domain/BillingRules.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QDesktopServices>
#include <QPointer>

using namespace Qt::StringLiterals;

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
    if (m_redeeming)
        co_return;
    QPointer<BillingPageState> self(this);
    m_redeeming = true;
    Q_EMIT changed();
    auto calls = m_calls;
    std::exception_ptr failure;
    try {
        auto redeeming = calls.redeem(code);
        const RedeemResult result = co_await std::move(redeeming);
        if (self) {
            m_redeemCode.clear();
            m_usageLogs.reload();
            Q_EMIT notice(result.deduplicated
                              ? u"该兑换码已兑换，当前余额 "_s + QString::number(result.balance) + u" 点。"_s
                              : u"兑换成功，已到账 "_s + QString::number(result.creditedServiceCredits) +
                                    u" 点服务额度。"_s);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT notice(errorText(failure));
    m_redeeming = false;
    Q_EMIT changed();
}

QCoro::Task<void> BillingPageState::buy(QCoinPack pack) {
    if (!pack.eligible) {
        Q_EMIT notice(pack.eligibilityMessage && !pack.eligibilityMessage->isEmpty()
                          ? *pack.eligibilityMessage
                          : u"当前不可购买该服务包。"_s);
        co_return;
    }
    // One order at a time: every pack's button is disabled while one is created.
    if (m_buyingPackId)
        co_return;
    QPointer<BillingPageState> self(this);
    m_buyingPackId = pack.id;
    Q_EMIT changed();
    auto calls = m_calls;
    auto open = m_openUrl;
    std::exception_ptr failure;
    try {
        auto creating = calls.createOrder(pack);
        const QCoinOrder order = co_await std::move(creating);
        const QUrl address = BillingRules::paymentAddress(order.paymentUrl);
        if (!BillingRules::isOpenablePaymentAddress(address, calls.serviceBase) || !open || !open(address))
            throw ApiException(u"无法打开支付宝收银台。"_s);
        if (self) {
            m_pendingOrderNumber = order.orderNo;
            Q_EMIT notice(u"订单 "_s + order.orderNo + u" 已创建，支付成功后服务额度将自动到账。"_s);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT notice(errorText(failure));
    m_buyingPackId.reset();
    Q_EMIT changed();
}

QCoro::Task<void> BillingPageState::checkPendingOrder() {
    if (!m_pendingOrderNumber || m_checking)
        co_return;
    QPointer<BillingPageState> self(this);
    const QString orderNo = *m_pendingOrderNumber;
    m_checking = true;
    Q_EMIT changed();
    auto calls = m_calls;
    std::exception_ptr failure;
    try {
        auto fetching = calls.orderStatus(orderNo);
        const QCoinOrderStatus status = co_await std::move(fetching);
        if (status.isPaid()) {
            if (calls.refreshQuota) {
                auto refreshing = calls.refreshQuota();
                co_await std::move(refreshing);
            }
            if (self) {
                m_usageLogs.reload();
                m_packs.reload();
                // A newer order opened meanwhile stays pending.
                if (m_pendingOrderNumber == orderNo)
                    m_pendingOrderNumber.reset();
                Q_EMIT notice(u"支付已确认，"_s + QString::number(status.serviceCredits) +
                              u" 点服务额度已到账。"_s);
            }
        } else if (self) {
            Q_EMIT notice(u"当前订单尚未支付成功，请完成付款后再查询。"_s);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT notice(errorText(failure));
    m_checking = false;
    Q_EMIT changed();
}
