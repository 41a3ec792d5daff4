#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace vornalux::service {

class Clock;
class Connection;
class Database;

inline constexpr auto kQuotaType = "Q_COIN";

// Points of the paid operations.
namespace prices {
inline constexpr qint64 kImage = 9; // per produced image or poster
inline constexpr qint64 kCopyPlan = 5;
inline constexpr qint64 kTextSet = 3; // selling points, poster copy and other generated texts
} // namespace prices

struct Balance {
    qint64 total = 0;
    qint64 remaining = 0;
    qint64 used() const { return total - remaining; }
    // One row of "quota_balances": {"quota_type": "Q_COIN", "total", "used", "remaining"}
    QJsonObject toJson() const;
};

// A paid operation. `points` are deducted once per (account, idempotencyKey); `units` counts what was
// produced (images, copy plans…) for the dashboard's monthly figures.
struct Charge {
    QString accountId;
    qint64 points = 0;
    QString idempotencyKey; // empty: no deduplication
    QString action;         // usage-log action, e.g. "product_image_generate"
    QString resourceType;
    QString resourceId;
    qint64 units = 1;
};

struct ChargeOutcome {
    bool deduplicated = false; // the key had been charged before: `result` is the first answer
    QJsonValue result;
    qint64 remainingAfter = 0;
};

struct RedeemOutcome {
    qint64 credited = 0;
    qint64 balance = 0;
    bool deduplicated = false;
    QJsonObject toJson() const;
};

// The Q_COIN ledger. Every movement writes a usage-log row with the balance before and after, inside the
// same transaction as the movement itself.
class Credits {
public:
    Credits(Database& database, const Clock& clock);

    Balance balance(const QString& accountId);
    QJsonArray balancesJson(const QString& accountId);

    // The answer stored for a key that was already charged, if any.
    std::optional<QJsonValue> previousResult(const QString& accountId, const QString& idempotencyKey);
    // Throws the 402 "服务额度不足…" ApiError when the balance cannot cover `points`.
    void requireBalance(const QString& accountId, qint64 points);
    // Deducts the points and stores `result` under the key, atomically. A key charged before deducts
    // nothing and hands back the first result. Throws the 402 ApiError when the balance falls short.
    ChargeOutcome charge(const Charge& charge, const QJsonValue& result);

    // The usual shape of a paid request: answer a repeated key with its first result, refuse early when the
    // balance is short, run the work, and charge only when it succeeded (an exception charges nothing).
    ChargeOutcome runPaid(const Charge& charge, const std::function<QJsonValue()>& work);

    // Adds points inside the caller's open transaction (grants, purchases); returns the balance after.
    qint64 creditWithin(Connection& connection, const QString& accountId, qint64 points,
                        const QString& action, const QString& resourceType, const QString& resourceId);
    void openAccountWithin(Connection& connection, const QString& accountId, qint64 initialPoints);

    RedeemOutcome redeem(const QString& accountId, const QString& code);
    // Loads CODE,POINTS lines; returns how many codes were read. Bad lines are reported on stderr.
    int loadRedeemCodes(const QString& path);
    void addRedeemCode(const QString& code, qint64 points);

    // Newest first.
    QJsonArray usageLogs(const QString& accountId, int limit = 100);
    // Sum of `units` per action since `sinceMs`.
    qint64 unitsSince(const QString& accountId, const QString& action, qint64 sinceMs);

private:
    Database& m_database;
    const Clock& m_clock;
};

} // namespace vornalux::service
