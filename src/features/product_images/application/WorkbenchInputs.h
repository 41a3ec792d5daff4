#pragma once

#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/domain/ProductImageSettings.h"
#include "shared/kit/Action.h"

#include <QCoroFwd>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class UploadProgress;
class WorkbenchCatalogue;
class WorkbenchSettings;

// What the seller puts into a run: the product photos (upload, main reference, delete, cut-out), the image
// materials and logos of the product, and the image texts. Uploads report the bytes sent and can be
// stopped.
class WorkbenchInputs : public QObject {
    Q_OBJECT
public:
    // Asks for image files (the title names how many fit); none when the user cancelled.
    using PhotoChooser = std::function<QCoro::Task<std::optional<QStringList>>(QString title)>;
    // Asks for one image file; none when the user cancelled.
    using ImageFileChooser = std::function<QCoro::Task<std::optional<QString>>(QString title)>;
    // Opens the editor on a copy of the text; the edited text, or none when the user cancelled.
    using TextMaterialEditor = std::function<QCoro::Task<std::optional<TextMaterial>>(TextMaterial material)>;

    WorkbenchInputs(ProductImagesCalls calls, WorkbenchCatalogue& catalogue, WorkbenchSettings& settings,
                    Action& assetActions, QObject* parent = nullptr);
    ~WorkbenchInputs() override;

    void setPhotoChooser(PhotoChooser chooser) { m_photoChooser = std::move(chooser); }
    void setImageFileChooser(ImageFileChooser chooser) { m_imageFileChooser = std::move(chooser); }
    void setTextMaterialEditor(TextMaterialEditor editor) { m_textEditor = std::move(editor); }
    void setClock(std::function<QDateTime()> now) { m_clock = std::move(now); }
    void setFollowUpPause(std::chrono::milliseconds pause);

    // Photos going up or a cut-out being made.
    bool busy() const { return m_uploadingPhotos || m_cutout.isBusy(); }
    bool uploadingPhotos() const { return m_uploadingPhotos; }
    bool uploadingMaterial() const { return m_uploadingMaterial; }
    bool uploadingLogo() const { return m_uploadingLogo; }
    bool suggestingTexts() const { return m_suggest.isBusy(); }
    // Percent of the file now going up (0…100); none when nothing of that kind is being sent.
    std::optional<int> photoUploadPercent() const;
    std::optional<int> materialUploadPercent() const;
    std::optional<int> logoUploadPercent() const;
    // Stops the upload of that kind; what went up before it stays.
    void cancelPhotoUpload();
    void cancelMaterialUpload();
    void cancelLogoUpload();

    const QString& imageText() const { return m_imageText; }
    // Typing: nothing to redraw, the input already shows it.
    void setImageText(const QString& text) { m_imageText = text; }

    // Image materials that can be composed in: the product's materials and its shown results.
    QList<StudioAsset> visualMaterialLibrary() const;
    // Drops ticks of images no longer in the library (a newer run replaced the results).
    void dropVanishedVisualMaterials();

    QCoro::Task<void> uploadOriginal();
    // As the upload button, with files the user already named (dropped onto the page): same limits, same
    // messages, no chooser.
    QCoro::Task<void> uploadOriginalFiles(QStringList paths);
    QCoro::Task<void> removeBackground();
    QCoro::Task<void> selectFrontReference(StudioAsset asset);
    QCoro::Task<void> deleteOriginal(StudioAsset asset);

    QCoro::Task<void> uploadCreativeMaterial();
    // A dropped file, without the chooser.
    QCoro::Task<void> uploadCreativeMaterialFile(QString path);
    QCoro::Task<void> uploadBrandLogo();
    void selectBrandLogo(const std::optional<QString>& assetId);
    void toggleVisualMaterial(const QString& assetId, bool selected);
    // Adds the typed text as a new image text and empties the input.
    void addImageText();
    QCoro::Task<void> editTextMaterial(int index);
    void removeTextMaterial(int index);
    void toggleTextMaterial(const QString& materialId, bool selected);
    // Paid: asks the service for texts and keeps the new ones (at most 8 texts in all).
    QCoro::Task<void> suggestImageTexts();

Q_SIGNALS:
    void changed();
    void notice(const QString& text);
    // More of an upload went out: only the control showing its progress needs a redraw.
    void uploadProgressed();

private:
    QCoro::Task<void> uploadOriginalsFrom(std::optional<QStringList> given);
    QCoro::Task<void> uploadMaterialOfType(QString assetType, std::optional<QString> given);
    QCoro::Task<void> runAssetAction(QString assetId, std::function<QCoro::Task<StudioImageProject>()> call,
                                     QString doneMessage);
    TextMaterial newTextMaterial(const QString& content) const;
    static std::optional<int> percentOf(const QPointer<UploadProgress>& progress);

    ProductImagesCalls m_calls;
    WorkbenchCatalogue& m_catalogue;
    WorkbenchSettings& m_settings;
    Action& m_assetActions;
    std::function<QDateTime()> m_clock;
    PhotoChooser m_photoChooser;
    ImageFileChooser m_imageFileChooser;
    TextMaterialEditor m_textEditor;
    QString m_imageText;
    bool m_uploadingPhotos = false;
    bool m_uploadingMaterial = false;
    bool m_uploadingLogo = false;
    // Children of this object, dropped when their upload ends.
    QPointer<UploadProgress> m_photoProgress;
    QPointer<UploadProgress> m_materialProgress;
    QPointer<UploadProgress> m_logoProgress;
    Action m_cutout;
    Action m_suggest;
};
