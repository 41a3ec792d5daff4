/*
 * Turns answer bytes into JSON, then into either data or an ApiException. unwrap expects a value
 * that is already decoded, while statedFailure takes the raw bytes and decodes them itself. Both
 * hand an "error" object to the same helper, so its message and code are read alike on either
 * path.
 */
#include "core/network/ApiEnvelope.h"

#include "core/json/JsonReader.h"
#include "core/security/PublicTextSanitizer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString kRequestFailed = QStringLiteral("请求失败，请稍后重试。");
const QString kEmptyAnswer = QStringLiteral("服务端返回为空。");

// The message and code of an "error" object; a message or code of the wrong type is a reading failure.
ApiException errorObjectException(const QJsonObject& error) {
    const JsonReader reader(error);
    QString message = reader.text(QLatin1StringView("message"));
    const std::optional<QString> code = reader.optionalText(QLatin1StringView("code"));
    // The blank check can run before sanitizing because sanitizing only swaps text for non-empty
    // placeholders, so it cannot empty the message afterwards.
    if (message.trimmed().isEmpty())
        message = kRequestFailed;
    return ApiException(PublicTextSanitizer::sanitize(message), code);
}

} // namespace

namespace ApiEnvelope {

QJsonValue decode(const QByteArray& body) {
    if (body.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue unwrap(const QJsonValue& body) {
    if (!body.isObject())
        throw ApiException(kEmptyAnswer);
    const QJsonObject envelope = body.toObject();
    const QJsonValue success = envelope.value(QLatin1StringView("success"));
    // Only a JSON true counts as success; 1 or "true" takes the error path below.
    if (success.isBool() && success.toBool()) {
        const QJsonValue data = envelope.value(QLatin1StringView("data"));
        if (data.isObject() || data.isArray())
            return data;
        // A scalar 5 becomes {"value": 5}; a missing "data" becomes {"value": null}, so the key is
        // present either way.
        return QJsonObject{{QStringLiteral("value"), data.isUndefined() ? QJsonValue() : data}};
    }
    const QJsonObject error = JsonReader(envelope).object(QLatin1StringView("error"));
    throw errorObjectException(error);
}

std::optional<ApiException> statedFailure(const QByteArray& body) {
    const QJsonValue decoded = decode(body);
    if (!decoded.isObject())
        return std::nullopt;
    const QJsonObject object = decoded.toObject();
    const QJsonValue error = object.value(QLatin1StringView("error"));
    // An "error" object wins over "detail"; an "error" of another type is passed over.
    if (error.isObject())
        return errorObjectException(error.toObject());
    const QJsonValue detail = object.value(QLatin1StringView("detail"));
    // A "detail" that is a list or an object yields no stated failure.
    if (detail.isString() && !detail.toString().trimmed().isEmpty())
        return ApiException(PublicTextSanitizer::sanitize(detail.toString()),
                            QStringLiteral("ACCOUNT_REQUEST_ERROR"));
    return std::nullopt;
}

} // namespace ApiEnvelope
