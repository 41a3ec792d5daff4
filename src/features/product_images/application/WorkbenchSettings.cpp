/*
 * Holds the image settings of one product at a time and saves them as preferences under that
 * product's key. A product's settings are read, then adopted together with its id as owner; after
 * that the setters change a field, announce it and save the whole set. Without an owner nothing is
 * written. Adopting, releasing and the two mode switches change fields without announcing or
 * saving them.
 */
#include "features/product_images/application/WorkbenchSettings.h"

#include <algorithm>

using namespace Qt::StringLiterals;
namespace Rules = ProductImageRules;

WorkbenchSettings::WorkbenchSettings(ProductImagesCalls calls, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls)) {}

// The stored counts are what the user set; the rules turn them into what the package really
// yields. Totals, the time estimate and the saved settings use this result.
ImageTypeCounts WorkbenchSettings::effectiveOutputCounts() const {
    return Rules::effectiveCounts(m_creativePackage, m_outputCounts);
}

int WorkbenchSettings::outputCount() const {
    return Rules::totalOf(effectiveOutputCounts());
}

QStringList WorkbenchSettings::sellingPointBriefs() const {
    return Rules::sellingPointBriefs(m_sellingPointsText);
}

QString WorkbenchSettings::estimatedGenerationTimeLabel() const {
    return Rules::estimatedTimeLabel(effectiveOutputCounts());
}

// Changes nothing in this object. No product, no stored text and text that cannot be decoded all
// give none, which adopt treats as a first visit.
std::optional<ProductImageSettings> WorkbenchSettings::read(const std::optional<QString>& productId) const {
    if (!productId)
        return std::nullopt;
    const std::optional<QString> text =
        m_calls.readPreference(ProductImageSettings::preferenceKey(*productId));
    return text ? ProductImageSettings::decode(*text) : std::nullopt;
}

ProductImageSettings WorkbenchSettings::current() const {
    ProductImageSettings s;
    s.aspectRatio = m_aspectRatio;
    s.platform = m_platform;
    s.creativePackage = m_creativePackage;
    s.textMode = m_textMode;
    s.textMaterials = m_textMaterials;
    s.selectedTextMaterialIds = m_selectedTextMaterialIds;
    s.selectedVisualMaterialIds = m_selectedVisualMaterialIds;
    s.brandLogoAssetId = m_brandLogoAssetId;
    s.sceneStyle = m_sceneStyle;
    s.sceneTemplateId = m_sceneTemplateId;
    s.whiteBackgroundMode = m_whiteBackgroundMode;
    s.productContextFields = m_productContextFields;
    // The effective counts are saved, not the raw ones, so adopting them later starts from what
    // the package yielded.
    s.outputCounts = effectiveOutputCounts();
    s.sellingPointMode = m_sellingPointMode;
    // Saved as separate briefs and joined by line breaks in adopt, so the text comes back as the
    // parsed briefs and not exactly as typed.
    s.sellingPoints = sellingPointBriefs();
    s.autoCompleteDetails = m_autoCompleteDetails;
    return s;
}

// Writes the full snapshot, and also records the owner as the last product.
void WorkbenchSettings::persist() {
    if (!m_owner)
        return;
    const QString json = QString::fromUtf8(current().toJson());
    m_calls.writePreference(ProductImageSettings::lastProductKey(), *m_owner);
    m_calls.writePreference(ProductImageSettings::preferenceKey(*m_owner), json);
}

// Replaces the fields in one go. Stored settings win; on a first visit the ratio and the scene
// template come from the workspace if there is one, and the rest from defaults.
void WorkbenchSettings::adopt(const QString& productId, const std::optional<ProductImageSettings>& stored,
                              const std::optional<StudioImageProject>& workspace,
                              const QString& fallbackRatio, const std::optional<StudioProject>& product) {
    // Named, so that the reference below has something to refer to for the whole method when
    // nothing is stored.
    const ProductImageSettings defaults;
    const ProductImageSettings& s = stored ? *stored : defaults;
    m_owner = productId;
    m_aspectRatio = stored ? s.aspectRatio : workspace ? workspace->aspectRatio : fallbackRatio;
    m_platform = s.platform;
    m_creativePackage = s.creativePackage;
    // This package fixes the ratio, so it overrides the value chosen above and has to come after
    // it.
    if (m_creativePackage == u"TOP_CAROUSEL"_s)
        m_aspectRatio = u"1:1"_s;
    m_textMode = s.textMode;
    m_sceneStyle = s.sceneStyle;
    m_sceneTemplateId = stored ? s.sceneTemplateId : workspace ? workspace->sceneTemplateId : std::nullopt;
    m_whiteBackgroundMode = s.whiteBackgroundMode;
    // A first visit offers every fact the product has.
    m_productContextFields = Rules::sanitizeContextFields(stored ? s.productContextFields
                                                                 : Rules::availableContextFields(product));
    m_textMaterials = s.textMaterials;
    m_selectedTextMaterialIds = s.selectedTextMaterialIds;
    m_selectedVisualMaterialIds = s.selectedVisualMaterialIds;
    m_brandLogoAssetId = s.brandLogoAssetId;
    m_outputCounts = s.outputCounts;
    m_autoCompleteDetails = s.autoCompleteDetails;
    m_sellingPointMode = s.sellingPointMode;
    m_sellingPointsText = s.sellingPoints.join(u'\n');
}

