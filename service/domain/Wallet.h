#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace vornalux::service {

class Clock;
class Credits;
class Database;

struct CreditPack {
    QString id;
    QString name;
    qint64 credits = 0;
    double price = 0;
    QString description;
    QString productScope;
    int validDays = 0;
    QString terms;
    bool oncePerAccount = false;
};

// Credit packs, their orders and the stand-in's own checkout page.
class Wallet {
public:
    Wallet(Database& database, const Clock& clock, Credits& credits);

    static const std::vector<CreditPack>& packs();
    static constexpr qint64 kOrderLifetimeSeconds = 30 * 60;

    QJsonArray packsJson(const QString& accountId);
    // {"order_no", "payment_url", "expires_at", "amount", "service_credits", "status"}
    QJsonObject createOrder(const QString& accountId, const QString& packId, const QString& publicBaseUrl);
    // {"order_no", "status", "service_credits", "q_coins", "amount", "paid_at"}; only the owner's orders.
    QJsonObject orderStatus(const QString& accountId, const QString& orderNo);

    // The checkout page and its confirmation; the unguessable order number is the capability.
    QString paymentPage(const QString& orderNo, int& status);
    QString confirmPayment(const QString& orderNo, int& status);

private:
    struct Order;
    std::optional<Order> findOrder(const QString& orderNo);

    Database& m_database;
    const Clock& m_clock;
    Credits& m_credits;
};

} // namespace vornalux::service
