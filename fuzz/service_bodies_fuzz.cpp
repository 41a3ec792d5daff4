// Arbitrary bytes as a request body reaching the stand-in: parsed as the routes parse it, then every field
// read with every reader. Each read either gives a value within its limits or a 400 with a message.

#include "domain/DomainError.h"
#include "domain/Json.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vornalux::service;

namespace {

template <class Read>
void attempt(Read&& read) {
    try {
        read();
    } catch (const DomainError& error) {
        if (error.message().isEmpty() || error.kind() != DomainError::Kind::Invalid)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    QJsonObject object;
    try {
        object = json::parseObject(body);
    } catch (const DomainError& error) {
        if (error.message().isEmpty())
            __builtin_trap();
        return 0;
    }
    QStringList keys = object.keys();
    keys << QStringLiteral("missing");
    for (const QString& key : keys) {
        attempt([&] {
            if (const auto text = json::optionalText(object, key); text && text->size() > 4000)
                __builtin_trap();
        });
        attempt([&] { (void)json::requiredText(object, key, QStringLiteral("缺少参数。")); });
        attempt([&] { (void)json::optionalInteger(object, key); });
        attempt([&] { (void)json::optionalBool(object, key); });
        attempt([&] { (void)json::optionalObject(object, key); });
        attempt([&] {
            if (const auto list = json::optionalTextList(object, key); list && list->size() > 100)
                __builtin_trap();
        });
    }
    return 0;
}
