#include "shared/navigation/Navigator.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

QString Navigator::pathOf(const QString& location) {
    const auto question = location.indexOf(u'?');
    return question < 0 ? location : location.left(question);
}

std::optional<QString> Navigator::productIdOf(const QString& location) {
    const auto question = location.indexOf(u'?');
    if (question < 0)
        return std::nullopt;
    const QUrlQuery query(location.mid(question + 1));
    if (!query.hasQueryItem(u"productId"_s))
        return std::nullopt;
    return query.queryItemValue(u"productId"_s, QUrl::FullyDecoded);
}
