/*
 * Turns the account, licence and wallet endpoints into typed records and keeps the stored sessions
 * in step with the answers. Methods that obtain a session follow one path: read the device
 * profile, post the body, parse the answer, save it, return it. Parsing comes before saving, so an
 * unreadable answer leaves the stored session as it was. Errors pass to the caller as exceptions;
 * the session controller decides what the user sees.
 */
#include "features/auth/data/AccountRepository.h"

#include "core/device/DeviceProfileService.h"
#include "core/di/StartupProviders.h"
#include "core/json/JsonReader.h"
#include "core/network/ApiClient.h"
#include "core/network/ApiPath.h"
#include "core/network/NetworkProviders.h"
#include "core/storage/SecureTokenStorage.h"

#include <QCoroTask>
#include <QJsonArray>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

// The list endpoints have answered in several shapes over time: a bare array, {"items": [...]},
// or a scalar-wrapped {"value": [...]}. Anything else is an empty list.
template <class T>
QList<T> readList(const QJsonValue& data) {
    QJsonValue list = data;
    if (data.isObject()) {
        const QJsonObject object = data.toObject();
        // "items" wins when both keys exist, and its presence alone decides: {"items": null,
        // "value": [...]} gives an empty list. An object with neither key stays an object and also
        // ends up empty.
        if (object.contains("items"_L1))
            list = object.value("items"_L1);
        else if (object.contains("value"_L1))
            list = object.value("value"_L1);
    }
    QList<T> out;
    if (!list.isArray())
        return out;
    const QJsonArray items = list.toArray();
    out.reserve(items.size());
    for (const auto& item : items) {
        // One element of the wrong kind fails the whole list, so a caller never gets a list with
        // entries silently missing.
        if (!item.isObject())
            throw JsonReadError(u"items"_s, u"a list of objects"_s);
        out.append(T::fromJson(item.toObject()));
    }
    return out;
}

// Answers that are one record or one list: any other shape is a reading error, never a default record (an
// order without a payment address, a redeem that seems to credit nothing).
QJsonObject requireObject(const QJsonValue& data) {
    if (!data.isObject())
        throw JsonReadError(u"data"_s, u"an object"_s);
    return data.toObject();
}

// Stricter than readList(): a wrapper such as {"items": []} or a null throws here instead of
// counting as a list.
QJsonArray requireArray(const QJsonValue& data) {
    if (!data.isArray())
        throw JsonReadError(u"data"_s, u"a list"_s);
    return data.toArray();
}

} // namespace

AccountRepository::AccountRepository(std::shared_ptr<ApiClient> apiClient,
                                     std::shared_ptr<SecureTokenStorage> tokenStorage,
                                     std::shared_ptr<DeviceProfileService> deviceProfiles)
    : m_api(std::move(apiClient))
    , m_tokens(std::move(tokenStorage))
    , m_deviceProfiles(std::move(deviceProfiles)) {}

AccountRepository::~AccountRepository() = default;

// Nothing is stored and the answer is ignored; a return without an exception is the only sign of
// success.
QCoro::Task<void> AccountRepository::sendPhoneCode(QString phone) {
    const DeviceProfile profile = co_await m_deviceProfiles->getCurrentProfile();
    QJsonObject body;
    body.insert(u"phone_number"_s, phone);
    body.insert(u"device_id"_s, profile.deviceId);
    body.insert(u"platform"_s, profile.os);
    co_await m_api->postRawJson(u"account/auth/phone/start"_s, body);
}

// The code comes before the phone here, the reverse of the controller's method of the same name.
// Both are QString, so the compiler will not notice swapped arguments.
QCoro::Task<UnifiedAccountSession> AccountRepository::verifyPhoneCode(QString code, QString phone) {
    const DeviceProfile profile = co_await m_deviceProfiles->getCurrentProfile();
    QJsonObject body;
    body.insert(u"phone_number"_s, phone);
    body.insert(u"code"_s, code);
    body.insert(u"device_id"_s, profile.deviceId);
    body.insert(u"device_name"_s, profile.deviceName);
    body.insert(u"platform"_s, profile.os);
    const QJsonObject answer = co_await m_api->postRawJson(u"account/auth/phone/verify"_s, body);
    const auto session = UnifiedAccountSession::fromJson(answer);
    // Saved before the device session is requested, so the account is kept even if that next step
    // fails.
    co_await m_tokens->saveAccountSession(session);
    co_return session;
}

QCoro::Task<UnifiedAccountSession> AccountRepository::refreshAccountSession(UnifiedAccountSession session) {
    const DeviceProfile profile = co_await m_deviceProfiles->getCurrentProfile();
    QJsonObject body;
    body.insert(u"refresh_token"_s, session.refreshToken);
    body.insert(u"device_id"_s, profile.deviceId);
    const QJsonObject answer = co_await m_api->postRawJson(u"account/auth/refresh"_s, body);
    // Starts from the old session, so an answer holding only a new access token keeps the old
    // refresh token and the account details.
    const auto refreshed = session.copyWithTokens(answer);
    // The caller must not go on before this is written: if the answer replaced the refresh token,
    // the next start would otherwise send the old one.
    co_await m_tokens->saveAccountSession(refreshed);
    co_return refreshed;
}

