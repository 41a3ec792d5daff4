#pragma once

#include "core/network/ApiException.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

// Reading the service's answers: the body's JSON, the data of a successful envelope, and the user-facing
// error of a failed one. Kept apart from the transport so the fuzzers can build it instrumented.
namespace ApiEnvelope {

// The body as an object or an array; Undefined when it is empty or anything else.
QJsonValue decode(const QByteArray& body);

// The "data" of a successful envelope; a scalar comes wrapped as {"value": …}. Throws ApiException with a
// scrubbed, non-empty message for a failed envelope or anything that is not one, and JsonReadError when the
// "error" object has keys of the wrong type.
QJsonValue unwrap(const QJsonValue& body);

// The error a failed answer's body states ("error" object, or a non-blank "detail" text), scrubbed; its
// kind follows the HTTP status (401/403 unauthorised, 404 not found, 413 too large, else a service error).
std::optional<ApiException> statedFailure(const QByteArray& body, int status = 0);

// The kind of failure an HTTP error status stands for, as above.
ApiException::Kind kindOfStatus(int status);

} // namespace ApiEnvelope
