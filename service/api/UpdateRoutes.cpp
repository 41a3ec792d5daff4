#include "api/CoreRoutes.h"

#include "ServiceContext.h"
#include "http/ApiError.h"
#include "http/Router.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vornalux::service {

namespace {

// A plain file name: no folder, no dot file, no "..".
bool isPlainName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$"));
    return plain.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

} // namespace

QString resolveUpdateFile(const QString& updatesDir, const QString& name) {
    if (updatesDir.isEmpty() || !isPlainName(name))
        return {};
    const QString root = QFileInfo(updatesDir).canonicalFilePath();
    if (root.isEmpty())
        return {};
    const QFileInfo file(QDir(root).filePath(name));
    // Links are resolved before the check, so none leads out of the folder.
    const QString resolved = file.canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')) || !QFileInfo(resolved).isFile())
        return {};
    return resolved;
}

void registerUpdateRoutes(ServiceContext& context, Router& router) {
    if (context.config().updatesDir.isEmpty())
        return;
    // The update manifests ("<platform>.json"), their detached signatures ("<platform>.json.sig", written by
    // `vornalux-service sign-update sign`) and the archives beside them, as the maker's download host
    // publishes them.
    router.route(Router::Method::Get, "/downloads/vornalux/updates/([^/]{1,128})",
                 [&context](Request& request) {
                     const QString path =
                         resolveUpdateFile(context.config().updatesDir, request.pathParam(1));
                     QFile file(path);
                     if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
                         throw errors::notFound(QStringLiteral("文件不存在。"));
                     const bool manifest = path.endsWith(QLatin1String(".json"));
                     const bool signature = path.endsWith(QLatin1String(".json.sig"));
                     const bool archive = path.endsWith(QLatin1String(".zip"));
                     Reply reply = Reply::bytes(file.readAll().toStdString(),
                                                manifest    ? "application/json; charset=utf-8"
                                                : signature ? "text/plain; charset=us-ascii"
                                                : archive   ? "application/zip"
                                                            : "application/octet-stream");
                     // A signature is only good with the manifest it was made for: neither is cached, or
                     // a new manifest would meet an old signature.
                     const bool fresh = manifest || signature;
                     reply.headers = {{"Cache-Control", fresh ? "no-store" : "public, max-age=3600"},
                                      {"X-Content-Type-Options", "nosniff"}};
                     if (archive)
                         reply.bytesPerSecond = context.config().updatesKbPerSecond * 1024;
                     return reply;
                 },
                 {Router::Auth::None, Router::Errors::Envelope});
}

} // namespace vornalux::service
