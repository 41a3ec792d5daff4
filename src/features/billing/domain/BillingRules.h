#pragma once

#include <QList>
#include <QString>
#include <QUrl>

struct UsageLog;

namespace BillingRules {

// Only the newest movements are listed; the service may send more.
inline constexpr int kShownUsageLogs = 20;

// What a usage log's action is called on screen; an action the client does not know is shown as it is.
QString actionLabel(const QString& action);

// "¥29.90": always two decimals.
QString priceText(double price);

// How one credit movement reads: a charge (amount above 0) is "-9 点" beside a minus, a credit "+100 点"
// beside a plus, nothing moved "免费".
struct UsageRow {
    QString title;
    QString balanceLine;
    QString amountText;
    bool charge = false;

    bool operator==(const UsageRow&) const = default;
};
UsageRow usageRow(const UsageLog& log);

// An order's payment address comes from the network and is handed to the user's browser, so it must be a
// web page and nothing else: https anywhere, or plain http only on the very host, port and scheme of the
// configured service (the local stand-in's checkout). Anything else — file:, javascript:, custom schemes,
// an http page elsewhere — is refused.
bool isOpenablePaymentAddress(const QUrl& address, const QUrl& serviceBase);

// An order's payment address read as a browser reads what it is given: characters a link may not carry
// raw (braces, quotes, blanks, bars in signed parameters) are percent-encoded rather than refused.
QUrl paymentAddress(const QString& text);

} // namespace BillingRules