// Clears the owner and the fields that name the product's own images. Other fields keep their
// values until the next adopt, and the saved preferences are not touched.
void WorkbenchSettings::release() {
    m_owner.reset();
    m_brandLogoAssetId.reset();
    m_selectedVisualMaterialIds.clear();
}

// Drops a chosen logo that is not in the given list; an empty list therefore drops any choice. The
// saved copy keeps the old id until the next save.
void WorkbenchSettings::keepBrandLogoAmong(const QList<StudioAsset>& logos) {
    if (!m_brandLogoAssetId)
        return;
    const bool listed = std::any_of(logos.begin(), logos.end(), [this](const StudioAsset& logo) {
        return logo.id == *m_brandLogoAssetId;
    });
    if (!listed)
        m_brandLogoAssetId.reset();
}

// Listeners connected directly run before the save, so a setting they change in response is part
// of what is written.
void WorkbenchSettings::settingChanged() {
    Q_EMIT changed();
    persist();
}

void WorkbenchSettings::setAspectRatio(const QString& ratio) {
    if (ratio == m_aspectRatio)
        return;
    m_aspectRatio = ratio;
    settingChanged();
}

void WorkbenchSettings::setPlatform(const QString& platform) {
    if (platform == m_platform)
        return;
    m_platform = platform;
    settingChanged();
}

void WorkbenchSettings::setAutoCompleteDetails(bool on) {
    if (on == m_autoCompleteDetails)
        return;
    m_autoCompleteDetails = on;
    settingChanged();
}

void WorkbenchSettings::setProductContextField(const QString& key, bool on) {
    // Setting a field to the state it already has ends here, which also keeps a key from being
    // listed twice.
    if (on == m_productContextFields.contains(key))
        return;
    if (on)
        m_productContextFields.append(key);
    else
        m_productContextFields.removeAll(key);
    settingChanged();
}

void WorkbenchSettings::selectCreativePackage(const QString& package) {
    // White-background mode fixes the package; applySceneTemplate is the way out of it.
    if (m_whiteBackgroundMode)
        return;
    m_creativePackage = package;
    if (package == u"TOP_CAROUSEL"_s)
        m_aspectRatio = u"1:1"_s;
    // Counts adjusted by hand are replaced, even when the same package is chosen again.
    m_outputCounts = Rules::countsForPackage(package);
    settingChanged();
}

// Only the sign of the delta matters: +5 adds one image, just as +1 does.
void WorkbenchSettings::adjustOutputCount(const QString& type, int delta) {
    const int count = Rules::countOf(m_outputCounts, type);
    if (delta < 0) {
        if (count <= 0)
            return;
        Rules::setCount(m_outputCounts, type, count - 1);
    } else if (delta > 0) {
        // Both limits must leave room. The total is taken from the effective counts and the limit
        // per type from the stored one, so a run of 20 images is full even if this type has only
        // 2.
        if (outputCount() >= Rules::maxPerRun || count >= Rules::maxPerType) {
            Q_EMIT notice(u"每次最多生成 20 张，每种最多 12 张。"_s);
            return;
        }
        Rules::setCount(m_outputCounts, type, count + 1);
    } else {
        return;
    }
    settingChanged();
}

void WorkbenchSettings::setBrandLogo(const std::optional<QString>& assetId) {
    m_brandLogoAssetId = assetId;
    settingChanged();
}

void WorkbenchSettings::setSelectedVisualMaterials(const QStringList& ids) {
    m_selectedVisualMaterialIds = ids;
    settingChanged();
}

// Texts and ticks arrive together, so removing a ticked text is one change with one save, and
// listeners do not see a tick without its text.
void WorkbenchSettings::setTextMaterials(const QList<TextMaterial>& materials,
                                         const QStringList& selectedIds) {
    m_textMaterials = materials;
    m_selectedTextMaterialIds = selectedIds;
    settingChanged();
}

void WorkbenchSettings::applySceneTemplate(const QString& templateId) {
    m_sceneTemplateId = templateId;
    // Leaving white-background mode returns to the cover package with its counts. Outside that
    // mode the package and counts stay as they are. The flag is read here, so it may be cleared
    // only afterwards.
    if (m_whiteBackgroundMode) {
        m_creativePackage = u"COVER"_s;
        m_outputCounts = Rules::countsForPackage(m_creativePackage);
    }
    m_whiteBackgroundMode = false;
}

// Turns off what would add texts, materials or product facts to a plain white image. The texts
// themselves are kept and only their ticks are cleared; the logo and the platform are left alone.
void WorkbenchSettings::applyWhiteBackgroundMode() {
    m_sceneTemplateId.reset();
    m_whiteBackgroundMode = true;
    m_creativePackage = u"COVER"_s;
    m_textMode = u"NONE"_s;
    m_selectedTextMaterialIds.clear();
    m_selectedVisualMaterialIds.clear();
    m_productContextFields.clear();
    m_autoCompleteDetails = false;
    // The default main image stays beside the white one: two images, not one.
    m_outputCounts = Rules::defaultCounts();
    // Set after the defaults, which replace the whole set of counts and would otherwise wipe it
    // out.
    Rules::setCount(m_outputCounts, u"WHITE_BACKGROUND"_s, 1);
}