// The profile lookup is inside the try too, so its failure cannot skip the clearing. The error is
// kept until both clearing calls have finished and is then rethrown, which tells the caller that
// the service may not know of the sign-out.
QCoro::Task<void> AccountRepository::logoutAccount(UnifiedAccountSession session) {
    std::exception_ptr failure;
    try {
        const DeviceProfile profile = co_await m_deviceProfiles->getCurrentProfile();
        QJsonObject body;
        body.insert(u"refresh_token"_s, session.refreshToken);
        body.insert(u"device_id"_s, profile.deviceId);
        co_await m_api->postRawJson(u"account/auth/logout"_s, body, session.accessToken);
    } catch (...) {
        failure = std::current_exception();
    }
    // Signing out must never leave a usable session behind, whatever the service said.
    co_await m_tokens->clearAccountSession();
    co_await m_tokens->clearSession();
    if (failure)
        std::rethrow_exception(failure);
}

// Exchanges the account's access token for a device session. The token is passed explicitly, so
// the account given as the argument is the one used, not whatever is stored.
QCoro::Task<DeviceSession>
AccountRepository::createUnifiedAccountSession(UnifiedAccountSession accountSession) {
    const DeviceProfile profile = co_await m_deviceProfiles->getCurrentProfile();
    QJsonObject body;
    body.insert(u"device_id"_s, profile.deviceId);
    body.insert(u"device_name"_s, profile.deviceName);
    body.insert(u"os"_s, profile.os);
    body.insert(u"os_version"_s, profile.osVersion);
    body.insert(u"app_version"_s, profile.appVersion);
    const QJsonValue data =
        co_await m_api->postPublicJson(u"license/account/session"_s, accountSession.accessToken, body);
    // Two checks stand before the save: the answer must be an object, and
    // DeviceSession::fromJson() rejects one without a licence token.
    const auto session = DeviceSession::fromJson(requireObject(data));
    co_await m_tokens->saveSession(session);
    co_return session;
}

// An answer of unknown shape gives an empty list here, which QuotaOverview::fromBalances() then
// turns into a zero balance.
QCoro::Task<QList<QuotaBalance>> AccountRepository::getQuotaBalances() {
    co_return readList<QuotaBalance>(co_await m_api->getJson(u"license/quota"_s));
}

// Uses requireArray(), so an unexpected shape is an error and cannot pass for a shop with no
// packs.
QCoro::Task<QList<QCoinPack>> AccountRepository::getQCoinPacks() {
    const QJsonArray items = requireArray(co_await m_api->getJson(u"wallet/packs"_s));
    QList<QCoinPack> packs;
    packs.reserve(items.size());
    for (const auto& item : items) {
        if (!item.isObject())
            throw JsonReadError(u"packs"_s, u"a list of objects"_s);
        packs.append(QCoinPack::fromJson(item.toObject()));
    }
    co_return packs;
}

// Only the pack's id is sent; its other fields have no part in the order request.
QCoro::Task<QCoinOrder> AccountRepository::createQCoinOrder(QCoinPack pack) {
    QJsonObject body;
    body.insert(u"pack_id"_s, pack.id);
    co_return QCoinOrder::fromJson(requireObject(co_await m_api->postJson(u"wallet/orders"_s, body)));
}

// The order number goes in through ApiPath::id() and is not joined to the path by hand.
QCoro::Task<QCoinOrderStatus> AccountRepository::getQCoinOrderStatus(QString orderNo) {
    co_return QCoinOrderStatus::fromJson(
        requireObject(co_await m_api->getJson(ApiPath(u"wallet/orders").id(orderNo))));
}

// Changes neither the stored session nor its balances; the controller reloads those afterwards.
QCoro::Task<RedeemResult> AccountRepository::redeemCode(QString code) {
    QJsonObject body;
    body.insert(u"redeem_code"_s, code);
    co_return RedeemResult::fromJson(requireObject(co_await m_api->postJson(u"license/redeem"_s, body)));
}

QCoro::Task<QList<UsageLog>> AccountRepository::getUsageLogs() {
    co_return readList<UsageLog>(co_await m_api->getJson(u"license/usage-logs"_s));
}

QCoro::Task<void> AccountRepository::saveSession(DeviceSession session) {
    co_await m_tokens->saveSession(session);
}

QCoro::Task<std::optional<DeviceSession>> AccountRepository::getStoredSession() {
    co_return co_await m_tokens->readSession();
}

// Clears the device session only. Within this class, clearAccountSession() is called by
// logoutAccount() alone.
QCoro::Task<void> AccountRepository::clearSession() {
    co_await m_tokens->clearSession();
}

QCoro::Task<std::optional<UnifiedAccountSession>> AccountRepository::getStoredAccountSession() {
    co_return co_await m_tokens->readAccountSession();
}

// Reading the API client here ties the repository to it: once that client is invalidated, callers
// must read the provider again to get a repository on the new one.
const Provider<AccountRepository> accountRepositoryProvider("accountRepositoryProvider", [](Container& c) {
    return std::make_shared<AccountRepository>(c.read(apiClientProvider), c.read(secureTokenStorageProvider),
                                               c.read(deviceProfileServiceProvider));
});
