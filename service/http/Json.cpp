/*
 * Turns request bodies into JSON objects, reads typed fields out of them, and serialises replies
 * as compact UTF-8 bytes. A handler's body goes through parseObject once, and the optional readers
 * then pick fields from the result. They share one convention: a missing key and an explicit null
 * both give nullopt, while a present value of another type throws a 400 that names the key.
 */
#include "http/Json.h"

#include "http/ApiError.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace vornalux::service::json {

namespace {

ApiError wrongType(const QString& key) {
    return errors::badRequest(QStringLiteral("参数 %1 的格式不正确。").arg(key));
}

} // namespace

std::string toBytes(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string toBytes(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject parseObject(const std::string& body) {
    // A blank body counts as {}, so a route whose fields are optional can be called without one;
    // required fields still fail later, in requiredText.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos)
        return {};
    QJsonParseError error;
    // fromRawData does not copy: `body` has to stay alive and unchanged until the parse is over.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(body.data(), qsizetype(body.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw errors::badRequest(QStringLiteral("请求内容不是有效的 JSON 对象。"),
                                 QStringLiteral("INVALID_JSON"));
    return document.object();
}

std::optional<QString> optionalText(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw wrongType(key);
    return value.toString();
}

QString text(const QJsonObject& body, const QString& key, const QString& fallback) {
    // The fallback replaces only a missing or null value; a number here still throws, and "" is
    // returned as "".
    return optionalText(body, key).value_or(fallback);
}

QString requiredText(const QJsonObject& body, const QString& key, const QString& missingMessage) {
    // Trimming comes first, so "   " is reported as missing, just like an absent key.
    const QString value = text(body, key).trimmed();
    if (value.isEmpty())
        throw errors::badRequest(missingMessage);
    return value;
}

std::optional<qint64> optionalInteger(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw wrongType(key);
    const double number = value.toDouble();
    // Doubles hold integers exactly up to 2^53, about 9.007e15, so the 9e15 bound keeps the cast
    // below exact. 3.0 passes as 3; 3.5 and 1e16 are refused.
    if (std::trunc(number) != number || std::abs(number) > 9e15)
        throw wrongType(key);
    return qint64(number);
}

std::optional<bool> optionalBool(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isBool())
        throw wrongType(key);
    return value.toBool();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isObject())
        throw wrongType(key);
    return value.toObject();
}

std::optional<QStringList> optionalTextList(const QJsonObject& body, const QString& key) {
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isArray())
        throw wrongType(key);
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        // One item that is not a string rejects the whole list instead of being dropped.
        if (!item.isString())
            throw wrongType(key);
        list.append(item.toString());
    }
    return list;
}

} // namespace vornalux::service::json
