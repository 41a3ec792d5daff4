/*
 * Builds location strings that carry an id in the query, and reads such ids back through one
 * shared lookup. A missing query or key gives nullopt, while a key with nothing after "=" gives an
 * empty string.
 */
#include "shared/navigation/Locations.h"

#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace Locations {

// Encoding keeps separators inside the id from splitting the query: "a&b" is written as "a%26b".
// The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
QString withProduct(QStringView path, const QString& productId) {
    return path.toString() + u"?productId="_s + QString::fromLatin1(QUrl::toPercentEncoding(productId));
}

QString pathOf(const QString& location) {
    const auto question = location.indexOf(u'?');
    return question < 0 ? location : location.left(question);
}

namespace {

std::optional<QString> queryValueOf(const QString& location, const QString& key) {
    const auto question = location.indexOf(u'?');
    if (question < 0)
        return std::nullopt;
    const QUrlQuery query(location.mid(question + 1));
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

std::optional<QString> productIdOf(const QString& location) {
    return queryValueOf(location, u"productId"_s);
}

QString jobFor(const QString& jobId) {
    return jobs.toString() + u"?jobId="_s + QString::fromLatin1(QUrl::toPercentEncoding(jobId));
}

std::optional<QString> jobIdOf(const QString& location) {
    return queryValueOf(location, u"jobId"_s);
}

} // namespace Locations
