#pragma once

#include "features/product_images/domain/ProductImageSettings.h"
#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ProductImagesBackend;

// A generation that has been sent and not yet answered: everything the request carries, as it was when the
// user pressed the button, so that the card shown meanwhile and the request agree.
struct PendingGeneration {
    // "image-" and the milliseconds since the epoch; also the request's idempotency key.
    QString id;
    QString productId;
    QString aspectRatio;
    QString platform;
    QString creativePackage;
    QString textMode;
    QStringList textContents;
    QList<TextMaterial> textMaterials;
    std::optional<QString> brandLogoAssetId;
    QString sceneStyle;
    QStringList productContextFields;
    bool whiteBackgroundMode = false;
    std::optional<QString> sceneTemplateId;
    QString templateLabel;
    QString generationMode;
    ImageTypeCounts outputCounts;
    QString sellingPointMode;
    QStringList sellingPoints;
    bool autoCompleteDetails = true;
    QStringList compositionAssetIds;
    QDateTime createdAt;

    int outputCount() const { return ProductImageRules::totalOf(outputCounts); }
};

// Everything the product images workbench shows and edits for the selected product: the catalogue, the
// product's image workspace, its materials, the settings remembered per product, and the generations sent
// from this page. Widgets only mirror it; every change that shows ends in one `changed()`, and messages for
// the window's message bar go out through `notice()`.
//
// While it lives it keeps the selected workspace fresh every few seconds (never two reloads at once); a
// reload that brings what is already shown changes nothing and says nothing.
class ProductImagesPageState : public QObject {
    Q_OBJECT
public:
    struct Options {
        // 0: no timer; the owner calls poll() itself.
        std::chrono::milliseconds pollInterval{3000};
        // Start loading at once, as the page does; tests may start it themselves.
        bool loadOnStart = true;
        // Longest wait for one image's bytes when saving results.
        std::chrono::milliseconds downloadTimeout{60000};
        // A credit reload that failed after a paid call is tried again this much later, a few times.
        std::chrono::milliseconds creditRetryDelay{5000};
    };

    ProductImagesPageState(std::shared_ptr<ProductImagesBackend> backend,
                           std::optional<QString> routeProductId, Options options, QObject* parent = nullptr);
    ProductImagesPageState(std::shared_ptr<ProductImagesBackend> backend,
                           std::optional<QString> routeProductId, QObject* parent = nullptr);
    // Remembers the selected product's settings.
    ~ProductImagesPageState() override;

    // --- fields ---
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    const QList<StudioProject>& projects() const { return m_projects; }
    const QList<StudioSceneTemplate>& templates() const { return m_templates; }
    const QList<StudioAsset>& creativeMaterials() const { return m_creativeMaterials; }
    const QList<StudioAsset>& brandLogos() const { return m_brandLogos; }
    const QList<PendingGeneration>& pendingGenerations() const { return m_pendingGenerations; }
    const QSet<QString>& busyAssetIds() const { return m_busyAssetIds; }
    bool downloadingSelection() const { return m_downloadingSelection; }
    bool uploadingMaterial() const { return m_uploadingMaterial; }
    bool uploadingLogo() const { return m_uploadingLogo; }
    const std::optional<QString>& selectedProjectId() const { return m_selectedProjectId; }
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
    bool suggestingTexts() const { return m_suggestingTexts; }
    const QString& imageText() const { return m_imageText; }
    const QList<TextMaterial>& textMaterials() const { return m_textMaterials; }
    const QStringList& selectedTextMaterialIds() const { return m_selectedTextMaterialIds; }
    const QStringList& selectedVisualMaterialIds() const { return m_selectedVisualMaterialIds; }
    const ImageTypeCounts& outputCounts() const { return m_outputCounts; }
    const QString& generationMode() const { return m_generationMode; }
    bool autoCompleteDetails() const { return m_autoCompleteDetails; }
    const QString& sellingPointMode() const { return m_sellingPointMode; }
    const QString& sellingPointsText() const { return m_sellingPointsText; }
    const std::optional<StudioImageProject>& imageProject() const { return m_imageProject; }
    // The failure of the last switch to the selected product, scrubbed; empty once the product is shown.
    // Until then nothing of the product can be generated, saved or shown under it.
    const QString& productLoadError() const { return m_productLoadError; }
    // Whether the selected product's settings, materials and workspace have arrived.
    bool productReady() const { return m_selectedProjectId && m_settingsProductId == m_selectedProjectId; }

