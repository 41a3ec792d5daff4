#include "domain/Credits.h"

#include "domain/Clock.h"
#include "domain/DomainError.h"
#include "domain/Secrets.h"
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

// Undoes encodeResult: the number 5 is stored as {"r":5} and comes back as 5. Text that doesn't
// parse, or has no "r", gives an undefined value rather than an error.
QJsonValue decodeResult(const QString& stored) {
    return QJsonDocument::fromJson(stored.toUtf8()).object().value(QStringLiteral("r"));
}

// Applied both when a code is stored and when it is redeemed, so " ab12 " finds the code "AB12".
// Changing it on one side only would leave stored codes unreachable.
QString normaliseCode(const QString& code) {
    return code.trimmed().toUpper();
}

// Must run on the connection that changes the balance, so that the row is committed together with
// the change. The before and after figures are the ledger's remaining, not the spendable balance,
// so open holds don't show in them.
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

struct Ledger {
    qint64 total = 0;
    qint64 remaining = 0; // before holds: what the usage log's before/after figures count
    qint64 held = 0;
    // With remaining 100 and held 18 this gives 82. Checks on whether points can be spent must use
    // this figure, because remaining still contains the points set aside for other runs.
    qint64 spendable() const { return remaining - held; }
    // Balance::remaining receives the spendable figure, not Ledger::remaining, so the two fields
    // of the same name differ while a hold is open.
    Balance toBalance() const { return {total, spendable(), held}; }
};

// An account without a balance row reads as all zeros instead of failing, so any charge or hold
// above zero points is refused for lack of credits.
Ledger readLedger(Connection& db, const QString& accountId) {
    auto row = db.prepare("SELECT total, remaining, held FROM balances WHERE account_id = ?");
    row.bindAll(accountId);
    Ledger ledger;
    if (row.step()) {
        ledger.total = row.integer(0);
        ledger.remaining = row.integer(1);
        ledger.held = row.integer(2);
    }
    return ledger;
}

// Deducts inside an open transaction; the caller has checked the spendable balance.
qint64 deductWithin(Connection& db, qint64 now, const Charge& charge, const Ledger& before,
                    const QJsonValue& result) {
    // The new value is computed here and written as an absolute number, so `before` must have been
    // read in this same transaction; an older reading would overwrite movements made since.
    const qint64 after = before.remaining - charge.points;
    auto update = db.prepare("UPDATE balances SET remaining = ? WHERE account_id = ?");
    update.bindAll(after, charge.accountId);
    update.exec();
    writeLog(db, now, charge.accountId, charge.points, charge.action, charge.resourceType, charge.resourceId,
             charge.units, before.remaining, after);
    // The key is stored in the same transaction as the deduction. Without a key nothing is stored,
    // and a repeated request is charged again.
    if (!charge.idempotencyKey.isEmpty()) {
        auto store =
            db.prepare("INSERT INTO charges (account_id, idempotency_key, points, result, created_at) "
                       "VALUES (?, ?, ?, ?, ?)");
        store.bindAll(charge.accountId, charge.idempotencyKey, charge.points, encodeResult(result), now);
        store.exec();
    }
    // Answers the spendable balance: with remaining 100, held 20 and a charge of 9, the row
    // becomes 91 and the answer is 71.
    return after - before.held;
}

// Looks on the connection it is given, so inside a transaction the check and the later insert of
// the key belong together. Keys are scoped to the account: the same key used by two accounts makes
// two separate charges.
std::optional<QJsonValue> chargedResult(Connection& db, const QString& accountId, const QString& key) {
    if (key.isEmpty())
        return std::nullopt;
    auto previous = db.prepare("SELECT result FROM charges WHERE account_id = ? AND idempotency_key = ?");
    previous.bindAll(accountId, key);
    if (!previous.step())
        return std::nullopt;
    return decodeResult(previous.text(0));
}

} // namespace

// Since `remaining` excludes held points, they count as used while the work runs. Total 100,
// ledger remaining 91 and 9 held give remaining 82 and used 18; releasing the hold brings used
// back to 9.
QJsonObject Balance::toJson() const {
    return {{QStringLiteral("quota_type"), quotaType()},
            {QStringLiteral("total"), total},
            {QStringLiteral("used"), used()},
            {QStringLiteral("remaining"), remaining}};
}

// Both credited fields carry the same number. A repeated code answers 0 in both, with deduplicated
// set to true.
QJsonObject RedeemOutcome::toJson() const {
    return {{QStringLiteral("credited_service_credits"), credited},
            {QStringLiteral("credited_q_coins"), credited},
            {QStringLiteral("balance"), balance},
            {QStringLiteral("deduplicated"), deduplicated}};
}

