#include "ServiceContext.h"
#include "api/CoreRoutes.h"
#include "domain/Credits.h"
#include "domain/Json.h"
#include "domain/Products.h"
#include "http/ApiError.h"
#include "http/Router.h"

#include <algorithm>

namespace vornalux::service {

void registerProductRoutes(ServiceContext& context, Router& router) {
    Products& products = context.products();
    Credits& credits = context.credits();

    router.get("products", [&](Request& request) {
        QJsonArray list;
        for (const Product& product : products.list(request.accountId()))
            list.append(product.toJson());
        return Reply::ok(list);
    });

    router.post("products", [&](Request& request) {
        return Reply::ok(products.create(request.accountId(), request.json()).toJson());
    });

    router.post("products/selling-point-suggestions", [&](Request& request) {
        const QJsonObject& body = request.json();
        ProductDraft draft;
        draft.name = json::text(body, QStringLiteral("name")).trimmed();
        draft.category = json::text(body, QStringLiteral("category")).trimmed();
        draft.brand = json::text(body, QStringLiteral("brand"));
        draft.materialOrIngredient = json::text(body, QStringLiteral("material_or_ingredient"));
        draft.targetAudience = json::text(body, QStringLiteral("target_audience"));
        draft.usageScenario = json::text(body, QStringLiteral("usage_scenario"));
        draft.productStory = json::text(body, QStringLiteral("product_story"));
        if (draft.name.isEmpty() && draft.category.isEmpty())
            throw errors::badRequest(QStringLiteral("请先填写商品名称或类目。"));
        const int count =
            int(std::clamp<qint64>(json::optionalInteger(body, QStringLiteral("count")).value_or(4), 1, 10));
        const QString key = json::text(body, QStringLiteral("idempotency_key")).trimmed();
        if (key.size() > 200)
            throw errors::badRequest(QStringLiteral("参数 idempotency_key 过长。"));

        Charge charge;
        charge.accountId = request.accountId();
        charge.points = prices::kTextSet;
        charge.idempotencyKey = key;
        charge.action = QStringLiteral("draft_selling_point_suggestion");
        charge.resourceType = QStringLiteral("product_draft");
        charge.units = 1;
        const ChargeOutcome outcome = credits.runPaid(charge, [&] {
            return QJsonValue(QJsonArray::fromStringList(Products::suggestSellingPoints(draft, count)));
        });
        return Reply::ok(outcome.result);
    });
}

} // namespace vornalux::service
