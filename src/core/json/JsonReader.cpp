#include "core/json/JsonReader.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

JsonReadError::JsonReadError(const QString& key, const QString& expected)
    : std::runtime_error(QStringLiteral("JSON key \"%1\" is not %2").arg(key, expected).toStdString())
    , m_key(key) {}

QJsonValue JsonReader::value(QLatin1StringView key) const {
    return m_object.value(key);
}

bool JsonReader::has(QLatin1StringView key) const {
    const auto v = value(key);
    return !v.isUndefined() && !v.isNull();
}

QLatin1StringView JsonReader::firstPresent(std::initializer_list<QLatin1StringView> keys) const {
    QLatin1StringView last;
    for (const auto key : keys) {
        if (has(key))
            return key;
        last = key;
    }
    return last;
}

void JsonReader::expectTextOf(const QJsonValue& v, QLatin1StringView key) {
    if (isPresent(v) && !v.isString())
        throw JsonReadError(QString(key), QStringLiteral("text"));
}

std::optional<QString> JsonReader::textOf(const QJsonValue& v, QLatin1StringView key) {
    expectTextOf(v, key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QString> JsonReader::optionalText(QLatin1StringView key) const {
    return textOf(value(key), key);
}

QString JsonReader::text(QLatin1StringView key, const QString& fallback) const {
    return optionalText(key).value_or(fallback);
}

std::optional<qint64> JsonReader::optionalInteger(QLatin1StringView key) const {
    return integerOf(value(key), key);
}

std::optional<qint64> JsonReader::integerOf(const QJsonValue& v, QLatin1StringView key) {
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        throw JsonReadError(QString(key), QStringLiteral("an integer"));
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        throw JsonReadError(QString(key), QStringLiteral("an integer"));
    return static_cast<qint64>(d);
}

qint64 JsonReader::integer(QLatin1StringView key, qint64 fallback) const {
    return optionalInteger(key).value_or(fallback);
}

std::optional<double> JsonReader::optionalNumber(QLatin1StringView key) const {
    return numberOf(value(key), key);
}

std::optional<double> JsonReader::numberOf(const QJsonValue& v, QLatin1StringView key) {
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        throw JsonReadError(QString(key), QStringLiteral("a number"));
    return v.toDouble();
}

double JsonReader::number(QLatin1StringView key, double fallback) const {
    return optionalNumber(key).value_or(fallback);
}

std::optional<bool> JsonReader::optionalBoolean(QLatin1StringView key) const {
    const auto v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throw JsonReadError(QString(key), QStringLiteral("a boolean"));
    return v.toBool();
}

bool JsonReader::boolean(QLatin1StringView key, bool fallback) const {
    return optionalBoolean(key).value_or(fallback);
}

std::optional<QJsonObject> JsonReader::optionalObject(QLatin1StringView key) const {
    return objectOf(value(key), key);
}

std::optional<QJsonObject> JsonReader::objectOf(const QJsonValue& v, QLatin1StringView key) {
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isObject())
        throw JsonReadError(QString(key), QStringLiteral("an object"));
    return v.toObject();
}

std::optional<QJsonObject> JsonReader::objectIfObject(QLatin1StringView key) const {
    const auto v = value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

QJsonObject JsonReader::object(QLatin1StringView key) const {
    return optionalObject(key).value_or(QJsonObject{});
}

std::optional<QJsonArray> JsonReader::optionalArray(QLatin1StringView key) const {
    const auto v = value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray())
        throw JsonReadError(QString(key), QStringLiteral("a list"));
    return v.toArray();
}

QJsonArray JsonReader::array(QLatin1StringView key) const {
    return optionalArray(key).value_or(QJsonArray{});
}

QList<QString> JsonReader::textList(QLatin1StringView key) const {
    QList<QString> out;
    for (const auto& item : array(key)) {
        if (!item.isString())
            throw JsonReadError(QString(key), QStringLiteral("a list of texts"));
        out.append(item.toString());
    }
    return out;
}

QDateTime JsonReader::dateOrNow(QLatin1StringView key) const {
    const auto text = optionalText(key);
    if (text) {
        if (auto parsed = parseDateTimeAsWritten(*text))
            return *parsed;
    }
    return QDateTime::currentDateTime();
}

std::optional<QDateTime> JsonReader::parseDateTimeAsWritten(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid()) {
        // Date only, or a space instead of the "T".
        QString normalised = trimmed;
        if (normalised.size() > 10 && normalised.at(10) == u' ')
            normalised[10] = u'T';
        parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
        if (!parsed.isValid()) {
            const QDate date = QDate::fromString(trimmed, Qt::ISODate);
            if (date.isValid())
                parsed = date.startOfDay();
        }
    }
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QDateTime> JsonReader::parseDateTime(const QString& text) {
    auto parsed = parseDateTimeAsWritten(text);
    if (!parsed)
        return std::nullopt;
    if (parsed->timeSpec() == Qt::LocalTime) {
        // No zone designator: the service writes UTC.
        QDateTime utc(parsed->date(), parsed->time(), QTimeZone::utc());
        return utc.toLocalTime();
    }
    return parsed->toLocalTime();
}

QString JsonReader::formatDateTime(const QDateTime& dateTime) {
    return dateTime.toString(Qt::ISODateWithMs);
}
