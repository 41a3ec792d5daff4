/*
 * Sells credit packs: it lists them, opens orders, serves the checkout pages and credits an
 * account once its order is confirmed. An order starts as PENDING and ends as PAID, EXPIRED or
 * CANCELLED, and only the step to PAID adds credits. createOrder and confirmPayment make their
 * decisions inside a database transaction, while findOrder applies expiry whenever an order is
 * read. The status page for the client checks the account; the checkout pages work from the order
 * number alone and report their HTTP status through a reference.
 */
#include "domain/Wallet.h"

#include "domain/Clock.h"
#include "domain/Credits.h"
#include "domain/DomainError.h"
#include "domain/Secrets.h"
#include "store/Database.h"

#include <QJsonObject>

namespace vornalux::service {

// One row of the orders table. Amount and credits are copied from the pack when the order is
// opened, so a later change to the pack list does not alter what this order costs or brings.
// paidAt is set only if the row has a payment time.
struct Wallet::Order {
    QString orderNo;
    QString accountId;
    QString packId;
    double amount = 0;
    qint64 credits = 0;
    QString status;
    qint64 createdAt = 0;
    qint64 expiresAt = 0;
    std::optional<qint64> paidAt;
};

namespace {

// These must match the words written out in the SQL statements below; changing one side alone
// would make the comparisons fail without an error.
const QString kPending = QStringLiteral("PENDING");
const QString kPaid = QStringLiteral("PAID");
const QString kExpired = QStringLiteral("EXPIRED");
const QString kCancelled = QStringLiteral("CANCELLED");

// The pointer leads into the static pack list, so it stays valid for the life of the program. Null
// means an unknown id, which can also come from a stored order whose pack is no longer listed.
const CreditPack* packById(const QString& id) {
    for (const CreditPack& pack : Wallet::packs()) {
        if (pack.id == id)
            return &pack;
    }
    return nullptr;
}

// Describes an order that can still be paid, hence the fixed PENDING status; both callers in
// createOrder hold such an order. The base URL is joined to "/pay/" as it is, so it should come
// without a trailing slash.
QJsonObject orderJson(const QString& orderNo, const CreditPack& pack, qint64 expiresAt,
                      const QString& publicBaseUrl) {
    return {{QStringLiteral("order_no"), orderNo},
            {QStringLiteral("payment_url"), QString(publicBaseUrl + QStringLiteral("/pay/") + orderNo)},
            {QStringLiteral("expires_at"), isoUtc(expiresAt)},
            {QStringLiteral("amount"), pack.price},
            {QStringLiteral("service_credits"), pack.credits},
            {QStringLiteral("pack_id"), pack.id},
            {QStringLiteral("status"), kPending}};
}

// Two decimals in every case: 9.9 becomes ¥9.90.
QString yuan(double amount) {
    return QStringLiteral("¥") + QString::number(amount, 'f', 2);
}

// The title is escaped here but the body is inserted as HTML, so callers must escape any value
// they put into it. Both go into one arg call, which fills the markers in a single pass; a "%1"
// inside the title or body is therefore left as text.
QString page(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<meta name=\"referrer\" content=\"no-referrer\"><title>%1</title><style>"
               "body{font-family:-apple-system,'PingFang SC','Noto Sans CJK "
               "SC',sans-serif;background:#f4f6fb;"
               "margin:0;color:#1c2333}main{max-width:440px;margin:64px "
               "auto;background:#fff;border-radius:16px;"
               "padding:32px;box-shadow:0 8px 32px rgba(20,40,90,.12)}h1{font-size:22px;margin:0 0 20px}"
               "dl{display:grid;grid-template-columns:auto 1fr;gap:10px 16px;margin:0 0 "
               "24px}dt{color:#6b7280}"
               "dd{margin:0;font-weight:600}.amount{font-size:28px;color:#1677ff}button{width:100%;padding:"
               "14px;"
               "border:0;border-radius:10px;background:#1677ff;color:#fff;font-size:16px;cursor:pointer}"
               "p.note{color:#6b7280;font-size:13px;margin-top:18px}</style></head><body><main><h1>%1</h1>%2"
               "<p class=\"note\">Vornalux "
               "本地收银台（开发与演示用，不会产生真实扣款）。</p></main></body></html>")
        .arg(title.toHtmlEscaped(), body);
}

} // namespace

