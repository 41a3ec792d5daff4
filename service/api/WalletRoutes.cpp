#include "ServiceContext.h"
#include "api/CoreRoutes.h"
#include "domain/Json.h"
#include "domain/Wallet.h"
#include "http/Router.h"

namespace vornalux::service {

namespace {

Reply checkoutPage(const QString& html, int status) {
    Reply reply = Reply::html(html, status);
    // The checkout must not be framed (no click-jacking of the pay button) and runs no script.
    reply.headers = {
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'"},
        {"Referrer-Policy", "no-referrer"}};
    return reply;
}

} // namespace

void registerWalletRoutes(ServiceContext& context, Router& router) {
    Wallet& wallet = context.wallet();

    router.get("wallet/packs",
               [&](Request& request) { return Reply::ok(wallet.packsJson(request.accountId())); });

    router.post("wallet/orders", [&](Request& request) {
        const QString packId = json::requiredText(request.json(), QStringLiteral("pack_id"),
                                                  QStringLiteral("请选择要购买的服务包。"));
        return Reply::ok(wallet.createOrder(request.accountId(), packId, request.publicBaseUrl()));
    });

    router.get("wallet/orders/([A-Za-z0-9_-]{1,64})", [&](Request& request) {
        return Reply::ok(wallet.orderStatus(request.accountId(), request.pathParam(1)));
    });

    const Router::Options page{Router::Auth::None, Router::Errors::Html};
    router.route(
        Router::Method::Get, "/pay/([A-Za-z0-9]{1,64})",
        [&](Request& request) {
            int status = 200;
            const QString html = wallet.paymentPage(request.pathParam(1), status);
            return checkoutPage(html, status);
        },
        page);
    router.route(
        Router::Method::Post, "/pay/([A-Za-z0-9]{1,64})/confirm",
        [&](Request& request) {
            int status = 200;
            const QString html = wallet.confirmPayment(request.pathParam(1), status);
            return checkoutPage(html, status);
        },
        page);
}

} // namespace vornalux::service