Credits::Credits(Database& database, const Clock& clock)
    : m_database(database)
    , m_clock(clock) {}

void Credits::touch(Connection& connection, const QString& accountId) {
    m_balances.writing(connection, accountId);
}

Balance Credits::balance(const QString& accountId) {
    if (auto cached = m_balances.find(accountId))
        return *cached;
    const auto ticket = m_balances.ticket();
    Balance current;
    {
        auto db = m_database.acquire();
        current = readLedger(*db, accountId).toBalance();
    }
    m_balances.offer(accountId, current, ticket);
    return current;
}

QJsonArray Credits::balancesJson(const QString& accountId) {
    return QJsonArray{balance(accountId).toJson()};
}

std::optional<QJsonValue> Credits::previousResult(const QString& accountId, const QString& idempotencyKey) {
    if (idempotencyKey.isEmpty())
        return std::nullopt;
    auto db = m_database.acquire();
    return chargedResult(*db, accountId, idempotencyKey);
}

// Only a look at the current balance: it reserves nothing, and another request may spend the
// points right afterwards. The binding check is made inside the transaction by charge or
// holdWithin.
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
        if (auto previous = chargedResult(*db, charge.accountId, charge.idempotencyKey)) {
            outcome.deduplicated = true;
            outcome.result = *previous;
            outcome.remainingAfter = readLedger(*db, charge.accountId).spendable();
            return outcome;
        }
        const Ledger before = readLedger(*db, charge.accountId);
        if (before.spendable() < charge.points)
            throw errors::insufficientCredits(charge.points, before.spendable());
        touch(*db, charge.accountId);
        outcome.remainingAfter = deductWithin(*db, now, charge, before, result);
        outcome.result = result;
        return outcome;
    });
}

QString Credits::holdWithin(Connection& connection, const QString& accountId, qint64 points,
                            const QString& resourceId) {
    if (points < 0)
        throw std::invalid_argument("negative hold");
    const Ledger ledger = readLedger(connection, accountId);
    if (ledger.spendable() < points)
        throw errors::insufficientCredits(points, ledger.spendable());
    touch(connection, accountId);
    auto update = connection.prepare("UPDATE balances SET held = held + ? WHERE account_id = ?");
    update.bindAll(points, accountId);
    update.exec();
    const QString id = secrets::newId("hold_");
    auto insert = connection.prepare(
        "INSERT INTO holds (id, account_id, points, resource_id, created_at) VALUES (?, ?, ?, ?, ?)");
    insert.bindAll(id, accountId, points, resourceId, m_clock.nowMs());
    insert.exec();
    return id;
}

// For callers without an open transaction; code that is already inside one uses holdWithin on its
// own connection.
QString Credits::hold(const QString& accountId, qint64 points, const QString& resourceId) {
    auto db = m_database.acquire();
    return db->transaction([&] { return holdWithin(*db, accountId, points, resourceId); });
}

void Credits::releaseWithin(Connection& connection, const QString& holdId) {
    auto row = connection.prepare("SELECT account_id, points FROM holds WHERE id = ?");
    row.bindAll(holdId);
    if (!row.step())
        return;
    const QString accountId = row.text(0);
    const qint64 points = row.integer(1);
    touch(connection, accountId);
    auto update = connection.prepare("UPDATE balances SET held = MAX(0, held - ?) WHERE account_id = ?");
    update.bindAll(points, accountId);
    update.exec();
    auto remove = connection.prepare("DELETE FROM holds WHERE id = ?");
    remove.bindAll(holdId);
    remove.exec();
}

void Credits::release(const QString& holdId) {
    auto db = m_database.acquire();
    db->transaction([&] { releaseWithin(*db, holdId); });
}

ChargeOutcome Credits::settle(const QString& holdId, const Charge& charge,
                              const std::function<QJsonValue(Connection&)>& publish) {
    const qint64 now = m_clock.nowMs();
    auto db = m_database.acquire();
    return db->transaction([&] {
        ChargeOutcome outcome;
        qint64 held = 0;
        {
            auto row = db->prepare("SELECT points FROM holds WHERE id = ? AND account_id = ?");
            row.bindAll(holdId, charge.accountId);
            if (!row.step())
                throw std::logic_error("settling a hold that is gone");
            held = row.integer(0);
        }
        releaseWithin(*db, holdId);
        if (auto previous = chargedResult(*db, charge.accountId, charge.idempotencyKey)) {
            outcome.deduplicated = true;
            outcome.result = *previous;
            outcome.remainingAfter = readLedger(*db, charge.accountId).spendable();
            return outcome;
        }
        if (charge.points < 0 || charge.points > held)
            throw std::logic_error("a charge larger than its hold");
        const QJsonValue result = publish ? publish(*db) : QJsonValue();
        touch(*db, charge.accountId);
        const Ledger before = readLedger(*db, charge.accountId);
        outcome.remainingAfter = deductWithin(*db, now, charge, before, result);
        outcome.result = result;
        return outcome;
    });
}

