#pragma once

// The records the content service answers with. Each is read once from the unwrapped answer and never
// written back: the repository builds request bodies itself. Readers take defaults for missing or null keys
// and throw JsonReadError (naming the key) for a key of the wrong JSON type, so one malformed answer fails
// the whole call instead of showing half-read data.

#include "features/studio/domain/StudioStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A product of the catalogue. The service nests the editable product fields under "product" in some answers
// and keeps them at the top level in others; the nested value wins.
struct StudioProject {
    QString id;
    QString name;
    // "product_name", else "name"; absent only when both are.
    std::optional<QString> productName;
    std::optional<QString> category;
    QString platform = QStringLiteral("general");
    std::optional<QString> sellingPoints;
    std::optional<QString> brand;
    std::optional<QString> targetAudience;
    std::optional<QString> usageScenario;
    std::optional<QString> promotion;
    // The product's extra information; a copy the products page may edit.
    QJsonObject rawData;

    static StudioProject fromJson(const QJsonObject& json);
};

// One generated copy set for a product and platform.
struct StudioContent {
    QString id;
    QString platform = QStringLiteral("general");
    std::optional<QString> generationStyle;
    std::optional<QString> posterVisualDirection;
    // As written by the service (its own offset, or local time when it gives none).
    std::optional<QDateTime> createdAt;
    std::optional<QString> title;
    std::optional<QString> hook;
    std::optional<QString> posterCopy;
    std::optional<QString> shortCopy;
    std::optional<QString> videoScript;
    std::optional<QString> storyboard;
    std::optional<QString> liveScript;
    std::optional<QString> xiaohongshuNote;
    std::optional<QString> tiktokCopy;
    std::optional<QString> commentGuide;
    std::optional<QString> privateDomainScript;
    std::optional<QString> riskWarnings;
    std::optional<QString> keywords;

    static StudioContent fromJson(const QJsonObject& json);
};

// The answer to a copy generation request.
struct StudioCopyJob {
    std::optional<StudioContent> content;

    static StudioCopyJob fromJson(const QJsonObject& json);
};

// An uploaded or generated file.
struct StudioAsset {
    QString id;
    // "original", "cutout", "white_bg", "poster", "creative_material", "brand_logo", …
    QString assetType;
    QString fileName;
    // Absolute, or relative to the service host (see StudioRepository::resolveAssetUrl).
    std::optional<QString> publicUrl;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> creativeGroup;
    std::optional<QString> creativeRole;
    std::optional<int> creativeOrder;
    // Wins over creativeOrder when ordering a detail set.
    std::optional<int> detailSequence;

    static StudioAsset fromJson(const QJsonObject& json);
    bool operator==(const StudioAsset&) const = default;
};

// One image generation job.
struct StudioImageJob {
    // As on the wire ("PENDING", "PROCESSING", "CANCELLED", …); statusKind() is what code acts on.
    QString status;
    int progress = 0;
    QString currentStage;
    int outputCount = 4;
    int successCount = 0;
    std::optional<QDateTime> startedAt;
    QList<StudioAsset> resultAssets;

    static StudioImageJob fromJson(const QJsonObject& json);
    StudioStatus statusKind() const { return StudioStatuses::fromWire(status); }
    bool isRunning() const { return StudioStatuses::isRunning(statusKind()); }
    bool operator==(const StudioImageJob&) const = default;
};

// The image workspace of one product (addressed by the product id).
struct StudioImageProject {
    QString aspectRatio = QStringLiteral("3:4");
    QString generationMode = QStringLiteral("BACKGROUND_FIRST");
    std::optional<QString> sceneTemplateId;
    // The current front reference photo.
    std::optional<StudioAsset> originalAsset;
    // Every uploaded product photo; holds originalAsset alone when the service sent no list.
    QList<StudioAsset> originalAssets;
    std::optional<StudioAsset> cutoutAsset;
    QList<StudioAsset> resultAssets;
    std::optional<StudioImageJob> latestJob;

    static StudioImageProject fromJson(const QJsonObject& json);
    // The workspace's state is its latest job's: unknown when it has none.
    StudioStatus status() const { return latestJob ? latestJob->statusKind() : StudioStatus::unknown; }
    // A job of the workspace still runs (queued or processing).
    bool hasRunningJob() const { return latestJob && latestJob->isRunning(); }
    // A poll whose answer equals what is shown changes nothing on screen.
    bool operator==(const StudioImageProject&) const = default;
};

struct StudioSceneTemplate {
    QString id;
    QString name;

    static StudioSceneTemplate fromJson(const QJsonObject& json);
};

struct StudioPosterTemplate {
    QString id;
    QString name;
    QJsonObject layout;

    static StudioPosterTemplate fromJson(const QJsonObject& json);
};

struct StudioPosterDraft {
    QString id;
    std::optional<QString> templateId;
    // The StudioContent the poster text came from.
    std::optional<QString> sourceContentId;
    QJsonObject canvasSchema;
    std::optional<QString> previewAssetId;

    static StudioPosterDraft fromJson(const QJsonObject& json);
};

// The answer to an AI poster design request.
struct StudioPosterGeneration {
    StudioPosterDraft poster;
    StudioAsset asset;
    // The service answered a repeated request with an earlier result.
    bool deduplicated = false;

    static StudioPosterGeneration fromJson(const QJsonObject& json);
};

struct StudioBatchItem {
    std::optional<QString> productName;
    QString status;
    std::optional<QString> errorMessage;

    static StudioBatchItem fromJson(const QJsonObject& json);
    StudioStatus statusKind() const { return StudioStatuses::fromWire(status); }
};

struct StudioBatchRun {
    QString id;
    QString operation;
    QString status;
    int progress = 0;
    int totalCount = 0;
    int successCount = 0;
    int failedCount = 0;
    QString currentStage;
    QList<StudioBatchItem> items;

    static StudioBatchRun fromJson(const QJsonObject& json);
    StudioStatus statusKind() const { return StudioStatuses::fromWire(status); }
    bool isRunning() const { return StudioStatuses::isRunning(statusKind()); }
};

// One row of the job monitor, whatever kind of job it is.
struct StudioUnifiedJob {
    QString id;
    QString jobKind;
    std::optional<QString> productName;
    QString status;
    QString currentStage;
    QString publicEngineName = QStringLiteral("Vornalux 自研算法引擎");
    QString summary;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;

    static StudioUnifiedJob fromJson(const QJsonObject& json);
    StudioStatus statusKind() const { return StudioStatuses::fromWire(status); }
    bool isRunning() const { return StudioStatuses::isRunning(statusKind()); }
};
