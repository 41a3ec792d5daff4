#include "domain/Credits.h"

#include "domain/Clock.h"
#include "domain/Secrets.h"
#include "http/ApiError.h"
#include "store/Database.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace vornalux::service {

namespace {

QString quotaType() {
    return QString::fromLatin1(kQuotaType);
}

// The stored answer of a charge; wrapped so scalars and arrays survive the round trip.
QString encodeResult(const QJsonValue& result) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("r"), result}}).toJson(QJsonDocument::Compact));
}

QJsonValue decodeResult(const QString& stored) {
    return QJsonDocument::fromJson(stored.toUtf8()).object().value(QStringLiteral("r"));
}

QString normaliseCode(const QString& code) {
    return code.trimmed().toUpper();
}

Balance readBalance(Connection& db, const QString& accountId) {
    auto row = db.prepare("SELECT total, remaining FROM balances WHERE account_id = ?");
    row.bindAll(accountId);
    Balance balance;
    if (row.step()) {
        balance.total = row.integer(0);
        balance.remaining = row.integer(1);
    }
    return balance;
}

void writeLog(Connection& db, qint64 now, const QString& accountId, qint64 amount, const QString& action,
              const QString& resourceType, const QString& resourceId, qint64 units, qint64 before,
              qint64 after) {
    auto insert =
        db.prepare("INSERT INTO usage_logs (id, account_id, quota_type, amount, action, resource_type, "
                   "resource_id, units, before_remaining, after_remaining, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bindAll(secrets::newId("log_"), accountId, quotaType(), amount, action, resourceType, resourceId,
                   units, before, after, now);
    insert.exec();
}

} // namespace

QJsonObject Balance::toJson() const {
    return {{QStringLiteral("quota_type"), quotaType()},
            {QStringLiteral("total"), total},
            {QStringLiteral("used"), used()},
            {QStringLiteral("remaining"), remaining}};
}

QJsonObject RedeemOutcome::toJson() const {
    return {{QStringLiteral("credited_service_credits"), credited},
            {QStringLiteral("credited_q_coins"), credited},
            {QStringLiteral("balance"), balance},
            {QStringLiteral("deduplicated"), deduplicated}};
}

Credits::Credits(Database& database, const Clock& clock)
    : m_database(database)
    , m_clock(clock) {}

Balance Credits::balance(const QString& accountId) {
    auto db = m_database.acquire();
    return readBalance(*db, accountId);
}

QJsonArray Credits::balancesJson(const QString& accountId) {
    return QJsonArray{balance(accountId).toJson()};
}

std::optional<QJsonValue> Credits::previousResult(const QString& accountId, const QString& idempotencyKey) {
    if (idempotencyKey.isEmpty())
        return std::nullopt;
    auto db = m_database.acquire();
    auto row = db->prepare("SELECT result FROM charges WHERE account_id = ? AND idempotency_key = ?");
    row.bindAll(accountId, idempotencyKey);
    if (!row.step())
        return std::nullopt;
    return decodeResult(row.text(0));
}

void Credits::requireBalance(const QString& accountId, qint64 points) {
    const Balance current = balance(accountId);
    if (current.remaining < points)
        throw errors::insufficientCredits(points, current.remaining);
}

ChargeOutcome Credits::charge(const Charge& charge, const QJsonValue& result) {
    if (charge.points < 0)
        throw std::invalid_argument("negative charge");
    const qint64 now = m_clock.nowMs();
    auto db = m_database.acquire();
    return db->transaction([&] {
        ChargeOutcome outcome;
        if (!charge.idempotencyKey.isEmpty()) {
            auto previous =
                db->prepare("SELECT result FROM charges WHERE account_id = ? AND idempotency_key = ?");
            previous.bindAll(charge.accountId, charge.idempotencyKey);
            if (previous.step()) {
                outcome.deduplicated = true;
                outcome.result = decodeResult(previous.text(0));
                outcome.remainingAfter = readBalance(*db, charge.accountId).remaining;
                return outcome;
            }
        }
        const Balance before = readBalance(*db, charge.accountId);
        if (before.remaining < charge.points)
            throw errors::insufficientCredits(charge.points, before.remaining);
        const qint64 after = before.remaining - charge.points;
        auto update = db->prepare("UPDATE balances SET remaining = ? WHERE account_id = ?");
        update.bindAll(after, charge.accountId);
        update.exec();
        writeLog(*db, now, charge.accountId, charge.points, charge.action, charge.resourceType,
                 charge.resourceId, charge.units, before.remaining, after);
        if (!charge.idempotencyKey.isEmpty()) {
            auto store =
                db->prepare("INSERT INTO charges (account_id, idempotency_key, points, result, created_at) "
                            "VALUES (?, ?, ?, ?, ?)");
            store.bindAll(charge.accountId, charge.idempotencyKey, charge.points, encodeResult(result), now);
            store.exec();
        }
        outcome.result = result;
        outcome.remainingAfter = after;
        return outcome;
    });
}

ChargeOutcome Credits::runPaid(const Charge& request, const std::function<QJsonValue()>& work) {
    if (auto previous = previousResult(request.accountId, request.idempotencyKey)) {
        ChargeOutcome outcome;
        outcome.deduplicated = true;
        outcome.result = *previous;
        outcome.remainingAfter = balance(request.accountId).remaining;
        return outcome;
    }
    requireBalance(request.accountId, request.points);
    // If a parallel request with the same key finished first, charge() answers with its result.
    return charge(request, work());
}