void Credits::spendHeldWithin(Connection& connection, const QString& holdId, const Charge& charge) {
    auto row = connection.prepare("SELECT points FROM holds WHERE id = ? AND account_id = ?");
    row.bindAll(holdId, charge.accountId);
    if (!row.step())
        throw std::logic_error("spending a hold that is gone");
    if (charge.points < 0 || charge.points > row.integer(0))
        throw std::logic_error("spending more than is held");
    touch(connection, charge.accountId);
    connection.prepare("UPDATE holds SET points = points - ? WHERE id = ?")
        .bindAll(charge.points, holdId)
        .exec();
    connection.prepare("UPDATE balances SET held = MAX(0, held - ?) WHERE account_id = ?")
        .bindAll(charge.points, charge.accountId)
        .exec();
    Charge unkeyed = charge;
    unkeyed.idempotencyKey.clear();
    deductWithin(connection, m_clock.nowMs(), unkeyed, readLedger(connection, charge.accountId), {});
}

std::optional<QJsonValue> Credits::recordResultWithin(Connection& connection, const Charge& charge,
                                                      const QJsonValue& result) {
    if (charge.idempotencyKey.isEmpty())
        return std::nullopt;
    if (auto previous = chargedResult(connection, charge.accountId, charge.idempotencyKey))
        return previous;
    connection
        .prepare(
            "INSERT INTO charges (account_id, idempotency_key, points, result, created_at) VALUES (?, ?, "
            "?, ?, ?)")
        .bindAll(charge.accountId, charge.idempotencyKey, charge.points, encodeResult(result),
                 m_clock.nowMs())
        .exec();
    return std::nullopt;
}

std::vector<Hold> Credits::openHolds() {
    auto db = m_database.acquire();
    // Oldest first.
    auto row = db->prepare("SELECT id, account_id, points, resource_id FROM holds ORDER BY created_at");
    std::vector<Hold> out;
    while (row.step())
        out.push_back({row.text(0), row.text(1), row.integer(2), row.text(3)});
    return out;
}

// The order is: look for a stored result, join or register a flight, look again, hold the points,
// work, settle, then wake the waiters. This method keeps no connection or transaction open while
// `work` runs, so slow work doesn't block the ledger.
ChargeOutcome Credits::runPaid(const Charge& request, const std::function<QJsonValue()>& work,
                               const std::function<QJsonValue(Connection&, const QJsonValue&)>& publish) {
    auto answerPrevious = [&]() -> std::optional<ChargeOutcome> {
        auto previous = previousResult(request.accountId, request.idempotencyKey);
        if (!previous)
            return std::nullopt;
        ChargeOutcome outcome;
        outcome.deduplicated = true;
        outcome.result = *previous;
        outcome.remainingAfter = balance(request.accountId).remaining;
        return outcome;
    };
    if (auto previous = answerPrevious())
        return *previous;

    // A repeat of a key still running waits for that run instead of doing the work again.
    std::shared_ptr<Flight> flight;
    const QString flightKey = request.accountId + QLatin1Char('|') + request.idempotencyKey;
    // Requests without a key are never joined: each runs and is charged on its own, and `flight`
    // stays null.
    if (!request.idempotencyKey.isEmpty()) {
        std::unique_lock lock(m_flightsMutex);
        if (auto it = m_flights.find(flightKey); it != m_flights.end()) {
            // The copied shared_ptr keeps the Flight alive after finish has erased it from the
            // map.
            const auto joined = it->second;
            // The map's lock must be given up before waiting, because finish needs it to remove
            // the flight; holding it here would block both sides forever and hold up other keys
            // too.
            lock.unlock();
            std::unique_lock wait(joined->mutex);
            // The predicate covers a run that finishes before this wait begins, when the
            // notification has already gone by.
            joined->done.wait(wait, [&] { return joined->finished; });
            // Waiters share a failure as well: they get the same exception as the run they joined
            // and don't retry by themselves.
            if (joined->error)
                std::rethrow_exception(joined->error);
            // A copy of the first run's outcome, so remainingAfter is the balance at the time of
            // that charge, not a fresh reading.
            ChargeOutcome outcome = joined->outcome;
            outcome.deduplicated = true;
            return outcome;
        }
        flight = std::make_shared<Flight>();
        m_flights[flightKey] = flight;
    }
    // Has to be reached on both success and failure once a flight is registered, or its waiters
    // would never wake.
    auto finish = [&](const ChargeOutcome* outcome, std::exception_ptr error) {
        if (!flight)
            return;
        {
            std::lock_guard lock(m_flightsMutex);
            // The flight leaves the map before it is marked finished. After a success, a newcomer
            // finds the stored result instead, as settle has completed by then; after a failure,
            // it starts a new run.
            m_flights.erase(flightKey);
        }
        {
            std::lock_guard lock(flight->mutex);
            if (outcome)
                flight->outcome = *outcome;
            flight->error = error;
            flight->finished = true;
        }
        flight->done.notify_all();
    };

    try {
        // Finished between the first look and joining the flights.
        if (auto previous = answerPrevious()) {
            finish(&*previous, nullptr);
            return *previous;
        }
        const QString holdId = hold(request.accountId, request.points, request.resourceId);
        ChargeOutcome outcome;
        try {
            const QJsonValue computed = work();
            // The charge is for request.points, exactly what was held. Without a publish function,
            // the computed value itself is stored as the result.
            outcome = settle(holdId, request, [&](Connection& connection) {
                return publish ? publish(connection, computed) : computed;
            });
        } catch (...) {
            // A failing release is swallowed so that the caller sees the original exception. If
            // settle had already ended the hold, release does nothing; a hold that couldn't be
            // released remains listed by openHolds.
            try {
                release(holdId);
            } catch (...) {
            }
            throw;
        }
        finish(&outcome, nullptr);
        return outcome;
    } catch (...) {
        finish(nullptr, std::current_exception());
        throw;
    }
}

