#pragma once

#include "core/network/CreditAccess.h"
#include "features/poster_editor/domain/PosterRules.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/domain/StudioModels.h"
#include "shared/kit/Action.h"
#include "shared/kit/Loadable.h"

#include <QCoroFwd>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The studio calls the poster workbench makes. In the client they are the repository's own (see `of`);
// tests hand in their own where the stand-in cannot stage a failure.
struct PosterEditorCalls {
    std::function<QCoro::Task<QList<StudioProject>>()> listProjects;
    std::function<QCoro::Task<QList<StudioPosterTemplate>>()> listPosterTemplates;
    std::function<QCoro::Task<QList<StudioAsset>>(QString productId)> listMaterials;
    std::function<QCoro::Task<QList<StudioContent>>(QString productId)> listContents;
    std::function<QCoro::Task<QList<StudioPosterDraft>>(QString productId)> listPosterDrafts;
    std::function<QCoro::Task<StudioPosterDraft>(CreatePosterDraftInput)> createPosterDraft;
    std::function<QCoro::Task<StudioPosterDraft>(UpdatePosterDraftInput)> updatePosterDraft;
    std::function<QCoro::Task<StudioContent>(QString key, QString posterType, QString productId,
                                             QString visualDirection)>
        generatePosterCopy;
    std::function<QCoro::Task<StudioPosterGeneration>(QString key, QString draftId, QString sourceAssetId)>
        generateAiPoster;
    std::function<QCoro::Task<QByteArray>(QString assetId)> downloadMaterial;

    static PosterEditorCalls of(std::shared_ptr<StudioRepository> repository);
};

// What the first load brings: the catalogue and the poster types. A failed list of poster types leaves the
// products in place (the page then says the types are missing); its scrubbed text comes along to be told.
struct PosterCatalogue {
    QList<StudioProject> products;
    QList<StudioPosterTemplate> templates;
    std::exception_ptr templatesFailure;
};

// What one product brings: its images, copy plans and drafts, as the service lists them.
struct PosterProductShelf {
    QString productId;
    QList<StudioAsset> assets;
    QList<StudioContent> copyPlans;
    QList<StudioPosterDraft> drafts;
};

// Everything the poster workbench shows and edits for one product: the catalogue, the poster types, the
// product's images, copy plans and draft, the five poster texts and the visual direction, and the busy flags
// of its four requests. Widgets only mirror it; every change ends in `changed()`, and messages for the
// window's message bar go out through `notice()`.
class PosterEditorPageState : public QObject {
    Q_OBJECT
public:
    using Field = PosterRules::Field;

    // Asks where to save a file (dialog title, suggested file name, extensions offered); none when the user
    // cancelled.
    using SaveFileChooser = std::function<QCoro::Task<std::optional<QString>>(
        QString title, QString suggestedName, QStringList extensions)>;
    // Asks whether an existing file may be replaced (the extension was added to the name the user typed,
    // so the save dialog never asked about this one); true to replace it.
    using ReplaceConfirmer = std::function<QCoro::Task<bool>(QString path)>;

    struct Options {
        // Start the first load at once, as the page does; tests may start it themselves.
        bool loadOnStart = true;
    };

    PosterEditorPageState(PosterEditorCalls calls, CreditAccess credit, std::optional<QString> routeProductId,
                          Options options, QObject* parent = nullptr);
    PosterEditorPageState(PosterEditorCalls calls, CreditAccess credit, std::optional<QString> routeProductId,
                          QObject* parent = nullptr);
    ~PosterEditorPageState() override;

    // --- fields ---
    // The first load: the catalogue and then the chosen product's shelf.
    bool loading() const;
    const Loadable<PosterCatalogue>& catalogue() const { return m_catalogue; }
    // The chosen product's images, plans and drafts; loading again after a product switch.
    const Loadable<PosterProductShelf>& shelf() const { return m_shelf; }
    // A product switch is still loading: saving and designing wait for it.
    bool switching() const { return m_shelf.isLoading(); }
    bool saving() const { return m_save.isBusy(); }
    // An AI design or a download runs; both buttons wait for it.
    bool generating() const { return m_designing || m_download.isBusy(); }
    // Of the two, the design.
    bool designing() const { return m_designing; }
    bool generatingCopy() const { return m_copy.isBusy(); }
    const QList<StudioProject>& products() const;
    const QList<StudioPosterTemplate>& templates() const;
    const std::optional<QString>& selectedProductId() const { return m_selectedProductId; }
    const std::optional<QString>& selectedTemplateId() const { return m_selectedTemplateId; }
    const QList<StudioAsset>& productAssets() const { return m_productAssets; }
    const QList<StudioAsset>& referenceImages() const { return m_referenceImages; }
    const QList<StudioContent>& copyPlans() const { return m_copyPlans; }
    const std::optional<QString>& selectedCopyPlanId() const { return m_selectedCopyPlanId; }
    const std::optional<StudioPosterDraft>& currentDraft() const { return m_currentDraft; }
    const std::optional<QString>& selectedReferenceImageId() const { return m_selectedReferenceImageId; }
    const std::optional<StudioAsset>& selectedGeneratedPoster() const { return m_selectedGeneratedPoster; }
    const QString& visualDirection() const { return m_visualDirection; }
    const QString& text(Field field) const { return PosterRules::at(m_texts, field); }
    const PosterRules::Texts& texts() const { return m_texts; }

