#pragma once

#include "features/auth/domain/AccountModels.h"
#include "shared/kit/Action.h"
#include "shared/kit/Loadable.h"

#include <QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// What the credit page asks of the account side. In the client the wallet calls are the account
// repository's and redeeming, the balance and its reload are the session controller's (so the header's
// balance follows); tests hand in their own where they need no service.
struct BillingCalls {
    std::function<QCoro::Task<QList<QCoinPack>>()> packs;
    std::function<QCoro::Task<QCoinOrder>(QCoinPack)> createOrder;
    std::function<QCoro::Task<QCoinOrderStatus>(QString)> orderStatus;
    std::function<QCoro::Task<QList<UsageLog>>()> usageLogs;
    std::function<QCoro::Task<RedeemResult>(QString)> redeem;
    std::function<QCoro::Task<void>()> refreshQuota;
    std::function<qint64()> remaining;
    // The service's own address: its plain-http checkout (the local stand-in) may be opened, nothing else
    // that is not https.
    QUrl serviceBase;
};

// The credit page: balance, redeem codes, packs bought through the checkout in the user's browser, the
// order waiting for its payment, and the latest credit movements. Widgets only mirror it; notices go out
// through `notice()` for the window's message bar.
class BillingPageState : public QObject {
    Q_OBJECT
public:
    // Opens an address in the user's browser; false when nothing could be opened. The client's opener is
    // the desktop's; tests record the address instead.
    using UrlOpener = std::function<bool(const QUrl&)>;

    explicit BillingPageState(BillingCalls calls, QObject* parent = nullptr);
    ~BillingPageState() override;

    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    // The pause before a balance reload that failed after a redeem or a payment is tried again.
    void setFollowUpPause(std::chrono::milliseconds pause) {
        m_redeem.setFollowUpPolicy({.attempts = 3, .pause = pause});
        m_check.setFollowUpPolicy({.attempts = 3, .pause = pause});
    }

    qint64 remaining() const { return m_calls.remaining ? m_calls.remaining() : 0; }
    const Loadable<QList<QCoinPack>>& packs() const { return m_packs; }
    const Loadable<QList<UsageLog>>& usageLogs() const { return m_usageLogs; }
    void reloadPacks() { m_packs.reload(); }
    void reloadUsageLogs() { m_usageLogs.reload(); }

    const QString& redeemCode() const { return m_redeemCode; }
    // Typing: no redraw, the input already shows it.
    void setRedeemCode(const QString& code) { m_redeemCode = code; }
    bool redeeming() const { return m_redeem.isBusy(); }
    std::optional<QString> buyingPackId() const {
        return m_buy.isBusy() ? std::optional<QString>(*m_buy.busyKeys().cbegin()) : std::nullopt;
    }
    const std::optional<QString>& pendingOrderNumber() const { return m_pendingOrderNumber; }
    bool checking() const { return m_check.isBusy(); }

    // Each catches its own failures and reports them through notice(); safe to start detached.
    QCoro::Task<void> redeem();
    QCoro::Task<void> buy(QCoinPack pack);
    QCoro::Task<void> checkPendingOrder();

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    BillingCalls m_calls;
    UrlOpener m_openUrl;
    Loadable<QList<QCoinPack>> m_packs;
    Loadable<QList<UsageLog>> m_usageLogs;
    QString m_redeemCode;
    std::optional<QString> m_pendingOrderNumber;
    // Last: they go first, before anything their steps touch.
    Action m_redeem{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }};
    Action m_buy{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }};
    Action m_check{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }};
};
