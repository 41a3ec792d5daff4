#include "shared/navigation/Locations.h"

#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace Locations {

QString withProduct(QStringView path, const QString& productId) {
    return path.toString() + u"?productId="_s + QString::fromLatin1(QUrl::toPercentEncoding(productId));
}

QString pathOf(const QString& location) {
    const auto question = location.indexOf(u'?');
    return question < 0 ? location : location.left(question);
}

std::optional<QString> productIdOf(const QString& location) {
    const auto question = location.indexOf(u'?');
    if (question < 0)
        return std::nullopt;
    const QUrlQuery query(location.mid(question + 1));
    if (!query.hasQueryItem(u"productId"_s))
        return std::nullopt;
    return query.queryItemValue(u"productId"_s, QUrl::FullyDecoded);
}

} // namespace Locations
