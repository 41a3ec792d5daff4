/*
 * Turns the current settings into a paid image request and follows it to its outcome. generate()
 * runs its checks in order, freezes the inputs in a PendingGeneration, adds that to the list and
 * starts submitGeneration detached. That coroutine builds the request from the record alone, waits
 * for the answer, reloads credit and workspace, reports the result and finally removes the record.
 * Whether a product counts as busy is read from two places: its pending records here and the
 * running job in the catalogue's workspace.
 */
#include "features/product_images/application/WorkbenchGeneration.h"

#include "core/logging/GuardedZone.h"
#include "features/product_images/application/WorkbenchCatalogue.h"
#include "features/product_images/application/WorkbenchInputs.h"
#include "features/product_images/application/WorkbenchSettings.h"
#include "features/studio/domain/StudioStatus.h"

#include <QCoroTask>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;
namespace Rules = ProductImageRules;

// The catalogue, settings and inputs are held by reference and must outlive this object. The
// follow-up action gets callbacks that do nothing, which keeps its reloads out of the user's
// sight.
WorkbenchGeneration::WorkbenchGeneration(ProductImagesCalls calls, WorkbenchCatalogue& catalogue,
                                         WorkbenchSettings& settings, WorkbenchInputs& inputs,
                                         QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_catalogue(catalogue)
    , m_settings(settings)
    , m_inputs(inputs)
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_followUps(
          this, [] {}, [](const QString&) {}) {
    // The service's word about the workspace ends a shown interruption.
    connect(&m_catalogue, &WorkbenchCatalogue::workspaceArrived, this, [this] {
        // The signal comes with ordinary reloads too, so changed() is emitted only when the flag
        // really flips.
        if (m_runInterrupted) {
            m_runInterrupted = false;
            Q_EMIT changed();
        }
    });
}

void WorkbenchGeneration::setFollowUpPause(std::chrono::milliseconds pause) {
    m_followUps.setFollowUpPolicy({.attempts = 3, .pause = pause});
}

// Records of other products stay in the list while the user looks elsewhere, and show again when
// their product is selected.
QList<PendingGeneration> WorkbenchGeneration::visiblePendingGenerations() const {
    QList<PendingGeneration> out;
    const std::optional<QString>& selected = m_catalogue.selectedProjectId();
    if (!selected)
        return out;
    for (const auto& pending : m_pendingGenerations) {
        if (pending.productId == *selected)
            out.append(pending);
    }
    return out;
}

// New records are appended, so the first one is the oldest still open for this product.
std::optional<PendingGeneration> WorkbenchGeneration::selectedPendingGeneration() const {
    const QList<PendingGeneration> visible = visiblePendingGenerations();
    return visible.isEmpty() ? std::nullopt : std::optional(visible.first());
}

std::optional<StudioImageJob> WorkbenchGeneration::activeImageJob() const {
    const auto& workspace = m_catalogue.imageProject();
    if (m_runInterrupted || !workspace || !workspace->hasRunningJob())
        return std::nullopt;
    return workspace->latestJob;
}

// The pending record covers the time from the button press to the end of submitGeneration; the job
// covers a run the workspace itself reports, such as one already going when the product was
// opened.
bool WorkbenchGeneration::hasActiveGeneration() const {
    return activeImageJob().has_value() || selectedPendingGeneration().has_value();
}

QString WorkbenchGeneration::selectedTemplateName() const {
    return m_catalogue.templateNameFor(m_settings.whiteBackgroundMode() ? std::nullopt
                                                                        : m_settings.sceneTemplateId());
}

// Each check returns before anything is saved, listed or sent, so a refused press leaves no trace
// beyond its notice.
void WorkbenchGeneration::generate() {
    const std::optional<QString>& selected = m_catalogue.selectedProjectId();
    if (!selected)
        return;
    // The fields still hold what the previous product left until this one's settings arrive.
    if (!m_catalogue.productReady()) {
        // The error is empty while the product is still loading, and the press is then ignored
        // without a word; after a failed switch it tells the user why.
        if (!m_catalogue.productLoadError().isEmpty())
            Q_EMIT notice(m_catalogue.productLoadError());
        return;
    }
    if (hasActiveGeneration()) {
        Q_EMIT notice(u"该商品已有商品图任务进行中。"_s);
        return;
    }
    const auto& workspace = m_catalogue.imageProject();
    if (!workspace || workspace->originalAssets.isEmpty()) {
        Q_EMIT notice(u"请先上传一张商品原图。"_s);
        return;
    }
    const ImageTypeCounts counts = m_settings.effectiveOutputCounts();
    const int total = Rules::totalOf(counts);
    if (total <= 0) {
        Q_EMIT notice(u"请至少选择生成 1 张商品图。"_s);
        return;
    }

    const bool white = m_settings.whiteBackgroundMode();
    QList<TextMaterial> texts;
    QStringList compositionIds;
    QStringList contextFields;
    // In white background mode texts, visual materials and context fields stay empty in the
    // request, even if the settings still hold a selection.
    if (!white) {
        for (const auto& material : m_settings.textMaterials()) {
            if (m_settings.selectedTextMaterialIds().contains(material.id))
                texts.append(material);
        }
        QStringList libraryIds;
        for (const auto& asset : m_inputs.visualMaterialLibrary())
            libraryIds << asset.id;
        // A selected id can outlast its asset, so ids no longer in the library are dropped. The
        // rest keep the order of selection, and those beyond maxVisualMaterials are left out.
        for (const QString& id : m_settings.selectedVisualMaterialIds()) {
            if (libraryIds.contains(id) && compositionIds.size() < Rules::maxVisualMaterials)
                compositionIds << id;
        }
        contextFields = m_settings.productContextFields();
    }
    static const QStringList logoPackages{u"COVER"_s, u"DETAIL_SET"_s, u"TOP_CAROUSEL"_s};
    std::optional<QString> logo;
    const std::optional<QString>& chosenLogo = m_settings.brandLogoAssetId();
    const QList<StudioAsset>& logos = m_catalogue.brandLogos();
    // The logo goes along only for these packages and only while it is still among the product's
    // logos; otherwise the run proceeds without one.
    if (!white && logoPackages.contains(m_settings.creativePackage()) && chosenLogo &&
        std::any_of(logos.begin(), logos.end(),
                    [&chosenLogo](const StudioAsset& a) { return a.id == *chosenLogo; }))
        logo = chosenLogo;

    // Widened before the multiplication, so the product is computed in 64 bits. A balance exactly
    // equal to the need is enough.
    const qint64 needed = qint64(total) * Rules::pointsPerImage;
    const qint64 remaining = m_calls.remainingCredit();
    if (remaining < needed) {
        Q_EMIT notice(u"服务额度不足：本次预计消耗 %1 点，当前剩余 %2 点。"_s.arg(needed).arg(remaining));
        return;
    }

    m_settings.persist();

    // One clock reading gives both the id and the creation time: 1700000000000 ms becomes
    // "image-1700000000000".
    const QDateTime now = m_clock();
    PendingGeneration pending;
    pending.id = u"image-"_s + QString::number(now.toMSecsSinceEpoch());
    pending.productId = *selected;
    pending.aspectRatio = m_settings.aspectRatio();
    pending.platform = m_settings.platform();
    pending.creativePackage = m_settings.creativePackage();
    pending.textMode = texts.isEmpty() ? u"NONE"_s : u"CUSTOM"_s;
    for (const auto& material : texts)
        pending.textContents << material.content;
    pending.textMaterials = texts;
    pending.brandLogoAssetId = logo;
    pending.sceneStyle = QString();
    pending.productContextFields = contextFields;
    pending.whiteBackgroundMode = white;
    pending.sceneTemplateId = white ? std::nullopt : m_settings.sceneTemplateId();
    // White background wins over the package, and the detail set wins over the template name.
    pending.templateLabel = white                                             ? u"白底图"_s
                            : m_settings.creativePackage() == u"DETAIL_SET"_s ? u"详情单图"_s
                                                                              : selectedTemplateName();
    pending.generationMode = m_catalogue.generationMode();
    pending.outputCounts = counts;
    pending.sellingPointMode = m_settings.sellingPointMode();
    pending.sellingPoints = m_settings.sellingPointBriefs();
    pending.autoCompleteDetails = m_settings.autoCompleteDetails();
    pending.compositionAssetIds = compositionIds;
    pending.createdAt = now;

    // Listed before it is sent: a second press is already refused when changed() reaches the
    // listeners, and submitGeneration finds the record to remove however early it ends.
    m_pendingGenerations.append(pending);
    Q_EMIT changed();
    GuardedZone::runDetached(submitGeneration(std::move(pending)));
}

// Looked up by id, because other records may have been added or removed while the request was
// open.
void WorkbenchGeneration::removePending(const QString& id) {
    const auto removed =
        m_pendingGenerations.removeIf([&id](const PendingGeneration& p) { return p.id == id; });
    if (removed > 0)
        Q_EMIT changed();
}

QCoro::Task<void> WorkbenchGeneration::submitGeneration(PendingGeneration pending) {
    const QPointer<WorkbenchGeneration> self(this);
    const ProductImagesCalls calls = m_calls;
    // Filled from the record and not from the settings, which the user may have changed since.
    GenerateImagesInput input{
        .productId = pending.productId,
        .platform = pending.platform,
        .aspectRatio = pending.aspectRatio,
        .generationMode = pending.generationMode,
        .outputCount = pending.outputCount(),
        .outputSpecs = pending.outputCounts,
        .sceneTemplateId = pending.sceneTemplateId,
        .autoCompleteDetails = pending.autoCompleteDetails,
        .brandLogoAssetId = pending.brandLogoAssetId,
        .compositionAssetIds = pending.compositionAssetIds,
        .sellingPointMode = pending.sellingPointMode,
        .sellingPoints = pending.sellingPoints,
        .creativePackage = pending.creativePackage,
        .textMode = pending.textMode,
        .textContents = pending.textContents,
        .textMaterials = {},
        .sceneStyle = pending.sceneStyle,
        .productContextFields = pending.productContextFields,
        .whiteBackgroundMode = pending.whiteBackgroundMode,
        .idempotencyKey = pending.id,
    };
    for (const auto& material : pending.textMaterials)
        input.textMaterials.append({material.id, material.content});

    std::optional<StudioImageJob> job;
    // Kept for later because co_await is not allowed inside a catch handler, and the failure path
    // has a reload to wait for.
    std::exception_ptr failure;
    try {
        auto generateTask = calls.generateImages(std::move(input));
        job = co_await std::move(generateTask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (job) {
        // The run has happened and been paid for: what follows can only fail quietly.
        if (self) {
            m_followUps.followUp(u"credit reload after a run"_s,
                                 [calls] { return calls.refreshQuotaState(); });
            // Awaited, unlike the credit reload, so that the workspace has been asked for again
            // before the outcome is announced.
            auto refreshTask = m_catalogue.refreshCurrentProject(true);
            co_await std::move(refreshTask);
        }
        if (self) {
            if (job->statusKind() == StudioStatus::cancelled) {
                // Images already published before the cancel were delivered and paid for one by one;
                // saying nothing was charged would then be untrue.
                if (job->successCount > 0)
                    Q_EMIT notice(u"任务已取消，已生成的 %1 张候选图已扣除服务额度，其余未扣除。"_s.arg(
                        job->successCount));
                else
                    Q_EMIT notice(u"任务已取消，未扣除服务额度。"_s);
            } else {
                const qsizetype produced =
                    job->successCount >= 1 ? job->successCount : m_catalogue.visibleResultAssets().size();
                // A job that gives no output count is measured against the number requested. With
                // 4 asked and 3 made the notice reads 3/4; with 4 made it gives just the 4.
                const qsizetype asked = job->outputCount >= 1 ? job->outputCount : pending.outputCount();
                Q_EMIT notice(produced < asked ? u"已生成 %1/%2 张候选图。"_s.arg(produced).arg(asked)
                                               : u"已生成 %1 张候选图。"_s.arg(produced));
                Q_EMIT generationFinished(int(produced));
            }
        }
    } else {
        // A request that failed late (a time-out, a dropped connection) may still have been charged: the
        // balance is reloaded here too, quietly, so the figure shown is not the one from before the run.
        if (self) {
            m_followUps.followUp(u"credit reload after a failed run"_s,
                                 [calls] { return calls.refreshQuotaState(); });
            // Must have ended before lastRefreshFailed() is read, since that tells of the latest
            // reload.
            auto refreshTask = m_catalogue.refreshCurrentProject(true);
            co_await std::move(refreshTask);
            // The reload failed as well (the service is out): the job shown is from before the failure and
            // must not go on reading as running beside the failure's message.
            if (self && m_catalogue.lastRefreshFailed() && activeImageJob()) {
                // Hides the job from activeImageJob() until workspaceArrived clears the flag, so
                // the product does not stay blocked by an outdated state.
                m_runInterrupted = true;
                Q_EMIT changed();
            }
        }
        if (self)
            Q_EMIT notice(errorText(failure));
    }
    // Removed last on both paths, so the product still counts as busy during the reload and a new
    // press cannot slip in between.
    if (self)
        removePending(pending.id);
}
