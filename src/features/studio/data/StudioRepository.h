#pragma once

#include "core/network/JsonBody.h"
#include "core/network/UploadProgress.h"
#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ApiClient;

// Image counts per image type, in the order the user arranged them ("MAIN_VISUAL" → 1, …).
using StudioImageTypeCounts = QList<QPair<QString, int>>;

struct StudioTextMaterial {
    QString id;
    QString content;
};

struct CreateProjectInput {
    QString name;
    QString productName;
    QString category;
    QString sellingPoints;
    QString brand;
    QString targetAudience;
    QString usageScenario;
    JsonBody rawData; // keys go out in the order they were inserted
};

struct DraftSellingPointsInput {
    QString name;
    QString category;
    QString idempotencyKey;
    QString brand;
    QString materialOrIngredient;
    QString targetAudience;
    QString usageScenario;
    QString productStory;
};

struct GenerateCopyInput {
    QString productId;
    QString platform;
    QString idempotencyKey;
    QString customDirection;
    QString style;
    QString keywords;
};

struct CreateImageProjectInput {
    QString productId;
    QString platform;
    QString aspectRatio;
    QString generationMode;
    int outputCount = 0;
    std::optional<QString> sceneTemplateId;
};

struct GenerateImagesInput {
    QString productId;
    QString platform;
    QString aspectRatio;
    QString generationMode;
    int outputCount = 0;
    StudioImageTypeCounts outputSpecs;
    std::optional<QString> sceneTemplateId;
    bool autoCompleteDetails = false;
    std::optional<QString> brandLogoAssetId;
    // Image materials; the service composes at most three.
    QStringList compositionAssetIds;
    QString sellingPointMode;
    QStringList sellingPoints;
    QString creativePackage;
    QString textMode;
    QStringList textContents;
    QList<StudioTextMaterial> textMaterials;
    QString sceneStyle;
    QStringList productContextFields;
    bool whiteBackgroundMode = false;
    QString idempotencyKey;
};

struct CreatePosterDraftInput {
    QString productId;
    QString templateId;
    QString name;
    QJsonObject canvasSchema;
    std::optional<QString> sourceContentId;
};

struct UpdatePosterDraftInput {
    QString draftId;
    QString templateId;
    QString name;
    QJsonObject canvasSchema;
    std::optional<QString> sourceContentId;
};

struct CreateBatchRunInput {
    QString operation;
    QStringList productIds;
    QString platform;
    QString idempotencyKey;
    StudioImageTypeCounts outputSpecs;
    QString copyStyle;
    QString keywords;
};

// The one gateway to the content-generation endpoints. Holds nothing but the API client: every call builds
// its request, makes one call (two for downloadMaterial) and reads the answer into models. Service and
// transport failures arrive as ApiException and pass through; an answer of the wrong shape throws
// JsonReadError.
class StudioRepository {
public:
    explicit StudioRepository(std::shared_ptr<ApiClient> apiClient);
    ~StudioRepository();

    // Products
    QCoro::Task<QList<StudioProject>> listProjects();
    QCoro::Task<StudioProject> createProject(CreateProjectInput input);
    QCoro::Task<QStringList> suggestDraftSellingPoints(DraftSellingPointsInput input);

    // Product copy
    QCoro::Task<QList<StudioContent>> listContents(std::optional<QString> productId = std::nullopt);
    QCoro::Task<StudioCopyJob> generateCopy(GenerateCopyInput input);

    // Product images; a workspace is addressed by its product id.
    QCoro::Task<QList<StudioSceneTemplate>> listSceneTemplates();
    QCoro::Task<StudioImageProject> getImageProject(QString productId);
    QCoro::Task<StudioImageProject> createImageProject(CreateImageProjectInput input);
    // Uploads report their bytes sent to `progress` and stop when it is cancelled (see UploadProgress).
    QCoro::Task<StudioImageProject> uploadOriginal(QString filePath, QString productId,
                                                   QPointer<UploadProgress> progress = nullptr);
    QCoro::Task<StudioImageProject> removeBackground(QString productId);
    QCoro::Task<StudioImageProject> selectFrontReference(QString assetId, QString productId);
    QCoro::Task<StudioImageProject> deleteOriginal(QString assetId, QString productId);
    // Stays open while the service renders: up to 15 minutes.
    QCoro::Task<StudioImageJob> generateImages(GenerateImagesInput input);
    QCoro::Task<QStringList> suggestSellingPoints(QString idempotencyKey, QString productId);

    // Materials
    QCoro::Task<QList<StudioAsset>> listMaterials(std::optional<QString> projectId = std::nullopt);
    QCoro::Task<StudioAsset> uploadMaterial(QString filePath, QString assetType = QStringLiteral("original"),
                                            std::optional<QString> projectId = std::nullopt,
                                            QPointer<UploadProgress> progress = nullptr);
    QCoro::Task<void> deleteMaterial(QString assetId);
    // "" when the service gave no address.
    QCoro::Task<QString> getMaterialDownloadUrl(QString assetId);
    QCoro::Task<QByteArray> downloadMaterial(QString assetId);

    // Posters
    QCoro::Task<QList<StudioPosterTemplate>> listPosterTemplates();
    QCoro::Task<QList<StudioPosterDraft>> listPosterDrafts(QString productId);
    QCoro::Task<StudioPosterDraft> createPosterDraft(CreatePosterDraftInput input);
    QCoro::Task<StudioPosterDraft> updatePosterDraft(UpdatePosterDraftInput input);
    QCoro::Task<StudioContent> generatePosterCopy(QString idempotencyKey, QString posterType,
                                                  QString productId, QString visualDirection);
    QCoro::Task<StudioPosterGeneration> generateAiPoster(QString idempotencyKey, QString draftId,
                                                         QString sourceAssetId);

    // Batch runs and jobs
    QCoro::Task<QList<StudioBatchRun>> listBatchRuns();
    QCoro::Task<StudioBatchRun> createBatchRun(CreateBatchRunInput input);
    QCoro::Task<StudioBatchRun> cancelBatchRun(QString runId);
    QCoro::Task<QList<StudioUnifiedJob>> listJobs();
    // Answers the points the job keeps charged (0 when nothing was delivered before the cancel).
    QCoro::Task<qint64> cancelJob(QString jobId);

    // An absolute address for a file address from the service: absolute ones pass unchanged, "/files/a.png"
    // is taken relative to the host of the base address (its "/api" part cut off). "" for no address.
    QString resolveAssetUrl(const std::optional<QString>& address) const;
    static QString resolveAssetUrl(const QString& baseUrl, const std::optional<QString>& address);

    // Request bodies in sending order, exposed so their rules (optional keys, trimming, lists) can be checked
    // without a peer.
    static JsonBody createProjectBody(const CreateProjectInput& input);
    static JsonBody draftSellingPointsBody(const DraftSellingPointsInput& input);
    static JsonBody generateCopyBody(const GenerateCopyInput& input);
    static JsonBody createImageProjectBody(const CreateImageProjectInput& input);
    static JsonBody generateImagesBody(const GenerateImagesInput& input);
    static JsonBody createPosterDraftBody(const CreatePosterDraftInput& input);
    // Throws JsonReadError when the canvas schema's "title" is not a text.
    static JsonBody updatePosterDraftBody(const UpdatePosterDraftInput& input);
    static JsonBody createBatchRunBody(const CreateBatchRunInput& input);

private:
    std::shared_ptr<ApiClient> m_apiClient;
};
