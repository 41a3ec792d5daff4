#pragma once

#include "core/network/ApiException.h"

#include <QString>
#include <QUrl>

namespace ApiPath {

// An id as one segment of a request path. Everything but the unreserved characters is percent-encoded, so
// an id holding "/", "?", "#", "&", "%", a blank or Chinese reaches the service as the same id instead of
// ending the path early or naming another endpoint. "." and ".." cannot be sent as a segment at all (Qt
// decodes "%2E" and folds dot segments), so such an id fails before anything is sent.
inline QString segment(const QString& id) {
    if (id == QLatin1StringView(".") || id == QLatin1StringView(".."))
        throw ApiException(QStringLiteral("请求失败，请稍后重试。"), QStringLiteral("REQUEST_ERROR"));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace ApiPath
