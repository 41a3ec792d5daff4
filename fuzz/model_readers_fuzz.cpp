// Arbitrary bytes through JSON decoding into the envelope unwrapping and every studio reader. A reader may
// refuse its input (JsonReadError, ApiException) but must never crash, hang or leak.

#include "core/json/JsonReader.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/ApiException.h"
#include "features/studio/domain/StudioModels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

template <class T>
void readAs(const QJsonObject& object) {
    try {
        (void)T::fromJson(object);
    } catch (const JsonReadError&) {
    }
}

void readAll(const QJsonObject& object) {
    readAs<StudioProject>(object);
    readAs<StudioContent>(object);
    readAs<StudioCopyJob>(object);
    readAs<StudioAsset>(object);
    readAs<StudioImageProject>(object);
    readAs<StudioImageJob>(object);
    readAs<StudioSceneTemplate>(object);
    readAs<StudioPosterTemplate>(object);
    readAs<StudioPosterDraft>(object);
    readAs<StudioPosterGeneration>(object);
    readAs<StudioBatchRun>(object);
    readAs<StudioBatchItem>(object);
    readAs<StudioUnifiedJob>(object);
}

// Objects at the top and one list level down, as the repository meets them.
void readValue(const QJsonValue& value) {
    if (value.isObject()) {
        readAll(value.toObject());
    } else if (value.isArray()) {
        const QJsonArray items = value.toArray();
        for (qsizetype i = 0; i < items.size() && i < 16; ++i) {
            if (items.at(i).isObject())
                readAll(items.at(i).toObject());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isNull())
        return 0;
    const QJsonValue body =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());

    readValue(body);
    try {
        readValue(ApiEnvelope::unwrap(body));
    } catch (const ApiException& error) {
        // The message is what users see: it must never be empty.
        if (error.message().isEmpty())
            __builtin_trap();
    } catch (const JsonReadError&) {
    }
    // JSON parse of dates goes through its own paths; feed the raw text too when it is short.
    if (size < 64) {
        (void)JsonReader::parseDateTime(QString::fromUtf8(bytes));
        (void)JsonReader::parseDateTimeAsWritten(QString::fromUtf8(bytes));
    }
    return 0;
}