qint64 Credits::creditWithin(Connection& connection, const QString& accountId, qint64 points,
                             const QString& action, const QString& resourceType, const QString& resourceId) {
    touch(connection, accountId);
    const Ledger before = readLedger(connection, accountId);
    const qint64 after = before.remaining + points;
    auto update =
        connection.prepare("UPDATE balances SET total = total + ?, remaining = ? WHERE account_id = ?");
    update.bindAll(points, after, accountId);
    update.exec();
    // Credits are logged as negative amounts: the log's positive amounts are what was spent.
    writeLog(connection, m_clock.nowMs(), accountId, -points, action, resourceType, resourceId, 0,
             before.remaining, after);
    return after - before.held;
}

void Credits::openAccountWithin(Connection& connection, const QString& accountId, qint64 initialPoints) {
    touch(connection, accountId);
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

        // A code pays out once in all: its first redemption spends it, whoever makes it. The check and the
        // record share this write transaction, so parallel redemptions cannot both see it unspent.
        auto used = db->prepare("SELECT account_id FROM redemptions WHERE code = ? LIMIT 1");
        used.bindAll(code);
        if (used.step()) {
            if (used.text(0) != accountId)
                throw DomainError(DomainError::Kind::Conflict, QStringLiteral("REDEEM_CODE_USED"),
                                  QStringLiteral("该兑换码已被使用。"));
            outcome.deduplicated = true;
            outcome.balance = readLedger(*db, accountId).spendable();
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

// Adding a known code again replaces its points. That affects later redemptions only; accounts
// that have already redeemed it keep what they were credited.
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
        // Counted before blank and comment lines are skipped, so the number in the warning matches
        // the line in the file.
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(','));
        bool ok = false;
        // Anything but exactly two parts leaves `ok` false, so "ABCD,10,5" is rejected. So is a
        // number that doesn't fit into 64 bits.
        const qint64 points = parts.size() == 2 ? parts.at(1).trimmed().toLongLong(&ok) : 0;
        if (!ok || points <= 0 || !codePattern.match(parts.at(0).trimmed()).hasMatch()) {
            std::fprintf(stderr, "redeem codes: line %d ignored (expected CODE,POINTS)\n", lineNumber);
            continue;
        }
        // Each line is stored on its own, so a bad line doesn't undo the ones before it. If a code
        // occurs twice, the last points win and both lines are counted.
        addRedeemCode(parts.at(0), points);
        ++loaded;
    }
    return loaded;
}

// Charges appear with positive amounts and credits with negative ones.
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

// Counts from sinceMs inclusive. Credits are logged with 0 units and add nothing to the sum, while
// a charge of 0 points still adds its units.
qint64 Credits::unitsSince(const QString& accountId, const QString& action, qint64 sinceMs) {
    auto db = m_database.acquire();
    auto row =
        db->prepare("SELECT COALESCE(SUM(units), 0) FROM usage_logs WHERE account_id = ? AND action = ? "
                    "AND created_at >= ?");
    row.bindAll(accountId, action, sinceMs);
    // The sum yields one row even when no log matches, and COALESCE turns its null into 0, so the
    // result of step needs no check.
    row.step();
    return row.integer(0);
}

} // namespace vornalux::service
