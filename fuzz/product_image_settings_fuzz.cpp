// Arbitrary text as the workbench settings a product remembered in the preferences. Decoding never throws;
// settings that decode keep their limits and read back unchanged from the form they are stored in.

#include "features/product_images/domain/ProductImageSettings.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<ProductImageSettings> settings = ProductImageSettings::decode(text);
    if (!settings)
        return 0;

    using namespace ProductImageRules;
    const int total = totalOf(settings->outputCounts);
    if (total < 1 || total > maxPerRun)
        __builtin_trap();
    for (const auto& [type, count] : settings->outputCounts) {
        if (count < 0 || count > maxPerType)
            __builtin_trap();
    }
    if (settings->textMaterials.size() > maxTextMaterials ||
        settings->sellingPoints.size() > maxSellingPoints)
        __builtin_trap();

    const std::optional<ProductImageSettings> again =
        ProductImageSettings::decode(QString::fromUtf8(settings->toJson()));
    if (!again || !(*again == *settings))
        __builtin_trap();
    return 0;
}
