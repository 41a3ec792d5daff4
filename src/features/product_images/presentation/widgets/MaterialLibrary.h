#pragma once

#include "features/product_images/domain/ProductImageSettings.h"
#include "features/product_images/presentation/widgets/WorkbenchWidgets.h"

#include <QStringList>

class ProductImagesPageState;
class ButtonSpinner;
class MaterialTileView;
class ResultAssetModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class FlowLayout;

// The creative material library: one brand logo, short image texts and up to three reference images that
// one generation may carry. It draws the page state and calls its actions; it keeps nothing of its own.
// Image files dropped onto it upload as image materials.
class MaterialLibrary : public FileDropFrame {
    Q_OBJECT
public:
    using Resolver = ReferenceStrip::Resolver;
    MaterialLibrary(ProductImagesPageState* state, Resolver resolver, QWidget* parent = nullptr);

    void render();
    // Only the upload buttons, as more of an upload goes out.
    void renderUploads();

Q_SIGNALS:
    void previewRequested(const StudioAsset& asset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void renderLogos();
    void renderTexts();
    void renderImages();
    void submitText();
    QUrl thumbnailOf(const StudioAsset& asset) const;
    // A tile for a logo ("logo"): its picture, or a placeholder while it has
    // none, and its name under it; the caller adds the control that picks it to the tile's column.
    QFrame* assetTile(const StudioAsset& asset, const QString& kind, QWidget* box);

    ProductImagesPageState* m_state;
    Resolver m_resolver;

    QPushButton* m_uploadLogo;
    ButtonSpinner* m_logoSpinner;
    ButtonSpinner* m_imageSpinner;
    ButtonSpinner* m_suggestSpinner;
    QLabel* m_noLogo;
    QWidget* m_logoBox;
    FlowLayout* m_logoFlow;
    QList<StudioAsset> m_shownLogos;
    std::optional<QString> m_shownLogoChoice;
    bool m_logosBuilt = false;

    QPushButton* m_suggest;
    // What the new-text field held after its last accepted change.
    QString m_acceptedText;
    QPlainTextEdit* m_newText;
    QPushButton* m_addText;
    QLabel* m_noText;
    QWidget* m_textBox;
    FlowLayout* m_textFlow;
    QList<TextMaterial> m_shownTexts;
    QStringList m_shownTicked;
    bool m_textsBuilt = false;

    QPushButton* m_uploadImage;
    QLabel* m_noImage;
    ResultAssetModel* m_imageModel;
    MaterialTileView* m_imageTiles;
};