    // --- derived values ---
    std::optional<StudioProject> selectedProduct() const;
    QList<StudioAsset> visibleResultAssets() const;
    std::optional<StudioImageJob> activeImageJob() const;
    ImageTypeCounts effectiveOutputCounts() const;
    int outputCount() const;
    QStringList sellingPointBriefs() const;
    QString estimatedGenerationTimeLabel() const;
    QString selectedTemplateName() const;
    QString templateNameFor(const std::optional<QString>& templateId) const;
    QList<ProductImageRules::AssetGroup> creativeAssetGroups() const;
    QList<StudioAsset> visualMaterialLibrary() const;
    QList<PendingGeneration> visiblePendingGenerations() const;
    std::optional<PendingGeneration> selectedPendingGeneration() const;
    bool hasActiveGeneration() const;

    // --- what the controls change; each change is remembered for the product ---
    void setAspectRatio(const QString& ratio);
    void setPlatform(const QString& platform);
    void setAutoCompleteDetails(bool on);
    void setProductContextField(const QString& key, bool on);
    // Typing: nothing to redraw, the input already shows it.
    void setImageText(const QString& text) { m_imageText = text; }
    void setSellingPointsText(const QString& text) { m_sellingPointsText = text; }

    void selectCreativePackage(const QString& package);
    // delta +1 or −1.
    void adjustOutputCount(const QString& type, int delta);

    // --- actions; each reports its own failures through notice() ---
    QCoro::Task<void> load();
    QCoro::Task<void> changeProduct(QString productId);
    // Loads the selected product again after its switch failed.
    QCoro::Task<void> retryProductLoad();
    QCoro::Task<void> selectTemplate(StudioSceneTemplate sceneTemplate);
    QCoro::Task<void> selectWhiteBackgroundTemplate();
    // Checks, shows the pending card and sends the request in the background.
    void generate();
    // Reloads the selected workspace; a silent one keeps failures to itself.
    QCoro::Task<void> refreshCurrentProject(bool silent = false);
    // Loads the selected workspace, creating it when the product has none yet; hands back what it loaded.
    QCoro::Task<std::optional<StudioImageProject>> ensureImageProject();
    // One tick of the periodic reload: skipped while the previous one still runs.
    QCoro::Task<void> poll();
    bool isPolling() const { return m_polling; }
    // Pauses and resumes the periodic reload (a page that is hidden has nothing to keep fresh).
    void setPollingActive(bool active);

    // --- product photos ---
    // Asks for image files (the title names how many fit); none when the user cancelled.
    using PhotoChooser = std::function<QCoro::Task<std::optional<QStringList>>(QString title)>;
    void setPhotoChooser(PhotoChooser chooser) { m_photoChooser = std::move(chooser); }
    QCoro::Task<void> uploadOriginal();
    // As the upload button, with files the user already named (dropped onto the page): same limits, same
    // messages, no chooser.
    QCoro::Task<void> uploadOriginalFiles(QStringList paths);
    QCoro::Task<void> removeBackground();
    QCoro::Task<void> selectFrontReference(StudioAsset asset);
    QCoro::Task<void> deleteOriginal(StudioAsset asset);

