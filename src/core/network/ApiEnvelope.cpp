/*
 * Turns answer bodies into usable data or into an ApiException. Bytes pass through decode first;
 * its result feeds unwrap, which returns the payload or throws, while statedFailure decodes for
 * itself and returns the error it finds. Both build "error" objects through the same helper, so
 * message fallback and scrubbing match.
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
    // Trimming serves only this test: a message of "  " is replaced by the general text, while "
    // Busy " goes on to the sanitizer with its blanks.
    if (message.trimmed().isEmpty())
        message = kRequestFailed;
    return ApiException(PublicTextSanitizer::sanitize(message), code, ApiException::Kind::service);
}

// What an HTTP status says about a failure, whatever the body states.
ApiException::Kind kindOfStatus(int status) {
    switch (status) {
    case 401:
    case 403:
        return ApiException::Kind::unauthorised;
    case 404:
        return ApiException::Kind::notFound;
    case 413:
        return ApiException::Kind::tooLarge;
    // Also takes the default status 0 and codes such as 500.
    default:
        return ApiException::Kind::service;
    }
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
        throw ApiException(kEmptyAnswer, std::nullopt, ApiException::Kind::reading);
    const QJsonObject envelope = body.toObject();
    const QJsonValue success = envelope.value(QLatin1StringView("success"));
    // Only a JSON boolean true counts; 1 or "true" goes on to the failure path below.
    if (success.isBool() && success.toBool()) {
        const QJsonValue data = envelope.value(QLatin1StringView("data"));
        if (data.isObject() || data.isArray())
            return data;
        // Missing data becomes an explicit null, because QJsonObject drops a key whose value is
        // Undefined: 5 gives {"value": 5}, no data gives {"value": null}.
        return QJsonObject{{QStringLiteral("value"), data.isUndefined() ? QJsonValue() : data}};
    }
    const QJsonObject error = JsonReader(envelope).object(QLatin1StringView("error"));
    throw errorObjectException(error);
}

std::optional<ApiException> statedFailure(const QByteArray& body, int status) {
    const QJsonValue decoded = decode(body);
    if (!decoded.isObject())
        return std::nullopt;
    const QJsonObject object = decoded.toObject();
    const QJsonValue error = object.value(QLatin1StringView("error"));
    // The helper marks the error as service; the status then overrides that, so a 404 comes out as
    // notFound with message and code kept.
    if (error.isObject())
        return errorObjectException(error.toObject()).withKind(kindOfStatus(status));
    const QJsonValue detail = object.value(QLatin1StringView("detail"));
    if (detail.isString() && !detail.toString().trimmed().isEmpty())
        return ApiException(PublicTextSanitizer::sanitize(detail.toString()),
                            QStringLiteral("ACCOUNT_REQUEST_ERROR"), kindOfStatus(status));
    return std::nullopt;
}

ApiException::Kind kindOfStatus(int status) {
    // The leading :: reaches the file-local function; without it this function would call itself
    // forever.
    return ::kindOfStatus(status);
}

} // namespace ApiEnvelope

ApiException::Kind ApiException::kindOf(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered first.
    if (!error)
        return Kind::other;
    // An exception_ptr reveals its type only when rethrown and caught.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.kind();
    } catch (const JsonReadError&) {
        return Kind::reading;
    } catch (...) {
        return Kind::other;
    }
}
