#pragma once

#include "core/network/CreditAccess.h"
#include "features/poster_editor/domain/PosterRules.h"
#include "features/studio/data/StudioRepository.h"
#include "features/studio/domain/StudioModels.h"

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
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    // An AI design or a download runs; both buttons wait for it.
    bool generating() const { return m_generating; }
    // Of the two, the design.
    bool designing() const { return m_generating && !m_downloading; }
    bool generatingCopy() const { return m_generatingCopy; }
    const QList<StudioProject>& products() const { return m_products; }
    const QList<StudioPosterTemplate>& templates() const { return m_templates; }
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
    QCoro::Task<void> loadInitial();
    QCoro::Task<void> generatePosterCopy();
    // The saved draft; none when nothing was saved (the reason has been shown).
    QCoro::Task<std::optional<StudioPosterDraft>> saveDraft(bool notify = true);
    QCoro::Task<void> generateAiDesign();
    QCoro::Task<void> downloadAiPoster();

    void setSaveFileChooser(SaveFileChooser chooser) { m_saveFileChooser = std::move(chooser); }
    // Microseconds since the epoch for idempotency keys; replaceable so tests can pin it.
    void setClock(std::function<qint64()> microsSinceEpoch) { m_clock = std::move(microsSinceEpoch); }

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    QCoro::Task<void> loadProjectResources(QString productId, bool initialize = false);
    void applyTemplate(const StudioPosterTemplate& posterTemplate);
    void prefillCopy(bool resetVisualDirection = false);
    void applySchema(const QJsonObject& schema);
    void showError(std::exception_ptr error);
    void showMessage(const QString& text);
    // Whether an answer for `productId` still belongs on screen.
    bool stillSelected(const QString& productId) const { return m_selectedProductId == productId; }

    PosterEditorCalls m_calls;
    CreditAccess m_credit;
    std::optional<QString> m_routeProductId;
    SaveFileChooser m_saveFileChooser;
    std::function<qint64()> m_clock;
    // Bumped by every product load: only the newest one's answer is applied.
    quint64 m_resourceTicket = 0;

    bool m_loading = true;
    bool m_saving = false;
    bool m_generating = false;
    bool m_downloading = false;
    bool m_generatingCopy = false;
    QList<StudioProject> m_products;
    QList<StudioPosterTemplate> m_templates;
    std::optional<QString> m_selectedProductId;
    std::optional<QString> m_selectedTemplateId;
    QList<StudioAsset> m_productAssets;
    QList<StudioAsset> m_referenceImages;
    QList<StudioContent> m_copyPlans;
    std::optional<QString> m_selectedCopyPlanId;
    std::optional<StudioPosterDraft> m_currentDraft;
    std::optional<QString> m_selectedReferenceImageId;
    std::optional<StudioAsset> m_selectedGeneratedPoster;
    QString m_visualDirection = PosterRules::kRandomDirection;
    PosterRules::Texts m_texts;
};