    // --- derived values ---
    std::optional<StudioProject> selectedProject() const;
    std::optional<StudioPosterTemplate> selectedTemplate() const;
    std::optional<StudioContent> selectedContent() const;
    QString posterType() const;
    QList<StudioAsset> generatedPosterAssets() const;
    std::optional<StudioAsset> preferredAsset() const;
    std::optional<StudioAsset> selectedAsset() const;
    QJsonObject canvasSchema() const;
    qint64 remainingPoints() const;

    // --- what the controls change ---
    // Typing into one of the five inputs; redraws so the canvas follows.
    void setText(Field field, const QString& text);
    QCoro::Task<void> switchProduct(std::optional<QString> productId);
    void chooseCopyPlan(const QString& copyPlanId);
    void choosePosterType(const StudioPosterTemplate& posterTemplate);
    void chooseReferenceImage(const StudioAsset& asset);
    void chooseGeneratedPoster(const StudioAsset& asset);
    void chooseVisualDirection(const QString& key);

    // --- actions; each reports its own failures through notice() ---
    // Starts the first load (again, for the error card's retry) and resumes when it is done.
    QCoro::Task<void> loadInitial();
    QCoro::Task<void> generatePosterCopy();
    // The saved draft; none when nothing was saved (the reason has been shown).
    QCoro::Task<std::optional<StudioPosterDraft>> saveDraft(bool notify = true);
    QCoro::Task<void> generateAiDesign();
    QCoro::Task<void> downloadAiPoster();

    void setSaveFileChooser(SaveFileChooser chooser) { m_saveFileChooser = std::move(chooser); }
    void setReplaceConfirmer(ReplaceConfirmer confirmer) { m_confirmReplace = std::move(confirmer); }
    // Microseconds since the epoch for idempotency keys; replaceable so tests can pin it.
    void setClock(std::function<qint64()> microsSinceEpoch) { m_clock = std::move(microsSinceEpoch); }

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    QCoro::Task<PosterCatalogue> fetchCatalogue();
    QCoro::Task<PosterProductShelf> fetchShelf(QString productId);
    void onCatalogueChanged();
    void onShelfChanged();
    // Loads one product's shelf; `initialize` when it belongs to the first load.
    void loadProjectResources(const QString& productId, bool initialize = false);
    void adoptShelf(const PosterProductShelf& shelf);
    // Resumes once no product load is on its way; false when the state went away meanwhile.
    QCoro::Task<bool> waitForSwitch();
    void applyTemplate(const StudioPosterTemplate& posterTemplate);
    void prefillCopy(bool resetVisualDirection = false);
    void applySchema(const QJsonObject& schema);
    void showError(std::exception_ptr error);
    void showMessage(const QString& text);
    // Whether an answer for `productId` still belongs on screen.
    bool stillSelected(const QString& productId) const { return m_selectedProductId == productId; }
    QString productName(const QString& productId) const;

    PosterEditorCalls m_calls;
    CreditAccess m_credit;
    std::optional<QString> m_routeProductId;
    SaveFileChooser m_saveFileChooser;
    ReplaceConfirmer m_confirmReplace;
    std::function<qint64()> m_clock;

    Loadable<PosterCatalogue> m_catalogue;
    Loadable<PosterProductShelf> m_shelf;
    // The product the next shelf fetch is for.
    QString m_shelfProductId;
    quint64 m_adoptedCatalogue = 0;
    quint64 m_adoptedShelf = 0;
    // The shelf being loaded belongs to the first load, whose spinner stays until it is there.
    bool m_firstShelf = false;

    // A design is busy from its draft save to the poster's arrival, across two requests of which the first
    // is the save's own: one flag of its own rather than an Action's, which covers one call.
    bool m_designing = false;
    std::optional<QString> m_selectedProductId;
    std::optional<QString> m_selectedTemplateId;
    // The shelf as this page has changed it since: a new poster or copy plan goes first.
    QList<StudioAsset> m_productAssets;
    QList<StudioAsset> m_referenceImages;
    QList<StudioContent> m_copyPlans;
    std::optional<QString> m_selectedCopyPlanId;
    std::optional<StudioPosterDraft> m_currentDraft;
    std::optional<QString> m_selectedReferenceImageId;
    std::optional<StudioAsset> m_selectedGeneratedPoster;
    QString m_visualDirection = PosterRules::kRandomDirection;
    PosterRules::Texts m_texts;

    // Declared last: they go first, before anything their callbacks touch.
    Action m_save{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { showMessage(text); }};
    Action m_copy{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { showMessage(text); }};
    Action m_download{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { showMessage(text); }};
};