Wallet::Wallet(Database& database, const Clock& clock, Credits& credits)
    : m_database(database)
    , m_clock(clock)
    , m_credits(credits) {}

// Built once and never changed, so references and pointers to its entries may be kept. The order
// here is the order in which clients receive the packs. The final flag of each entry limits the
// pack to one purchase per account.
const std::vector<CreditPack>& Wallet::packs() {
    static const std::vector<CreditPack> all = {
        {QStringLiteral("pack_trial"), QStringLiteral("新人体验包"), 100, 9.9,
         QStringLiteral("首次购买专享，约可生成 11 张商品图。"), QStringLiteral("商品图、商品文案、海报"), 30,
         QStringLiteral("每个账户限购一次；服务额度购买后不支持退款。"), true},
        {QStringLiteral("pack_standard"), QStringLiteral("标准服务包"), 600, 49.9,
         QStringLiteral("适合日常上新，约可生成 66 张商品图或 120 套文案。"),
         QStringLiteral("商品图、商品文案、海报、批量生成"), 365,
         QStringLiteral("失败、取消和未通过审核的任务不扣费；服务额度购买后不支持退款。"), false},
        {QStringLiteral("pack_pro"), QStringLiteral("专业服务包"), 2000, 139.0,
         QStringLiteral("适合多店铺批量运营，单点成本更低。"),
         QStringLiteral("商品图、商品文案、海报、批量生成"), 365,
         QStringLiteral("失败、取消和未通过审核的任务不扣费；服务额度购买后不支持退款。"), false},
    };
    return all;
}

// The list depends on the account only through eligibility. A pending order does not make a
// once-only pack ineligible; a paid one does.
QJsonArray Wallet::packsJson(const QString& accountId) {
    auto db = m_database.acquire();
    QJsonArray list;
    for (const CreditPack& pack : packs()) {
        bool eligible = true;
        if (pack.oncePerAccount) {
            auto bought =
                db->prepare("SELECT 1 FROM orders WHERE account_id = ? AND pack_id = ? AND status = 'PAID'");
            bought.bindAll(accountId, pack.id);
            // One matching row is enough to rule the pack out, so the query selects a constant and
            // reads no column.
            eligible = !bought.step();
        }
        QJsonObject item{{QStringLiteral("id"), pack.id},
                         {QStringLiteral("name"), pack.name},
                         {QStringLiteral("service_credits"), pack.credits},
                         {QStringLiteral("price"), pack.price},
                         {QStringLiteral("description"), pack.description},
                         {QStringLiteral("product_scope"), pack.productScope},
                         {QStringLiteral("valid_days"), pack.validDays},
                         {QStringLiteral("terms"), pack.terms},
                         {QStringLiteral("eligible"), eligible}};
        // The message key is present only on a pack that is refused, so clients should not expect
        // it on each entry.
        if (!eligible)
            item.insert(QStringLiteral("eligibility_message"),
                        QStringLiteral("该服务包每个账户限购一次，您已购买过。"));
        list.append(item);
    }
    return list;
}