    // --- image materials, logos and image texts ---
    // Asks for one image file; none when the user cancelled.
    using ImageFileChooser = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    void setImageFileChooser(ImageFileChooser chooser) { m_imageFileChooser = std::move(chooser); }
    QCoro::Task<void> uploadCreativeMaterial();
    // A dropped file, without the chooser.
    QCoro::Task<void> uploadCreativeMaterialFile(QString path);
    QCoro::Task<void> uploadBrandLogo();
    void selectBrandLogo(const std::optional<QString>& assetId);
    void toggleVisualMaterial(const QString& assetId, bool selected);
    // Adds the typed text as a new image text and empties the input.
    void addImageText();
    // Opens the editor on a copy of the text; hands back the edited text, or none when the user cancelled.
    using TextMaterialEditor = std::function<QCoro::Task<std::optional<TextMaterial>>(TextMaterial material)>;
    void setTextMaterialEditor(TextMaterialEditor editor) { m_textEditor = std::move(editor); }
    QCoro::Task<void> editTextMaterial(int index);
    void removeTextMaterial(int index);
    void toggleTextMaterial(const QString& materialId, bool selected);
    // Paid: asks the service for texts and keeps the new ones (at most 8 texts in all).
    QCoro::Task<void> suggestImageTexts();

    // --- generated images ---
    // Asks whether to go ahead (title, question); false when the user declined or closed the dialog.
    using Confirmer = std::function<QCoro::Task<bool>(QString title, QString text)>;
    void setConfirmer(Confirmer confirmer) { m_confirmer = std::move(confirmer); }
    QCoro::Task<void> deleteGeneratedAsset(StudioAsset asset);
    // Asks for a folder to save into; none (or a blank path) when the user cancelled.
    using FolderChooser = std::function<QCoro::Task<std::optional<QString>>()>;
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }
    QCoro::Task<void> downloadAsset(StudioAsset asset);
    // Saves the images in the given order into one folder; a failed image is counted, the rest still saved.
    QCoro::Task<void> downloadSelectedAssets(QList<StudioAsset> assets);
    // Lets the user tick which of the shown results to save (all ticked at first); the ids ticked, or none
    // when the user cancelled.
    using DownloadPicker = std::function<QCoro::Task<std::optional<QStringList>>(QList<StudioAsset> assets)>;
    void setDownloadPicker(DownloadPicker picker) { m_downloadPicker = std::move(picker); }
    QCoro::Task<void> showBatchDownloadPicker();
    // Shows an image large until the user closes it.
    using Previewer = std::function<QCoro::Task<void>(QString address, StudioAsset asset)>;
    void setPreviewer(Previewer previewer) { m_previewer = std::move(previewer); }
    QCoro::Task<void> openAssetPreview(StudioAsset asset);
    // The address an asset's image is shown from: its full picture, else its thumbnail; empty when neither.
    QString assetAddress(const StudioAsset& asset) const;

    // Local time for records and idempotency keys; replaceable so tests can pin it.
    void setClock(std::function<QDateTime()> now);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);
    // A generation came back with images (not cancelled, not failed): how many it made.
    void generationFinished(int produced);