qint64 Credits::creditWithin(Connection& connection, const QString& accountId, qint64 points,
                             const QString& action, const QString& resourceType, const QString& resourceId) {
    const Balance before = readBalance(connection, accountId);
    const qint64 after = before.remaining + points;
    auto update =
        connection.prepare("UPDATE balances SET total = total + ?, remaining = ? WHERE account_id = ?");
    update.bindAll(points, after, accountId);
    update.exec();
    // Credits are logged as negative amounts: the log's positive amounts are what was spent.
    writeLog(connection, m_clock.nowMs(), accountId, -points, action, resourceType, resourceId, 0,
             before.remaining, after);
    return after;
}

void Credits::openAccountWithin(Connection& connection, const QString& accountId, qint64 initialPoints) {
    auto insert = connection.prepare("INSERT INTO balances (account_id, total, remaining) VALUES (?, 0, 0)");
    insert.bindAll(accountId);
    insert.exec();
    if (initialPoints > 0)
        creditWithin(connection, accountId, initialPoints, QStringLiteral("新账户赠送服务额度"),
                     QStringLiteral("account"), accountId);
}

RedeemOutcome Credits::redeem(const QString& accountId, const QString& rawCode) {
    const QString code = normaliseCode(rawCode);
    if (code.isEmpty())
        throw errors::badRequest(QStringLiteral("请输入兑换码。"), QStringLiteral("REDEEM_CODE_REQUIRED"));
    const qint64 now = m_clock.nowMs();
    auto db = m_database.acquire();
    return db->transaction([&] {
        RedeemOutcome outcome;
        auto known = db->prepare("SELECT points FROM redeem_codes WHERE code = ?");
        known.bindAll(code);
        if (!known.step())
            throw errors::notFound(QStringLiteral("兑换码无效，请检查后重新输入。"),
                                   QStringLiteral("REDEEM_CODE_INVALID"));
        const qint64 points = known.integer(0);

        auto used = db->prepare("SELECT 1 FROM redemptions WHERE account_id = ? AND code = ?");
        used.bindAll(accountId, code);
        if (used.step()) {
            outcome.deduplicated = true;
            outcome.balance = readBalance(*db, accountId).remaining;
            return outcome;
        }
        auto record = db->prepare(
            "INSERT INTO redemptions (account_id, code, credited, created_at) VALUES (?, ?, ?, ?)");
        record.bindAll(accountId, code, points, now);
        record.exec();
        outcome.credited = points;
        outcome.balance = creditWithin(*db, accountId, points, QStringLiteral("redeem_service_credit"),
                                       QStringLiteral("redeem_code"), code.left(4) + QStringLiteral("****"));
        return outcome;
    });
}

void Credits::addRedeemCode(const QString& rawCode, qint64 points) {
    auto db = m_database.acquire();
    auto upsert = db->prepare("INSERT INTO redeem_codes (code, points) VALUES (?, ?) "
                              "ON CONFLICT(code) DO UPDATE SET points = excluded.points");
    upsert.bindAll(normaliseCode(rawCode), points);
    upsert.exec();
}

int Credits::loadRedeemCodes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read the redeem codes file " + path.toStdString());
    static const QRegularExpression codePattern(QStringLiteral("^[A-Za-z0-9_-]{4,64}$"));
    QTextStream in(&file);
    int loaded = 0;
    int lineNumber = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(','));
        bool ok = false;
        const qint64 points = parts.size() == 2 ? parts.at(1).trimmed().toLongLong(&ok) : 0;
        if (!ok || points <= 0 || !codePattern.match(parts.at(0).trimmed()).hasMatch()) {
            std::fprintf(stderr, "redeem codes: line %d ignored (expected CODE,POINTS)\n", lineNumber);
            continue;
        }
        addRedeemCode(parts.at(0), points);
        ++loaded;
    }
    return loaded;
}

QJsonArray Credits::usageLogs(const QString& accountId, int limit) {
    auto db = m_database.acquire();
    auto rows =
        db->prepare("SELECT id, quota_type, amount, action, resource_type, resource_id, before_remaining, "
                    "after_remaining, created_at FROM usage_logs WHERE account_id = ? "
                    "ORDER BY seq DESC LIMIT ?");
    rows.bindAll(accountId, qint64(limit));
    QJsonArray logs;
    while (rows.step()) {
        logs.append(QJsonObject{{QStringLiteral("id"), rows.text(0)},
                                {QStringLiteral("quota_type"), rows.text(1)},
                                {QStringLiteral("amount"), rows.integer(2)},
                                {QStringLiteral("action"), rows.text(3)},
                                {QStringLiteral("resource_type"), rows.text(4)},
                                {QStringLiteral("resource_id"), rows.text(5)},
                                {QStringLiteral("before_remaining"), rows.integer(6)},
                                {QStringLiteral("after_remaining"), rows.integer(7)},
                                {QStringLiteral("created_at"), isoUtc(rows.integer(8))}});
    }
    return logs;
}

qint64 Credits::unitsSince(const QString& accountId, const QString& action, qint64 sinceMs) {
    auto db = m_database.acquire();
    auto row =
        db->prepare("SELECT COALESCE(SUM(units), 0) FROM usage_logs WHERE account_id = ? AND action = ? "
                    "AND created_at >= ?");
    row.bindAll(accountId, action, sinceMs);
    row.step();
    return row.integer(0);
}

} // namespace vornalux::service