// Opens an order, or answers the one already open for a once-only pack. Packs without that limit
// get a new order on each call. The order number is "VX", 14 digits of date and time and 32 hex
// digits, 48 characters in all.
QJsonObject Wallet::createOrder(const QString& accountId, const QString& packId,
                                const QString& publicBaseUrl) {
    const CreditPack* pack = packById(packId.trimmed());
    if (!pack)
        throw errors::notFound(QStringLiteral("服务包不存在或已下架。"), QStringLiteral("PACK_NOT_FOUND"));
    const qint64 now = m_clock.nowMs();
    // Seconds to milliseconds, as the clock and the stored times are in milliseconds.
    const qint64 expiresAt = now + kOrderLifetimeSeconds * 1000;
    auto db = m_database.acquire();
    // Checked and written in one write transaction, so parallel orders of a once-only pack see each other.
    return db->transaction([&]() -> QJsonObject {
        if (pack->oncePerAccount) {
            // Overdue orders must be closed first. Otherwise the query below could return a
            // PENDING order whose time has run out, and the user would be sent to a checkout page
            // that refuses payment.
            auto stale =
                db->prepare("UPDATE orders SET status = 'EXPIRED' WHERE account_id = ? AND pack_id = "
                            "? AND status = 'PENDING' AND expires_at <= ?");
            stale.bindAll(accountId, pack->id, now);
            stale.exec();
            // The comparison status = 'PAID' counts as 1 or 0, so sorting it downwards puts a paid
            // order before a pending one, even a newer one. With LIMIT 1, a purchase already made
            // therefore decides the outcome.
            auto existing =
                db->prepare("SELECT order_no, status, expires_at FROM orders WHERE account_id = ? "
                            "AND pack_id = ? AND status IN ('PENDING', 'PAID') ORDER BY "
                            "status = 'PAID' DESC, created_at DESC LIMIT 1");
            existing.bindAll(accountId, pack->id);
            if (existing.step()) {
                if (existing.text(1) == kPaid)
                    throw DomainError(DomainError::Kind::Conflict, QStringLiteral("PACK_NOT_ELIGIBLE"),
                                      QStringLiteral("该服务包每个账户限购一次，您已购买过。"));
                // The open order is the one to pay: asking again answers it instead of opening another.
                const QString openNo = existing.text(0);
                // Keeps the stored expiry of the open order; asking again does not extend it.
                return orderJson(openNo, *pack, existing.integer(2), publicBaseUrl);
            }
        }
        // The order number is the only key to the checkout page, so most of it is random (128 bits).
        const QString orderNo = QStringLiteral("VX") +
                                m_clock.now().toString(QStringLiteral("yyyyMMddHHmmss")) +
                                secrets::randomHex(16).toUpper();
        // Price and credits are fixed in the row at this point, and confirmPayment later credits
        // the number stored here.
        auto insert = db->prepare(
            "INSERT INTO orders (order_no, account_id, pack_id, amount, credits, status, created_at, "
            "expires_at) VALUES (?, ?, ?, ?, ?, 'PENDING', ?, ?)");
        insert.bindAll(orderNo, accountId, pack->id, pack->price, pack->credits, now, expiresAt);
        insert.exec();
        return orderJson(orderNo, *pack, expiresAt, publicBaseUrl);
    });
}

// Looks an order up by number alone, without regard to its owner; callers that answer for an
// account must compare accountId themselves. This read can also write, because an overdue pending
// order is closed on the way.
std::optional<Wallet::Order> Wallet::findOrder(const QString& orderNo) {
    auto db = m_database.acquire();
    auto row =
        db->prepare("SELECT order_no, account_id, pack_id, amount, credits, status, created_at, expires_at, "
                    "paid_at FROM orders WHERE order_no = ?");
    row.bindAll(orderNo);
    if (!row.step())
        return std::nullopt;
    // Filled by position, so the selected columns and the fields of Order must keep the same
    // sequence. The payment time is added afterwards because the column may be NULL.
    Order order{row.text(0), row.text(1),    row.text(2),    row.real(3), row.integer(4),
                row.text(5), row.integer(6), row.integer(7), std::nullopt};
    if (!row.isNull(8))
        order.paidAt = row.integer(8);
    // Expiry is applied when an order is looked at; nothing sweeps in the background.
    if (order.status == kPending && order.expiresAt <= m_clock.nowMs()) {
        // The status is tested again in the update, so an order paid by another request since the
        // read above keeps its PAID status.
        auto expire =
            db->prepare("UPDATE orders SET status = 'EXPIRED' WHERE order_no = ? AND status = 'PENDING'");
        expire.bindAll(orderNo);
        expire.exec();
        order.status = kExpired;
    }
    return order;
}

