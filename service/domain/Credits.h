#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "store/CoherentCache.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
    qint64 remaining = 0; // what can still be spent: the ledger's balance less the points on hold
    qint64 held = 0;      // set aside for work still running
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

// Points set aside for work in progress, so parallel runs can never spend them twice.
struct Hold {
    QString id;
    QString accountId;
    qint64 points = 0;
    QString resourceId; // the job the points are held for, when there is one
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
    // Throws the 402 "服务额度不足…" DomainError when the balance cannot cover `points`.
    void requireBalance(const QString& accountId, qint64 points);
    // Deducts the points and stores `result` under the key, atomically. A key charged before deducts
    // nothing and hands back the first result. Throws the 402 DomainError when the balance falls short.
    ChargeOutcome charge(const Charge& charge, const QJsonValue& result);

    // Sets `points` aside inside the caller's open transaction, or throws the 402 DomainError when the
    // spendable balance cannot cover them. Held points cannot be spent by anything else.
    QString holdWithin(Connection& connection, const QString& accountId, qint64 points,
                       const QString& resourceId = {});
    QString hold(const QString& accountId, qint64 points, const QString& resourceId = {});
    // Gives the held points back; a hold already settled or released is left alone.
    void releaseWithin(Connection& connection, const QString& holdId);
    void release(const QString& holdId);
    // In one transaction: ends the hold, deducts `charge.points` (at most what was held), runs `publish`
    // (the writes that make the paid work visible; it answers the result to keep under the key), and
    // stores the result under the key. When the key was charged in the meantime, nothing is published and
    // the first result is answered.
    ChargeOutcome settle(const QString& holdId, const Charge& charge,
                         const std::function<QJsonValue(Connection&)>& publish);
    // Inside the caller's transaction: moves `charge.points` out of the hold and charges them, logged as
    // the charge's action (the key is not recorded: see recordResultWithin). For work that is paid piece by
    // piece as each piece is delivered.
    void spendHeldWithin(Connection& connection, const QString& holdId, const Charge& charge);
    // Inside the caller's transaction: keeps `result` as the answer of `charge.idempotencyKey`, whose points
    // were spent already. A key that has an answer keeps it, and that first answer is returned.
    std::optional<QJsonValue> recordResultWithin(Connection& connection, const Charge& charge,
                                                 const QJsonValue& result);
    // Holds left by a process that stopped in the middle of paid work.
    std::vector<Hold> openHolds();

    // The shape of a paid request: a repeated key answers its first result; a run of the same key already
    // in flight is joined rather than repeated; the points are held before the work starts (402 when
    // short); `work` computes without publishing anything; `publish` writes the result in the same
    // transaction as the charge. An exception anywhere releases the hold and charges nothing.
    ChargeOutcome runPaid(const Charge& charge, const std::function<QJsonValue()>& work,
                          const std::function<QJsonValue(Connection&, const QJsonValue&)>& publish = {});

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
    struct Flight {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        ChargeOutcome outcome;
        std::exception_ptr error;
    };

    // Announces a change of the account's balance row inside the open transaction.
    void touch(Connection& connection, const QString& accountId);

    Database& m_database;
    const Clock& m_clock;
    CoherentCache<QString, Balance> m_balances; // account → its balance, for reads outside transactions
    std::mutex m_flightsMutex;
    std::map<QString, std::shared_ptr<Flight>> m_flights; // account + key → the run in progress
};

} // namespace vornalux::service
