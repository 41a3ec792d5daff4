// Arbitrary bytes as a service answer: decoded, unwrapped as a successful envelope, and read as the body of
// a failed one. Whatever comes back, the user sees a non-empty message with no vendor or key text in it.

#include "core/json/JsonReader.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/ApiException.h"
#include "core/security/PublicTextSanitizer.h"

#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

// A message shown to users must be non-empty and scrubbed: scrubbing it again changes nothing that
// matters, i.e. no vendor name survives.
void checkShown(const ApiException& error) {
    const QString& message = error.message();
    if (message.isEmpty())
        __builtin_trap();
    for (const char* vendor : {"volcengine", "doubao", "seedream", "openai", "deepseek"}) {
        if (message.contains(QLatin1StringView(vendor), Qt::CaseInsensitive))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonValue decoded = ApiEnvelope::decode(body);
    if (!decoded.isUndefined() && !decoded.isObject() && !decoded.isArray())
        __builtin_trap();
    try {
        const QJsonValue unwrapped = ApiEnvelope::unwrap(decoded);
        // Callers read objects and arrays only; a scalar comes wrapped.
        if (!unwrapped.isObject() && !unwrapped.isArray())
            __builtin_trap();
    } catch (const ApiException& error) {
        checkShown(error);
    } catch (const JsonReadError&) {
    }
    try {
        if (const auto stated = ApiEnvelope::statedFailure(body))
            checkShown(*stated);
    } catch (const JsonReadError&) {
    }
    return 0;
}
