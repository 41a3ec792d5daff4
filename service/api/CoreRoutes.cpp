#include "api/CoreRoutes.h"

#include "ServiceContext.h"
#include "domain/Clock.h"
#include "domain/Dashboard.h"
#include "files/FileStore.h"
#include "http/ApiError.h"
#include "http/Router.h"
#include "store/Database.h"

#include <QCoreApplication>
#include <QFile>

namespace vornalux::service {

void registerCoreRoutes(ServiceContext& context, Router& router) {
    registerAccountRoutes(context, router);
    registerWalletRoutes(context, router);
    registerProductRoutes(context, router);
    registerUpdateRoutes(context, router);

    // Called before any session exists.
    router.get(
        "health",
        [&context](Request&) {
            QString database = QStringLiteral("ok");
            try {
                auto db = context.database().acquire();
                db->prepare("SELECT 1").exec();
            } catch (const std::exception&) {
                database = QStringLiteral("error");
            }
            if (database != QLatin1String("ok"))
                throw DomainError(DomainError::Kind::Unavailable, QStringLiteral("SERVICE_UNAVAILABLE"),
                                  QStringLiteral("服务暂时不可用，请稍后重试。"));
            return Reply::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                         {QStringLiteral("api"), QStringLiteral("ok")},
                                         {QStringLiteral("database"), database},
                                         {QStringLiteral("redis"), QStringLiteral("not_used")},
                                         {QStringLiteral("version"), QStringLiteral("0.3.2-local")},
                                         {QStringLiteral("timestamp"), isoUtc(context.clock().nowMs())}});
        },
        {Router::Auth::None, Router::Errors::Envelope});

    router.get("dashboard/summary", [&context](Request& request) {
        return Reply::ok(context.dashboard().summary(request.accountId()));
    });

    // Files are addressed by unguessable names, like the signed addresses of a storage bucket: holding the
    // address is the permission, so no token is asked for (image widgets load them without one).
    router.route(Router::Method::Get, "/files/([^/]{1,80})",
                 [&context](Request& request) {
                     const auto path = context.files().pathFor(request.pathParam(1));
                     if (!path)
                         throw errors::notFound(QStringLiteral("文件不存在。"));
                     QFile file(*path);
                     if (!file.open(QIODevice::ReadOnly))
                         throw errors::notFound(QStringLiteral("文件不存在。"));
                     const QByteArray bytes = file.readAll();
                     Reply reply =
                         Reply::bytes(bytes.toStdString(), FileStore::contentTypeFor(*path).toStdString());
                     reply.headers = {{"Cache-Control", "private, max-age=86400, immutable"},
                                      {"X-Content-Type-Options", "nosniff"},
                                      {"Content-Security-Policy", "default-src 'none'; sandbox"}};
                     return reply;
                 },
                 {Router::Auth::None, Router::Errors::Envelope});
}

} // namespace vornalux::service
