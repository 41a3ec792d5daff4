// Arbitrary text through the scrubber, alone and with a credential planted in it: no vendor name and no
// planted secret may come out, whatever surrounds them, and no input may make the patterns run away.

#include "core/security/PublicTextSanitizer.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const char* const kVendors[] = {"火山引擎", "火山",       "方舟",   "豆包",    "seedream",
                                "doubao",   "volcengine", "openai", "deepseek"};

void checkNoVendor(const QString& text) {
    for (const char* vendor : kVendors) {
        if (text.contains(QString::fromUtf8(vendor), Qt::CaseInsensitive))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkNoVendor(PublicTextSanitizer::sanitize(text));

    // Each planted form stands between spaces, so the text around it cannot glue onto it.
    static const char* const kPlanted[][2] = {
        {"api_key=", "Zq7SECRETvalue42"},
        {"Authorization: Bearer ", "Zq7SECRETvalue42"},
        {"", "sk-Zq7SECRETvalue42"},
    };
    for (const auto& [prefix, secret] : kPlanted) {
        const QString planted =
            text + u' ' + QString::fromLatin1(prefix) + QString::fromLatin1(secret) + u' ' + text;
        const QString shown = PublicTextSanitizer::sanitize(planted);
        if (shown.contains(QLatin1StringView("SECRETvalue42")))
            __builtin_trap();
        checkNoVendor(shown);
    }
    return 0;
}
