#pragma once

#include "features/product_images/application/ProductImagesCalls.h"
#include "features/product_images/domain/ProductImageSettings.h"
#include "shared/kit/Action.h"

#include <QCoroFwd>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class WorkbenchCatalogue;
class WorkbenchInputs;
class WorkbenchSettings;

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

// Generation and its pending cards: the checks before a paid run, the record shown while the request is
// open, and the outcome reported by the run itself (a follow-up reload that fails never turns a made run
// into a failure).
class WorkbenchGeneration : public QObject {
    Q_OBJECT
public:
    WorkbenchGeneration(ProductImagesCalls calls, WorkbenchCatalogue& catalogue, WorkbenchSettings& settings,
                        WorkbenchInputs& inputs, QObject* parent = nullptr);

    void setClock(std::function<QDateTime()> now) { m_clock = std::move(now); }
    void setFollowUpPause(std::chrono::milliseconds pause);

    const QList<PendingGeneration>& pendingGenerations() const { return m_pendingGenerations; }
    QList<PendingGeneration> visiblePendingGenerations() const;
    std::optional<PendingGeneration> selectedPendingGeneration() const;
    // The workspace's latest job while it runs. A run that failed while the service was out of reach does
    // not read as running until the service answers again.
    std::optional<StudioImageJob> activeImageJob() const;
    bool hasActiveGeneration() const;
    QString selectedTemplateName() const;

    // Checks, shows the pending card and sends the request in the background.
    void generate();

Q_SIGNALS:
    void changed();
    void notice(const QString& text);
    // A generation came back with images (not cancelled, not failed): how many it made.
    void generationFinished(int produced);

private:
    QCoro::Task<void> submitGeneration(PendingGeneration pending);
    void removePending(const QString& id);

    ProductImagesCalls m_calls;
    WorkbenchCatalogue& m_catalogue;
    WorkbenchSettings& m_settings;
    WorkbenchInputs& m_inputs;
    std::function<QDateTime()> m_clock;
    QList<PendingGeneration> m_pendingGenerations;
    bool m_runInterrupted = false;
    // Only for its quiet follow-ups: a run's busy state is its pending record.
    Action m_followUps;
};
