#pragma once

#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/domain/ProductImageSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The settings the workbench remembers per product (ratio, platform, package, counts, scene, logo, ticks,
// texts, facts) and their persistence. They belong to one product at a time: until the settings of a newly
// chosen product have arrived, nothing is saved, so one product's choices never land under another's name.
class WorkbenchSettings : public QObject {
    Q_OBJECT
public:
    explicit WorkbenchSettings(ProductImagesCalls calls, QObject* parent = nullptr);

    // The product whose settings these are; none while a product's settings have not arrived.
    const std::optional<QString>& owner() const { return m_owner; }

    const QString& aspectRatio() const { return m_aspectRatio; }
    const QString& platform() const { return m_platform; }
    const QString& creativePackage() const { return m_creativePackage; }
    const QString& textMode() const { return m_textMode; }
    const QString& sceneStyle() const { return m_sceneStyle; }
    const std::optional<QString>& sceneTemplateId() const { return m_sceneTemplateId; }
    const std::optional<QString>& brandLogoAssetId() const { return m_brandLogoAssetId; }
    bool whiteBackgroundMode() const { return m_whiteBackgroundMode; }
    // In the order they were ticked.
    const QStringList& productContextFields() const { return m_productContextFields; }
    const QList<TextMaterial>& textMaterials() const { return m_textMaterials; }
    const QStringList& selectedTextMaterialIds() const { return m_selectedTextMaterialIds; }
    const QStringList& selectedVisualMaterialIds() const { return m_selectedVisualMaterialIds; }
    const ImageTypeCounts& outputCounts() const { return m_outputCounts; }
    bool autoCompleteDetails() const { return m_autoCompleteDetails; }
    const QString& sellingPointMode() const { return m_sellingPointMode; }
    const QString& sellingPointsText() const { return m_sellingPointsText; }

    ImageTypeCounts effectiveOutputCounts() const;
    int outputCount() const;
    QStringList sellingPointBriefs() const;
    QString estimatedGenerationTimeLabel() const;

    // What the controls change; each change is shown, then remembered for the product.
    void setAspectRatio(const QString& ratio);
    void setPlatform(const QString& platform);
    void setAutoCompleteDetails(bool on);
    void setProductContextField(const QString& key, bool on);
    // No control edits it; nothing to redraw.
    void setSellingPointsText(const QString& text) { m_sellingPointsText = text; }
    void selectCreativePackage(const QString& package);
    // delta +1 or −1.
    void adjustOutputCount(const QString& type, int delta);

    // What the material library changes (see WorkbenchInputs); each is remembered.
    void setBrandLogo(const std::optional<QString>& assetId);
    void setSelectedVisualMaterials(const QStringList& ids);
    void setTextMaterials(const QList<TextMaterial>& materials, const QStringList& selectedIds);

    // The stored settings of a product, or none (never stored, or unreadable).
    std::optional<ProductImageSettings> read(const std::optional<QString>& productId) const;
    // Takes the settings of `product`: the stored ones, else a first visit's (the workspace's ratio and
    // scene, every fact the product has). `fallbackRatio` serves a first visit without a workspace.
    void adopt(const QString& productId, const std::optional<ProductImageSettings>& stored,
               const std::optional<StudioImageProject>& workspace, const QString& fallbackRatio,
               const std::optional<StudioProject>& product);
    // The product is being switched: nothing is saved until the next one's settings are adopted, and the
    // picks that name the previous product's assets (its logo, its ticked images) go at once.
    void release();
    // A remembered logo that is not among the product's logos is dropped (not stored again).
    void keepBrandLogoAmong(const QList<StudioAsset>& logos);
    // Stores the settings of their product (and makes it the last product shown).
    void persist();

    // A scene template or the white-background mode took effect on the service.
    void applySceneTemplate(const QString& templateId);
    void applyWhiteBackgroundMode();

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    ProductImageSettings current() const;
    void settingChanged();

    ProductImagesCalls m_calls;
    std::optional<QString> m_owner;
    QString m_aspectRatio = QStringLiteral("3:4");
    QString m_platform = QStringLiteral("taobao");
    QString m_creativePackage = QStringLiteral("COVER");
    QString m_textMode = QStringLiteral("NONE");
    QString m_sceneStyle = QStringLiteral("高级棚拍");
    std::optional<QString> m_sceneTemplateId;
    std::optional<QString> m_brandLogoAssetId;
    bool m_whiteBackgroundMode = false;
    QStringList m_productContextFields;
    QList<TextMaterial> m_textMaterials;
    QStringList m_selectedTextMaterialIds;
    QStringList m_selectedVisualMaterialIds;
    ImageTypeCounts m_outputCounts = ProductImageRules::defaultCounts();
    bool m_autoCompleteDetails = true;
    QString m_sellingPointMode = QStringLiteral("AI");
    QString m_sellingPointsText;
};
