#include "core/network/ApiPath.h"

#include <QUrl>

QString ApiPath::encodeId(const QString& value) {
    // Everything but the unreserved characters, so nothing in an id can end or split a path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