// "service_credits" and "q_coins" carry the same number under two keys. The payment time is null
// in the answer until the order is paid.
QJsonObject Wallet::orderStatus(const QString& accountId, const QString& orderNo) {
    const auto order = findOrder(orderNo.trimmed());
    // Another account's order answers exactly like a missing one.
    if (!order || order->accountId != accountId)
        throw errors::notFound(QStringLiteral("订单不存在。"), QStringLiteral("ORDER_NOT_FOUND"));
    return {{QStringLiteral("order_no"), order->orderNo},
            {QStringLiteral("status"), order->status},
            {QStringLiteral("service_credits"), order->credits},
            {QStringLiteral("q_coins"), order->credits},
            {QStringLiteral("amount"), order->amount},
            {QStringLiteral("pack_id"), order->packId},
            {QStringLiteral("expires_at"), isoUtc(order->expiresAt)},
            {QStringLiteral("paid_at"), order->paidAt ? QJsonValue(isoUtc(*order->paidAt)) : QJsonValue()}};
}

// Renders the page that fits the order's state and sets the HTTP status on every path. Since
// findOrder has already applied expiry, the pay button appears only for an order that was still
// open when it was read.
QString Wallet::paymentPage(const QString& orderNo, int& status) {
    const auto order = findOrder(orderNo);
    if (!order) {
        status = 404;
        return page(QStringLiteral("订单不存在"), QStringLiteral("<p>请回到 Vornalux Studio 重新下单。</p>"));
    }
    const CreditPack* pack = packById(order->packId);
    // If the pack is no longer listed, its id is shown in place of the name. Name and number are
    // escaped because page inserts the body as it is. An order for the trial pack shows 100
    // credits and ¥9.90.
    const QString details =
        QStringLiteral(
            "<dl><dt>服务包</dt><dd>%1</dd><dt>服务额度</dt><dd>%2 点</dd><dt>订单号</dt><dd>%3</dd>"
            "<dt>应付金额</dt><dd class=\"amount\">%4</dd></dl>")
            .arg((pack ? pack->name : order->packId).toHtmlEscaped())
            .arg(order->credits)
            .arg(order->orderNo.toHtmlEscaped(), yuan(order->amount));
    // Stands for the paid page and the payment form; the cancelled and expired branches replace it
    // with 409 and 410.
    status = 200;
    if (order->status == kPaid)
        return page(QStringLiteral("订单已支付"),
                    details + QStringLiteral("<p>服务额度已到账，可以返回客户端查看余额。</p>"));
    if (order->status == kCancelled) {
        status = 409;
        return page(QStringLiteral("订单已取消"),
                    details + QStringLiteral("<p>该服务包每个账户限购一次，本订单未扣款。</p>"));
    }
    if (order->status == kExpired) {
        status = 410;
        return page(QStringLiteral("订单已过期"),
                    details + QStringLiteral("<p>请回到 Vornalux Studio 重新下单。</p>"));
    }
    // The form posts the order number in its path and no other field; confirmPayment reads amount,
    // credits and account from the stored order, so none of them comes from the browser.
    const QString form =
        QStringLiteral("<form method=\"post\" action=\"/pay/%1/confirm\"><button type=\"submit\">"
                       "确认支付 %2</button></form>")
            .arg(order->orderNo.toHtmlEscaped(), yuan(order->amount));
    return page(QStringLiteral("Vornalux 收银台"), details + form);
}

