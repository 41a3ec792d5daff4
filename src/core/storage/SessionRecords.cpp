/*
 * Converts the account and device sessions, with the records nested in them, between JSON and
 * plain structs. Each outer fromJson hands inner objects to the inner type's fromJson, and toJson
 * nests them the same way. SecureTokenStorage stores the toJson form of a session and reads it
 * back through fromJson, so the key names on both sides must stay equal or saved sessions lose
 * fields. Only the account session can also be updated from a partial answer, through
 * copyWithTokens.
 */
#include "core/storage/SessionRecords.h"

#include "core/json/JsonReader.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {
// The one place that turns a record's dates into text; a new format must stay readable for the
// date reads in fromJson, as sessions already stored use the present one.
QString dateText(const QDateTime& dateTime) { return JsonReader::formatDateTime(dateTime); }
} // namespace

UnifiedAccountInfo UnifiedAccountInfo::fromJson(const QJsonObject& json)
{
    const JsonReader r(json);
    UnifiedAccountInfo info;
    info.id = r.text("id"_L1);
    info.phoneMasked = r.text("phone_masked"_L1);
    info.status = r.text("status"_L1, u"active"_s);
    return info;
}

QJsonObject UnifiedAccountInfo::toJson() const
{
    return {{u"id"_s, id}, {u"phone_masked"_s, phoneMasked}, {u"status"_s, status}};
}

UnifiedAccountSession UnifiedAccountSession::fromJson(const QJsonObject& json)
{
    const JsonReader r(json);
    UnifiedAccountSession session;
    // No key is required here, unlike the license token of a DeviceSession, so this function has
    // no throw of its own for an absent token.
    session.accessToken = r.text("access_token"_L1);
    session.refreshToken = r.text("refresh_token"_L1);
    session.accessExpiresAt = r.dateOrNow("access_expires_at"_L1);
    session.refreshExpiresAt = r.dateOrNow("refresh_expires_at"_L1);
    session.account = UnifiedAccountInfo::fromJson(r.object("account"_L1));
    return session;
}

// The result carries both tokens in readable form, so it must not end up in logs or the
// preferences.
QJsonObject UnifiedAccountSession::toJson() const
{
    return {{u"access_token"_s, accessToken},
            {u"refresh_token"_s, refreshToken},
            {u"access_expires_at"_s, dateText(accessExpiresAt)},
            {u"refresh_expires_at"_s, dateText(refreshExpiresAt)},
            {u"account"_s, account.toJson()}};
}

// Merges a refresh answer into a copy and leaves this session unchanged, so the caller has to save
// the result. Each field is replaced on its own: an answer with only access_token and
// access_expires_at keeps the old refresh token and its expiry. The account is kept too, even if
// the answer contains one.
UnifiedAccountSession UnifiedAccountSession::copyWithTokens(const QJsonObject& refreshAnswer) const
{
    const JsonReader r(refreshAnswer);
    UnifiedAccountSession next = *this;
    if (auto token = r.optionalText("access_token"_L1))
        next.accessToken = *token;
    if (auto token = r.optionalText("refresh_token"_L1))
        next.refreshToken = *token;
    if (auto text = r.optionalText("access_expires_at"_L1)) {
        // Unlike dateOrNow in fromJson, a text that cannot be parsed leaves the earlier expiry in
        // place.
        if (auto date = JsonReader::parseDateTimeAsWritten(*text))
            next.accessExpiresAt = *date;
    }
    if (auto text = r.optionalText("refresh_expires_at"_L1)) {
        if (auto date = JsonReader::parseDateTimeAsWritten(*text))
            next.refreshExpiresAt = *date;
    }
    return next;
}

QuotaBalance QuotaBalance::fromJson(const QJsonObject& json)
{
    const JsonReader r(json);
    QuotaBalance balance;
    balance.quotaType = r.text("quota_type"_L1);
    balance.total = r.integer("total"_L1);
    balance.used = r.integer("used"_L1);
    // Taken as sent, not computed: total 100, used 30 and remaining 65 stay exactly that.
    balance.remaining = r.integer("remaining"_L1);
    return balance;
}

QJsonObject QuotaBalance::toJson() const
{
    return {{u"quota_type"_s, quotaType},
            {u"total"_s, total},
            {u"used"_s, used},
            {u"remaining"_s, remaining}};
}

PublicEngineInfo PublicEngineInfo::fromJson(const QJsonObject& json)
{
    const JsonReader r(json);
    PublicEngineInfo info;
    // The struct's own initial values serve as the fallbacks, so default engine names are changed
    // at the members, not here.
    info.imageEngineName = r.text("image_engine_name"_L1, info.imageEngineName);
    info.copyEngineName = r.text("copy_engine_name"_L1, info.copyEngineName);
    info.posterEngineName = r.text("poster_engine_name"_L1, info.posterEngineName);
    info.workflowEngineName = r.text("workflow_engine_name"_L1, info.workflowEngineName);
    info.engineStatus = r.text("engine_status"_L1, info.engineStatus);
    return info;
}

QJsonObject PublicEngineInfo::toJson() const
{
    return {{u"image_engine_name"_s, imageEngineName},
            {u"copy_engine_name"_s, copyEngineName},
            {u"poster_engine_name"_s, posterEngineName},
            {u"workflow_engine_name"_s, workflowEngineName},
            {u"engine_status"_s, engineStatus}};
}

DeviceSnapshot DeviceSnapshot::fromJson(const QJsonObject& json)
{
    const JsonReader r(json);
    DeviceSnapshot device;
    device.deviceId = r.text("device_id"_L1);
    device.deviceName = r.text("device_name"_L1);
    device.os = r.text("os"_L1);
    device.osVersion = r.text("os_version"_L1);
    device.appVersion = r.text("app_version"_L1);
    // Upper case here but lower case in the account's status; a case-sensitive comparison must use
    // the right one.
    device.status = r.text("status"_L1, u"ACTIVE"_s);
    return device;
}

QJsonObject DeviceSnapshot::toJson() const
{
    return {{u"device_id"_s, deviceId}, {u"device_name"_s, deviceName}, {u"os"_s, os},
            {u"os_version"_s, osVersion}, {u"app_version"_s, appVersion}, {u"status"_s, status}};
}

DeviceSession DeviceSession::fromJson(const QJsonObject& json)
{
    const JsonReader r(json);
    // Checked before anything is read, so no session is built from JSON without this key; callers
    // must expect the exception.
    if (!r.has("license_token"_L1))
        throw JsonReadError(u"license_token"_s, u"text"_s);
    DeviceSession session;
    session.licenseToken = r.text("license_token"_L1);
    session.expiresAt = r.dateOrNow("expires_at"_L1);
    session.quotaBalances = r.list<QuotaBalance>("quota_balances"_L1, &QuotaBalance::fromJson);
    session.publicEngineInfo = PublicEngineInfo::fromJson(r.object("public_engine_info"_L1));
    session.device = DeviceSnapshot::fromJson(r.object("device"_L1));
    return session;
}

QJsonObject DeviceSession::toJson() const
{
    QJsonArray balances;
    // Keeps the order of the balances; with none, the key is still written, with an empty array.
    for (const auto& balance : quotaBalances)
        balances.append(balance.toJson());
    return {{u"license_token"_s, licenseToken},
            {u"expires_at"_s, dateText(expiresAt)},
            {u"quota_balances"_s, balances},
            {u"public_engine_info"_s, publicEngineInfo.toJson()},
            {u"device"_s, device.toJson()}};
}
