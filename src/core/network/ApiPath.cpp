/*
 * Percent-encodes one id as a path segment, refusing the two dot names because encoding leaves
 * dots unchanged.
 */
#include "core/network/ApiPath.h"

#include "core/network/ApiException.h"

#include <QUrl>

QString ApiPath::encodeId(const QString& value) {
    if (value == QLatin1StringView(".") || value == QLatin1StringView(".."))
        throw ApiException(QStringLiteral("请求失败，请稍后重试。"), QStringLiteral("REQUEST_ERROR"));
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