// Settles an order in two stages: the transaction decides and records what happened, then its
// outcome picks the page and HTTP status. Repeating the call is harmless to the balance, as any
// order that is no longer pending takes the early way out.
QString Wallet::confirmPayment(const QString& orderNo, int& status) {
    if (!findOrder(orderNo)) { // also expires a stale order before the transaction looks at it
        status = 404;
        return page(QStringLiteral("订单不存在"), QStringLiteral("<p>请回到 Vornalux Studio 重新下单。</p>"));
    }
    const qint64 now = m_clock.nowMs();
    auto db = m_database.acquire();
    // The status check and the credit happen in one write transaction: a double click, a replayed form or two
    // tabs credit the pack exactly once.
    const auto outcome = db->transaction([&]() -> std::pair<QString, qint64> {
        // The order is read again because its status may have changed since findOrder. That call
        // found the row a moment ago and nothing here deletes orders, so the step result is not
        // tested.
        auto row = db->prepare("SELECT status, account_id, credits, pack_id FROM orders WHERE order_no = ?");
        row.bindAll(orderNo);
        row.step();
        const QString current = row.text(0);
        const QString accountId = row.text(1);
        const qint64 credits = row.integer(2);
        const QString packId = row.text(3);
        // Covers orders that are already paid, cancelled or expired. The stored status is passed
        // on to choose the page, with no credits.
        if (current != kPending)
            return {current, 0};
        // A once-only pack is credited once, however many of its orders were opened.
        if (const CreditPack* pack = packById(packId); pack && pack->oncePerAccount) {
            // The order in hand is still pending, so it cannot match this query itself; a hit
            // means that another order of the same pack was paid.
            auto paid =
                db->prepare("SELECT 1 FROM orders WHERE account_id = ? AND pack_id = ? AND status = 'PAID'");
            paid.bindAll(accountId, packId);
            if (paid.step()) {
                // Recorded on the order, so later visits to its checkout page also answer 409
                // instead of offering the button again.
                auto cancel = db->prepare("UPDATE orders SET status = 'CANCELLED' WHERE order_no = ?");
                cancel.bindAll(orderNo);
                cancel.exec();
                return {kCancelled, 0};
            }
        }
        auto pay = db->prepare(
            "UPDATE orders SET status = 'PAID', paid_at = ? WHERE order_no = ? AND status = 'PENDING'");
        pay.bindAll(now, orderNo);
        pay.exec();
        // Takes this connection so that the credit belongs to the same transaction as the status
        // change: an order is not left paid without its credits, nor credited while still pending.
        // The order number is passed along as the reference for the entry.
        m_credits.creditWithin(*db, accountId, credits, QStringLiteral("alipay_service_credit_purchase"),
                               QStringLiteral("order"), orderNo);
        // "NEW" is a marker for this function alone and is never stored. It separates the call
        // that made the payment from a repeat, which finds PAID.
        return {QStringLiteral("NEW"), credits};
    });
    if (outcome.first == QLatin1String("NEW")) {
        status = 200;
        return page(QStringLiteral("支付成功"),
                    QStringLiteral("<p>%1 点服务额度已到账。请返回 Vornalux Studio，点击“查询支付结果”。</p>")
                        .arg(outcome.second));
    }
    // A repeated confirmation answers 200, since the user has what was asked for; only the wording
    // differs from the first time.
    if (outcome.first == kPaid) {
        status = 200;
        return page(QStringLiteral("订单已支付"), QStringLiteral("<p>该订单已支付，无需重复付款。</p>"));
    }
    if (outcome.first == kCancelled) {
        status = 409;
        return page(QStringLiteral("订单已取消"),
                    QStringLiteral("<p>该服务包每个账户限购一次，您已购买过，本订单未扣款。</p>"));
    }
    // What remains is an expired order, including one that findOrder closed at the start of this
    // call.
    status = 410;
    return page(QStringLiteral("订单已过期"), QStringLiteral("<p>请回到 Vornalux Studio 重新下单。</p>"));
}

} // namespace vornalux::service