private:
    QCoro::Task<void> switchWorkspace(std::optional<StudioSceneTemplate> sceneTemplate);
    void applySceneTemplate(const StudioSceneTemplate& sceneTemplate);
    void applyWhiteBackgroundMode();
    std::optional<QString> resolveSelectedProjectId(const QList<StudioProject>& projects,
                                                    const std::optional<QString>& lastProductId) const;
    QCoro::Task<std::optional<StudioImageProject>> loadImageProject(bool createIfMissing, QString productId);
    std::optional<ProductImageSettings> readProductSettings(const std::optional<QString>& productId) const;
    ProductImageSettings currentSettings() const;
    void persistCurrentSettings();
    std::optional<StudioProject> projectForId(const std::optional<QString>& productId) const;
    void applySettings(const std::optional<ProductImageSettings>& stored,
                       const std::optional<StudioImageProject>& workspace,
                       const QString& fallbackAspectRatio);
    void applyMaterials(const QList<StudioAsset>& materials, const std::optional<QString>& storedLogoId);
    // Applies a control's change: redraw, then remember.
    void settingChanged();
    QCoro::Task<void> submitGeneration(PendingGeneration pending);
    // After a paid call: reloads the balance; a failure is logged and tried again later, never shown as the
    // paid call's failure.
    QCoro::Task<void> refreshCreditAfterPaidCall();
    QCoro::Task<void> retryCreditRefresh(int attemptsLeft);
    QCoro::Task<void> loadProduct(QString productId);
    // Drops ticks of image materials that are no longer in the library (a new run replaced the results).
    void dropVanishedVisualMaterials();
    // The workspace as the service answered it; a newer answer also ends a shown interruption.
    void setWorkspace(std::optional<StudioImageProject> workspace);
    void removePending(const QString& id);
    // The answer of a photo action, shown only while its product is still the selected one.
    void applyWorkspaceOf(const QString& productId, StudioImageProject workspace);
    using WorkspaceCall = std::function<QCoro::Task<StudioImageProject>()>;
    QCoro::Task<void> runAssetAction(QString assetId, WorkspaceCall call, QString doneMessage);
    // The chosen folder; none when the user cancelled; throws when it is not an existing folder.
    QCoro::Task<std::optional<QString>> selectDownloadDirectory();
    // Fetches one image within the time limit and stores it in the folder under a name not yet used there.
    QCoro::Task<void> saveAsset(StudioAsset asset, QString folder, QSet<QString>* usedNames);
    // Uploads one image material or logo for the selected product and reloads the product's materials.
    QCoro::Task<void> uploadMaterialOfType(QString assetType, std::optional<QString> given);
    QCoro::Task<void> uploadOriginalsFrom(std::optional<QStringList> given);
    TextMaterial newTextMaterial(const QString& content) const;

    std::shared_ptr<ProductImagesBackend> m_backend;
    std::optional<QString> m_routeProductId;
    std::function<QDateTime()> m_clock;
    PhotoChooser m_photoChooser;
    FolderChooser m_folderChooser;
    Confirmer m_confirmer;
    ImageFileChooser m_imageFileChooser;
    TextMaterialEditor m_textEditor;
    DownloadPicker m_downloadPicker;
    Previewer m_previewer;
    std::chrono::milliseconds m_downloadTimeout{60000};
    std::chrono::milliseconds m_creditRetryDelay{5000};
    bool m_creditRetrying = false;
    QString m_productLoadError;
    // Set when a generation failed and the workspace could not be reloaded after it: the job shown then is
    // as the service last reported it, so it no longer counts as running until the service answers again.
    bool m_runInterrupted = false;
    bool m_lastRefreshFailed = false;
    QTimer m_pollTimer;
    bool m_polling = false;
    // Bumped by every workspace load: only the newest one's answer is applied.
    quint64 m_workspaceTicket = 0;
    // The product whose settings the fields hold. Until a newly chosen product's settings have arrived, the
    // fields still hold the previous product's, and saving them under the new product would overwrite its
    // own.
    std::optional<QString> m_settingsProductId;

    bool m_loading = true;
    bool m_busy = false;
    QList<StudioProject> m_projects;
    QList<StudioSceneTemplate> m_templates;
    QList<StudioAsset> m_creativeMaterials;
    QList<StudioAsset> m_brandLogos;
    QList<PendingGeneration> m_pendingGenerations;
    QSet<QString> m_busyAssetIds;
    bool m_downloadingSelection = false;
    bool m_uploadingMaterial = false;
    bool m_uploadingLogo = false;
    std::optional<QString> m_selectedProjectId;
    QString m_aspectRatio = QStringLiteral("3:4");
    QString m_platform = QStringLiteral("taobao");
    QString m_creativePackage = QStringLiteral("COVER");
    QString m_textMode = QStringLiteral("NONE");
    QString m_sceneStyle = QStringLiteral("高级棚拍");
    std::optional<QString> m_sceneTemplateId;
    std::optional<QString> m_brandLogoAssetId;
    bool m_whiteBackgroundMode = false;
    QStringList m_productContextFields;
    bool m_suggestingTexts = false;
    QString m_imageText;
    QList<TextMaterial> m_textMaterials;
    QStringList m_selectedTextMaterialIds;
    QStringList m_selectedVisualMaterialIds;
    ImageTypeCounts m_outputCounts = ProductImageRules::defaultCounts();
    QString m_generationMode = QStringLiteral("AI_FUSION");
    bool m_autoCompleteDetails = true;
    QString m_sellingPointMode = QStringLiteral("AI");
    QString m_sellingPointsText;
    std::optional<StudioImageProject> m_imageProject;
};
