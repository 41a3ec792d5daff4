/*
 * Turns JSON answers of the service into the account-side value types. Each fromJson() reads its
 * object through a JsonReader, by key. Keys with no field in the result are in places still
 * checked for their type, and credit amounts are looked up under two alternative names.
 */
#include "features/auth/domain/AccountModels.h"

#include "core/json/JsonReader.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

HealthStatus HealthStatus::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    HealthStatus health;
    health.status = r.text("status"_L1);
    health.api = r.text("api"_L1);
    health.database = r.text("database"_L1);
    health.redis = r.text("redis"_L1);
    health.version = r.text("version"_L1);
    const auto when = r.optionalText("timestamp"_L1);
    // A missing key and text that does not parse both end as nullopt, so one fallback covers both.
    const auto parsed = when ? JsonReader::parseDateTimeAsWritten(*when) : std::nullopt;
    health.timestamp = parsed.value_or(QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()));
    return health;
}

QCoinPack QCoinPack::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    QCoinPack pack;
    pack.id = r.text("id"_L1);
    pack.name = r.text("name"_L1);
    pack.serviceCredits = r.integer(r.firstPresent({"service_credits"_L1, "q_coins"_L1}));
    pack.price = r.number("price"_L1);
    pack.description = r.text("description"_L1);
    pack.productScope = r.text("product_scope"_L1);
    pack.validDays = r.integer("valid_days"_L1);
    pack.terms = r.text("terms"_L1);
    // An answer without this key counts as eligible.
    pack.eligible = r.boolean("eligible"_L1, true);
    pack.eligibilityMessage = r.optionalText("eligibility_message"_L1);
    return pack;
}

QCoinOrder QCoinOrder::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    // Checked for its type only; QCoinOrder has no field to keep it in.
    r.expectText("expires_at"_L1);
    return {r.text("order_no"_L1), r.text("payment_url"_L1)};
}

QCoinOrderStatus QCoinOrderStatus::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    r.expectText("order_no"_L1);
    r.expectNumber("amount"_L1);
    r.expectText("paid_at"_L1);
    return {r.text("status"_L1), r.integer(r.firstPresent({"service_credits"_L1, "q_coins"_L1}))};
}

RedeemResult RedeemResult::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    RedeemResult result;
    result.creditedServiceCredits =
        r.integer(r.firstPresent({"credited_service_credits"_L1, "credited_q_coins"_L1}));
    result.balance = r.integer("balance"_L1);
    result.deduplicated = r.boolean("deduplicated"_L1);
    // Tells a stated 0 from a missing amount, since both leave creditedServiceCredits at 0:
    // {"credited_q_coins": 0} gives true, {"balance": 5} gives false.
    result.statesCredit =
        json.contains("credited_service_credits"_L1) || json.contains("credited_q_coins"_L1);
    return result;
}

UsageLog UsageLog::fromJson(const QJsonObject& json) {
    const JsonReader r(json);
    // These keys are checked for their type and then dropped.
    for (const auto key : {"id"_L1, "quota_type"_L1, "resource_type"_L1, "resource_id"_L1, "created_at"_L1})
        r.expectText(key);
    UsageLog log;
    log.amount = r.integer("amount"_L1);
    log.action = r.text("action"_L1);
    log.beforeRemaining = r.integer("before_remaining"_L1);
    log.afterRemaining = r.integer("after_remaining"_L1);
    return log;
}
