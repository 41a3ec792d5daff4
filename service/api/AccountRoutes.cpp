#include "ServiceContext.h"
#include "api/CoreRoutes.h"
#include "domain/Accounts.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "http/ApiError.h"
#include "http/Router.h"

namespace vornalux::service {

namespace {

const Router::Options kSignIn{Router::Auth::None, Router::Errors::Detail};

} // namespace

void registerAccountRoutes(ServiceContext& context, Router& router) {
    Accounts& accounts = context.accounts();
    Credits& credits = context.credits();

    router.post(
        "account/auth/phone/start",
        [&](Request& request) {
            accounts.startPhoneSignIn(json::text(request.json(), QStringLiteral("phone_number")));
            return Reply::raw({{QStringLiteral("success"), true},
                               {QStringLiteral("expires_in"), Accounts::kCodeLifetimeSeconds},
                               {QStringLiteral("resend_after"), Accounts::kResendIntervalSeconds}});
        },
        kSignIn);

    router.post(
        "account/auth/phone/verify",
        [&](Request& request) {
            const QJsonObject& body = request.json();
            const AccountTokens tokens = accounts.verifyPhoneCode(
                json::text(body, QStringLiteral("phone_number")), json::text(body, QStringLiteral("code")),
                json::text(body, QStringLiteral("device_id")));
            return Reply::raw(tokens.toJson());
        },
        kSignIn);

    router.post(
        "account/auth/refresh",
        [&](Request& request) {
            const QJsonObject& body = request.json();
            const AccountTokens tokens =
                accounts.refreshAccount(json::text(body, QStringLiteral("refresh_token")),
                                        json::text(body, QStringLiteral("device_id")));
            return Reply::raw(tokens.toJson());
        },
        kSignIn);

    router.post("account/auth/logout",
                [&](Request& request) {
                    accounts.logout(request.caller(),
                                    json::text(request.json(), QStringLiteral("refresh_token")));
                    return Reply::raw({{QStringLiteral("success"), true}});
                },
                {Router::Auth::Account, Router::Errors::Detail});

    router.post("license/account/session",
                [&](Request& request) {
                    const QJsonObject& body = request.json();
                    DeviceInfo device;
                    device.deviceId = json::text(body, QStringLiteral("device_id"));
                    device.deviceName = json::text(body, QStringLiteral("device_name"));
                    device.os = json::text(body, QStringLiteral("os"));
                    device.osVersion = json::text(body, QStringLiteral("os_version"));
                    device.appVersion = json::text(body, QStringLiteral("app_version"));
                    return Reply::ok(accounts.createDeviceSession(request.caller(), device));
                },
                {Router::Auth::Account, Router::Errors::Envelope});

    // Sent without a bearer token: the body carries the (possibly expired) device token itself.
    router.post("license/refresh",
                [&](Request& request) {
                    const QJsonObject& body = request.json();
                    return Reply::ok(
                        accounts.refreshDeviceSession(json::text(body, QStringLiteral("license_token")),
                                                      json::text(body, QStringLiteral("device_id"))));
                },
                {Router::Auth::None, Router::Errors::Envelope});

    router.get("license/quota",
               [&](Request& request) { return Reply::ok(credits.balancesJson(request.accountId())); });

    router.post("license/redeem", [&](Request& request) {
        const QString code = json::text(request.json(), QStringLiteral("redeem_code"));
        return Reply::ok(credits.redeem(request.accountId(), code).toJson());
    });

    router.get("license/usage-logs", [&](Request& request) {
        int limit = 100;
        if (const auto text = request.query("limit")) {
            bool ok = false;
            limit = qBound(1, text->toInt(&ok), 500);
            if (!ok)
                throw errors::badRequest(QStringLiteral("参数 limit 的格式不正确。"));
        }
        return Reply::ok(credits.usageLogs(request.accountId(), limit));
    });
}

} // namespace vornalux::service
