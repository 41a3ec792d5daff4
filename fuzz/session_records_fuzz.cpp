// Arbitrary text as a record read back from the keychain. A record may be refused (JsonReadError), but one
// that reads must survive its own stored form unchanged: what is written is what the next start reads.

#include "core/json/JsonReader.h"
#include "core/storage/SessionRecords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

// The stored form as the token storage writes it: compact JSON text, read back through a parse.
template <class T>
void roundTrip(const QJsonObject& object) {
    std::optional<T> record;
    try {
        record = T::fromJson(object);
    } catch (const JsonReadError&) {
        return;
    }
    const QByteArray stored = QJsonDocument(record->toJson()).toJson(QJsonDocument::Compact);
    const QJsonDocument again = QJsonDocument::fromJson(stored);
    if (!again.isObject())
        __builtin_trap();
    try {
        if (!(T::fromJson(again.object()) == *record))
            __builtin_trap();
    } catch (const JsonReadError&) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    const QJsonObject object = document.object();
    roundTrip<UnifiedAccountInfo>(object);
    roundTrip<UnifiedAccountSession>(object);
    roundTrip<QuotaBalance>(object);
    roundTrip<PublicEngineInfo>(object);
    roundTrip<DeviceSnapshot>(object);
    roundTrip<DeviceSession>(object);
    // A refresh answer laid over a stored session: either read or refused, never a crash.
    try {
        (void)UnifiedAccountSession().copyWithTokens(object);
    } catch (const JsonReadError&) {
    }
    return 0;
}
