#include "features/product_images/application/ProductImagesPageState.h"

#include "core/logging/AppLogger.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ApiException.h"
#include "core/storage/SafeFileSave.h"
#include "features/product_images/application/ProductImagesBackend.h"
#include "shared/kit/ErrorText.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;
namespace Rules = ProductImageRules;

namespace {

const QString kAiFusion = u"AI_FUSION"_s;
constexpr qsizetype kMaxOriginals = 4;

// The service answers a product without a workspace in more than one way, depending on its version.
bool isMissingWorkspace(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        if (e.code() == u"IMAGE_WORKSPACE_NOT_FOUND"_s)
            return true;
        const QString& text = e.message();
        return text.contains(u"IMAGE_WORKSPACE_NOT_FOUND"_s) || text.contains(u"商品图工作区不存在"_s) ||
               text.contains(u"404"_s);
    } catch (...) {
        return false;
    }
}

// Hands the backend's answer to a future, so that the wait for it can be bounded without cancelling the call.
QCoro::Task<void> fulfil(std::shared_ptr<ProductImagesBackend> backend, QString assetId,
                         std::shared_ptr<QPromise<QByteArray>> promise) {
    try {
        auto task = backend->downloadMaterial(std::move(assetId));
        QByteArray bytes = co_await std::move(task);
        promise->addResult(std::move(bytes));
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

QCoro::Task<QByteArray> downloadWithin(std::shared_ptr<ProductImagesBackend> backend, QString assetId,
                                       std::chrono::milliseconds limit) {
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    GuardedZone::runDetached(fulfil(std::move(backend), std::move(assetId), promise));
    if (!future.isFinished()) {
        QFutureWatcher<QByteArray> watcher;
        watcher.setFuture(future);
        auto wait = qCoro(&watcher, &QFutureWatcherBase::finished, limit);
        const auto finished = co_await std::move(wait);
        if (!finished && !future.isFinished())
            throw ApiException(u"图片下载超时，请稍后重试。"_s);
    }
    co_return future.result();
}

// Runs off the UI thread. A proxy or a failing service may answer an error page with status 200: only image
// bytes are kept, so a failure never lands on disk as a broken picture reported as saved.
SafeFileSave::Result storeImage(const QString& folder, const QString& name, const QByteArray& bytes) {
    QBuffer content;
    content.setData(bytes);
    content.open(QIODevice::ReadOnly);
    // WebP needs an optional plugin to be recognised; its signature is enough to keep the bytes as they came.
    const bool webp = bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
    if (!webp && QImageReader::imageFormat(&content).isEmpty())
        return {{}, u"下载的内容不是图片，未保存，请稍后重试。"_s};
    return SafeFileSave::storeWithoutReplacing(folder, name, bytes);
}

bool hasAsset(const QList<StudioAsset>& assets, const QString& id) {
    return std::any_of(assets.begin(), assets.end(),
                       [&id](const StudioAsset& asset) { return asset.id == id; });
}

} // namespace

ProductImagesPageState::ProductImagesPageState(std::shared_ptr<ProductImagesBackend> backend,
                                               std::optional<QString> routeProductId, QObject* parent)
    : ProductImagesPageState(std::move(backend), std::move(routeProductId), Options{}, parent) {}

ProductImagesPageState::ProductImagesPageState(std::shared_ptr<ProductImagesBackend> backend,
                                               std::optional<QString> routeProductId, Options options,
                                               QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_routeProductId(std::move(routeProductId))
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_downloadTimeout(options.downloadTimeout)
    , m_creditRetryDelay(options.creditRetryDelay) {
    if (options.pollInterval.count() > 0) {
        m_pollTimer.setInterval(options.pollInterval);
        connect(&m_pollTimer, &QTimer::timeout, this, [this] { GuardedZone::runDetached(poll()); });
        m_pollTimer.start();
    }
    if (options.loadOnStart)
        GuardedZone::runDetached(load());
}

ProductImagesPageState::~ProductImagesPageState() {
    m_pollTimer.stop();
    persistCurrentSettings();
}

void ProductImagesPageState::setClock(std::function<QDateTime()> now) {
    m_clock = std::move(now);
}

void ProductImagesPageState::setPollingActive(bool active) {
    if (m_pollTimer.interval() <= 0)
        return;
    if (active && !m_pollTimer.isActive())
        m_pollTimer.start();
    else if (!active)
        m_pollTimer.stop();
}

// --- derived values -------------------------------------------------------------------------------------

std::optional<StudioProject>
ProductImagesPageState::projectForId(const std::optional<QString>& productId) const {
    if (!productId)
        return std::nullopt;
    for (const auto& project : m_projects) {
        if (project.id == *productId)
            return project;
    }
    return std::nullopt;
}

std::optional<StudioProject> ProductImagesPageState::selectedProduct() const {
    return projectForId(m_selectedProjectId);
}

QList<StudioAsset> ProductImagesPageState::visibleResultAssets() const {
    return Rules::visibleResultAssets(m_imageProject);
}

std::optional<StudioImageJob> ProductImagesPageState::activeImageJob() const {
    if (m_runInterrupted)
        return std::nullopt;
    if (m_imageProject && m_imageProject->latestJob &&
        (m_imageProject->latestJob->status == u"PENDING"_s ||
         m_imageProject->latestJob->status == u"PROCESSING"_s))
        return m_imageProject->latestJob;
    return std::nullopt;
}

ImageTypeCounts ProductImagesPageState::effectiveOutputCounts() const {
    return Rules::effectiveCounts(m_creativePackage, m_outputCounts);
}

int ProductImagesPageState::outputCount() const {
    return Rules::totalOf(effectiveOutputCounts());
}

QStringList ProductImagesPageState::sellingPointBriefs() const {
    return Rules::sellingPointBriefs(m_sellingPointsText);
}

QString ProductImagesPageState::estimatedGenerationTimeLabel() const {
    return Rules::estimatedTimeLabel(effectiveOutputCounts());
}

QString ProductImagesPageState::templateNameFor(const std::optional<QString>& templateId) const {
    if (templateId && !templateId->isEmpty()) {
        for (const auto& sceneTemplate : m_templates) {
            if (sceneTemplate.id == *templateId)
                return sceneTemplate.name;
        }
    }
    return u"默认场景"_s;
}

QString ProductImagesPageState::selectedTemplateName() const {
    return templateNameFor(m_whiteBackgroundMode ? std::nullopt : m_sceneTemplateId);
}

QList<ProductImageRules::AssetGroup> ProductImagesPageState::creativeAssetGroups() const {
    return Rules::creativeAssetGroups(visibleResultAssets());
}

QList<StudioAsset> ProductImagesPageState::visualMaterialLibrary() const {
    return Rules::visualMaterialLibrary(m_creativeMaterials, visibleResultAssets());
}

QList<PendingGeneration> ProductImagesPageState::visiblePendingGenerations() const {
    QList<PendingGeneration> out;
    if (!m_selectedProjectId)
        return out;
    for (const auto& pending : m_pendingGenerations) {
        if (pending.productId == *m_selectedProjectId)
            out.append(pending);
    }
    return out;
}

std::optional<PendingGeneration> ProductImagesPageState::selectedPendingGeneration() const {
    if (!m_selectedProjectId)
        return std::nullopt;
    for (const auto& pending : m_pendingGenerations) {
        if (pending.productId == *m_selectedProjectId)
            return pending;
    }
    return std::nullopt;
}

bool ProductImagesPageState::hasActiveGeneration() const {
    return activeImageJob().has_value() || selectedPendingGeneration().has_value();
}

// --- settings -------------------------------------------------------------------------------------------

std::optional<ProductImageSettings>
ProductImagesPageState::readProductSettings(const std::optional<QString>& productId) const {
    if (!productId)
        return std::nullopt;
    const std::optional<QString> text =
        m_backend->readPreference(ProductImageSettings::preferenceKey(*productId));
    return text ? ProductImageSettings::decode(*text) : std::nullopt;
}

ProductImageSettings ProductImagesPageState::currentSettings() const {
    ProductImageSettings s;
    s.aspectRatio = m_aspectRatio;
    s.platform = m_platform;
    s.creativePackage = m_creativePackage;
    s.textMode = m_textMode;
    s.textMaterials = m_textMaterials;
    s.selectedTextMaterialIds = m_selectedTextMaterialIds;
    s.selectedVisualMaterialIds = m_selectedVisualMaterialIds;
    s.brandLogoAssetId = m_brandLogoAssetId;
    s.sceneStyle = m_sceneStyle;
    s.sceneTemplateId = m_sceneTemplateId;
    s.whiteBackgroundMode = m_whiteBackgroundMode;
    s.productContextFields = m_productContextFields;
    s.outputCounts = effectiveOutputCounts();
    s.sellingPointMode = m_sellingPointMode;
    s.sellingPoints = sellingPointBriefs();
    s.autoCompleteDetails = m_autoCompleteDetails;
    return s;
}

void ProductImagesPageState::persistCurrentSettings() {
    if (!m_selectedProjectId || m_settingsProductId != m_selectedProjectId)
        return;
    const QString json = QString::fromUtf8(currentSettings().toJson());
    m_backend->writePreference(ProductImageSettings::lastProductKey(), *m_selectedProjectId);
    m_backend->writePreference(ProductImageSettings::preferenceKey(*m_selectedProjectId), json);
}

void ProductImagesPageState::applySettings(const std::optional<ProductImageSettings>& stored,
                                           const std::optional<StudioImageProject>& workspace,
                                           const QString& fallbackAspectRatio) {
    const ProductImageSettings defaults;
    const ProductImageSettings& s = stored ? *stored : defaults;
    m_aspectRatio = stored ? s.aspectRatio : workspace ? workspace->aspectRatio : fallbackAspectRatio;
    m_platform = s.platform;
    m_creativePackage = s.creativePackage;
    if (m_creativePackage == u"TOP_CAROUSEL"_s)
        m_aspectRatio = u"1:1"_s;
    m_textMode = s.textMode;
    m_sceneStyle = s.sceneStyle;
    m_sceneTemplateId = stored ? s.sceneTemplateId : workspace ? workspace->sceneTemplateId : std::nullopt;
    m_whiteBackgroundMode = s.whiteBackgroundMode;
    // A first visit offers every fact the product has.
    m_productContextFields = Rules::sanitizeContextFields(
        stored ? s.productContextFields : Rules::availableContextFields(projectForId(m_selectedProjectId)));
    m_textMaterials = s.textMaterials;
    m_selectedTextMaterialIds = s.selectedTextMaterialIds;
    m_selectedVisualMaterialIds = s.selectedVisualMaterialIds;
    m_outputCounts = s.outputCounts;
    m_autoCompleteDetails = s.autoCompleteDetails;
    m_sellingPointMode = s.sellingPointMode;
    m_sellingPointsText = s.sellingPoints.join(u'\n');
}

void ProductImagesPageState::applyMaterials(const QList<StudioAsset>& materials,
                                            const std::optional<QString>& storedLogoId) {
    m_creativeMaterials.clear();
    m_brandLogos.clear();
    for (const auto& asset : materials) {
        if (asset.assetType == u"creative_material"_s)
            m_creativeMaterials.append(asset);
        else if (asset.assetType == u"brand_logo"_s)
            m_brandLogos.append(asset);
    }
    m_brandLogoAssetId = storedLogoId && hasAsset(m_brandLogos, *storedLogoId) ? storedLogoId : std::nullopt;
}

void ProductImagesPageState::settingChanged() {
    Q_EMIT changed();
    persistCurrentSettings();
}

void ProductImagesPageState::setAspectRatio(const QString& ratio) {
    if (ratio == m_aspectRatio)
        return;
    m_aspectRatio = ratio;
    settingChanged();
}

void ProductImagesPageState::setPlatform(const QString& platform) {
    if (platform == m_platform)
        return;
    m_platform = platform;
    settingChanged();
}

void ProductImagesPageState::setAutoCompleteDetails(bool on) {
    if (on == m_autoCompleteDetails)
        return;
    m_autoCompleteDetails = on;
    settingChanged();
}

void ProductImagesPageState::setProductContextField(const QString& key, bool on) {
    if (on == m_productContextFields.contains(key))
        return;
    if (on)
        m_productContextFields.append(key);
    else
        m_productContextFields.removeAll(key);
    settingChanged();
}

void ProductImagesPageState::selectCreativePackage(const QString& package) {
    if (m_whiteBackgroundMode)
        return;
    m_creativePackage = package;
    if (package == u"TOP_CAROUSEL"_s)
        m_aspectRatio = u"1:1"_s;
    m_outputCounts = Rules::countsForPackage(package);
    settingChanged();
}

void ProductImagesPageState::adjustOutputCount(const QString& type, int delta) {
    const int current = Rules::countOf(m_outputCounts, type);
    if (delta < 0) {
        if (current <= 0)
            return;
        Rules::setCount(m_outputCounts, type, current - 1);
    } else if (delta > 0) {
        if (outputCount() >= Rules::maxPerRun || current >= Rules::maxPerType) {
            Q_EMIT notice(u"每次最多生成 20 张，每种最多 12 张。"_s);
            return;
        }
        Rules::setCount(m_outputCounts, type, current + 1);
    } else {
        return;
    }
    settingChanged();
}

// --- loading --------------------------------------------------------------------------------------------

std::optional<QString>
ProductImagesPageState::resolveSelectedProjectId(const QList<StudioProject>& projects,
                                                 const std::optional<QString>& lastProductId) const {
    const auto listed = [&projects](const std::optional<QString>& id) {
        return id && std::any_of(projects.begin(), projects.end(),
                                 [&id](const StudioProject& project) { return project.id == *id; });
    };
    if (listed(m_selectedProjectId))
        return m_selectedProjectId;
    if (listed(m_routeProductId))
        return m_routeProductId;
    if (listed(lastProductId))
        return lastProductId;
    if (!projects.isEmpty())
        return projects.first().id;
    return std::nullopt;
}

QCoro::Task<std::optional<StudioImageProject>> ProductImagesPageState::loadImageProject(bool createIfMissing,
                                                                                        QString productId) {
    if (productId.isEmpty())
        co_return std::nullopt;
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    std::exception_ptr failure;
    try {
        auto task = backend->getImageProject(productId);
        co_return co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isMissingWorkspace(failure))
        std::rethrow_exception(failure);
    if (!createIfMissing || !self)
        co_return std::nullopt;
    CreateImageProjectInput input{
        .productId = productId,
        .platform = m_platform,
        .aspectRatio = m_aspectRatio,
        .generationMode = m_generationMode,
        .outputCount = outputCount(),
        .sceneTemplateId = m_whiteBackgroundMode ? std::nullopt : m_sceneTemplateId,
    };
    auto task = backend->createImageProject(std::move(input));
    co_return co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::load() {
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    m_loading = true;
    Q_EMIT changed();
    try {
        auto projectsTask = backend->listProjects();
        QList<StudioProject> projects = co_await std::move(projectsTask);
        if (!self)
            co_return;
        auto templatesTask = backend->listSceneTemplates();
        QList<StudioSceneTemplate> templates = co_await std::move(templatesTask);
        if (!self)
            co_return;
        const std::optional<QString> lastProductId =
            backend->readPreference(ProductImageSettings::lastProductKey());
        const std::optional<QString> selected = resolveSelectedProjectId(projects, lastProductId);
        auto workspaceTask = loadImageProject(false, selected.value_or(QString()));
        std::optional<StudioImageProject> workspace = co_await std::move(workspaceTask);
        if (!self)
            co_return;
        const std::optional<ProductImageSettings> stored = readProductSettings(selected);
        QList<StudioAsset> materials;
        if (selected) {
            auto materialsTask = backend->listMaterials(*selected);
            materials = co_await std::move(materialsTask);
            if (!self)
                co_return;
        }

        m_projects = std::move(projects);
        m_templates = std::move(templates);
        applyMaterials(materials, stored ? stored->brandLogoAssetId : std::nullopt);
        m_selectedProjectId = selected;
        ++m_workspaceTicket;
        setWorkspace(std::move(workspace));
        applySettings(stored, m_imageProject, m_aspectRatio);
        m_settingsProductId = selected;
        m_productLoadError.clear();
        m_generationMode = kAiFusion;
        m_loading = false;
        dropVanishedVisualMaterials();
        Q_EMIT changed();
    } catch (...) {
        if (!self)
            co_return;
        m_loading = false;
        Q_EMIT changed();
        Q_EMIT notice(errorText(std::current_exception()));
    }
}

QCoro::Task<void> ProductImagesPageState::changeProduct(QString productId) {
    if (productId.isEmpty() || m_selectedProjectId == productId)
        co_return;
    persistCurrentSettings();
    m_selectedProjectId = productId;
    auto task = loadProduct(std::move(productId));
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::retryProductLoad() {
    if (!m_selectedProjectId || productReady())
        co_return;
    auto task = loadProduct(*m_selectedProjectId);
    co_await std::move(task);
}

// Until everything of the new product has arrived, nothing of the previous one stays: its materials, logos
// and ticks would otherwise go out with the next run under the new product's name.
QCoro::Task<void> ProductImagesPageState::loadProduct(QString productId) {
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    ++m_workspaceTicket;
    m_imageProject.reset();
    m_runInterrupted = false;
    m_creativeMaterials.clear();
    m_brandLogos.clear();
    m_brandLogoAssetId.reset();
    m_selectedVisualMaterialIds.clear();
    m_productLoadError.clear();
    Q_EMIT changed();
    const auto stillSelected = [&self, &productId] { return self && self->m_selectedProjectId == productId; };
    try {
        auto workspaceTask = loadImageProject(false, productId);
        std::optional<StudioImageProject> workspace = co_await std::move(workspaceTask);
        if (!stillSelected())
            co_return;
        auto materialsTask = backend->listMaterials(productId);
        const QList<StudioAsset> materials = co_await std::move(materialsTask);
        if (!stillSelected())
            co_return;
        const std::optional<ProductImageSettings> stored = readProductSettings(productId);
        ++m_workspaceTicket;
        setWorkspace(std::move(workspace));
        applySettings(stored, m_imageProject, u"3:4"_s);
        m_settingsProductId = productId;
        applyMaterials(materials, stored ? stored->brandLogoAssetId : std::nullopt);
        dropVanishedVisualMaterials();
        Q_EMIT changed();
        persistCurrentSettings();
    } catch (...) {
        if (!stillSelected())
            co_return;
        m_productLoadError = errorText(std::current_exception());
        Q_EMIT changed();
        Q_EMIT notice(m_productLoadError);
    }
}

QCoro::Task<void> ProductImagesPageState::refreshCurrentProject(bool silent) {
    // A product whose switch has not completed has nothing to refresh: its retry loads all of it.
    if (!m_selectedProjectId || !productReady())
        co_return;
    const QPointer<ProductImagesPageState> self(this);
    const QString productId = *m_selectedProjectId;
    const quint64 ticket = ++m_workspaceTicket;
    try {
        auto task = loadImageProject(false, productId);
        std::optional<StudioImageProject> workspace = co_await std::move(task);
        // A newer load, or another product, has the last word.
        if (!self || m_selectedProjectId != productId || m_workspaceTicket != ticket)
            co_return;
        m_lastRefreshFailed = false;
        if (m_imageProject == workspace && m_generationMode == kAiFusion && !m_runInterrupted)
            co_return;
        setWorkspace(std::move(workspace));
        m_generationMode = kAiFusion;
        Q_EMIT changed();
    } catch (...) {
        if (self)
            m_lastRefreshFailed = true;
        if (!silent && self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
}

QCoro::Task<void> ProductImagesPageState::poll() {
    if (m_polling)
        co_return;
    const QPointer<ProductImagesPageState> self(this);
    m_polling = true;
    auto task = refreshCurrentProject(true);
    co_await std::move(task);
    if (self)
        m_polling = false;
}

QCoro::Task<std::optional<StudioImageProject>> ProductImagesPageState::ensureImageProject() {
    if (!m_selectedProjectId)
        co_return std::nullopt;
    const QPointer<ProductImagesPageState> self(this);
    const QString productId = *m_selectedProjectId;
    const quint64 ticket = ++m_workspaceTicket;
    auto task = loadImageProject(true, productId);
    std::optional<StudioImageProject> workspace = co_await std::move(task);
    if (!self || m_selectedProjectId != productId || m_workspaceTicket != ticket)
        co_return workspace;
    if (workspace)
        m_generationMode = workspace->generationMode;
    setWorkspace(workspace);
    Q_EMIT changed();
    co_return workspace;
}

// --- templates ------------------------------------------------------------------------------------------

QCoro::Task<void> ProductImagesPageState::selectTemplate(StudioSceneTemplate sceneTemplate) {
    auto task = switchWorkspace(std::move(sceneTemplate));
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::selectWhiteBackgroundTemplate() {
    auto task = switchWorkspace(std::nullopt);
    co_await std::move(task);
}

// A scene template, or the white-background mode when none: the service makes the workspace first, and the
// page follows only when that worked.
QCoro::Task<void> ProductImagesPageState::switchWorkspace(std::optional<StudioSceneTemplate> sceneTemplate) {
    if (!m_selectedProjectId) {
        Q_EMIT notice(u"请先选择一个商品。"_s);
        co_return;
    }
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    m_busy = true;
    Q_EMIT changed();
    try {
        CreateImageProjectInput input{
            .productId = *m_selectedProjectId,
            .platform = m_platform,
            .aspectRatio = m_aspectRatio,
            .generationMode = m_generationMode,
            .outputCount = sceneTemplate ? outputCount() : 1,
            .sceneTemplateId = sceneTemplate ? std::optional<QString>(sceneTemplate->id) : std::nullopt,
        };
        const QString productId = input.productId;
        auto task = backend->createImageProject(std::move(input));
        StudioImageProject workspace = co_await std::move(task);
        if (!self)
            co_return;
        // The answer belongs to the product it was asked for; another product selected meanwhile keeps its
        // own.
        if (m_selectedProjectId == productId) {
            ++m_workspaceTicket;
            setWorkspace(std::move(workspace));
            if (sceneTemplate)
                applySceneTemplate(*sceneTemplate);
            else
                applyWhiteBackgroundMode();
            persistCurrentSettings();
            Q_EMIT notice(sceneTemplate ? u"已选择模板："_s + sceneTemplate->name
                                        : u"已启用白底图模式，其他出图配置已关闭。"_s);
        }
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

void ProductImagesPageState::applySceneTemplate(const StudioSceneTemplate& sceneTemplate) {
    m_sceneTemplateId = sceneTemplate.id;
    if (m_whiteBackgroundMode) {
        m_creativePackage = u"COVER"_s;
        m_outputCounts = Rules::countsForPackage(m_creativePackage);
    }
    m_whiteBackgroundMode = false;
}

void ProductImagesPageState::applyWhiteBackgroundMode() {
    m_sceneTemplateId.reset();
    m_whiteBackgroundMode = true;
    m_creativePackage = u"COVER"_s;
    m_textMode = u"NONE"_s;
    m_selectedTextMaterialIds.clear();
    m_selectedVisualMaterialIds.clear();
    m_productContextFields.clear();
    m_autoCompleteDetails = false;
    // The default main image stays beside the white one: two images, not one.
    m_outputCounts = Rules::defaultCounts();
    Rules::setCount(m_outputCounts, u"WHITE_BACKGROUND"_s, 1);
}

void ProductImagesPageState::setWorkspace(std::optional<StudioImageProject> workspace) {
    m_imageProject = std::move(workspace);
    m_runInterrupted = false;
    dropVanishedVisualMaterials();
}

void ProductImagesPageState::dropVanishedVisualMaterials() {
    if (!productReady() || m_selectedVisualMaterialIds.isEmpty())
        return;
    QSet<QString> library;
    for (const StudioAsset& asset : visualMaterialLibrary())
        library.insert(asset.id);
    const auto dropped =
        m_selectedVisualMaterialIds.removeIf([&library](const QString& id) { return !library.contains(id); });
    if (dropped > 0)
        persistCurrentSettings();
}

// --- credit after paid calls -----------------------------------------------------------------------------

QCoro::Task<void> ProductImagesPageState::refreshCreditAfterPaidCall() {
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    try {
        auto task = backend->refreshQuotaState();
        co_await std::move(task);
        co_return;
    } catch (...) {
        AppLogger::instance().error(u"Credit reload after a paid call failed, trying again later: "_s +
                                    errorText(std::current_exception()));
    }
    if (self && !m_creditRetrying)
        GuardedZone::runDetached(retryCreditRefresh(3));
}

QCoro::Task<void> ProductImagesPageState::retryCreditRefresh(int attemptsLeft) {
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    const auto delay = m_creditRetryDelay;
    m_creditRetrying = true;
    for (; attemptsLeft > 0; --attemptsLeft) {
        auto pause = QCoro::sleepFor(delay);
        co_await std::move(pause);
        if (!self)
            co_return;
        try {
            auto task = backend->refreshQuotaState();
            co_await std::move(task);
            break;
        } catch (...) {
            AppLogger::instance().error(u"Credit reload failed again: "_s +
                                        errorText(std::current_exception()));
        }
        if (!self)
            co_return;
    }
    if (self)
        m_creditRetrying = false;
}

// --- generation -----------------------------------------------------------------------------------------

void ProductImagesPageState::generate() {
    if (!m_selectedProjectId)
        return;
    // The fields still hold what the previous product left until this one's settings arrive.
    if (!productReady()) {
        if (!m_productLoadError.isEmpty())
            Q_EMIT notice(m_productLoadError);
        return;
    }
    if (hasActiveGeneration()) {
        Q_EMIT notice(u"该商品已有商品图任务进行中。"_s);
        return;
    }
    if (!m_imageProject || m_imageProject->originalAssets.isEmpty()) {
        Q_EMIT notice(u"请先上传一张商品原图。"_s);
        return;
    }
    const ImageTypeCounts counts = effectiveOutputCounts();
    const int total = Rules::totalOf(counts);
    if (total <= 0) {
        Q_EMIT notice(u"请至少选择生成 1 张商品图。"_s);
        return;
    }

    QList<TextMaterial> texts;
    QStringList compositionIds;
    QStringList contextFields;
    if (!m_whiteBackgroundMode) {
        for (const auto& material : m_textMaterials) {
            if (m_selectedTextMaterialIds.contains(material.id))
                texts.append(material);
        }
        QStringList libraryIds;
        for (const auto& asset : visualMaterialLibrary())
            libraryIds << asset.id;
        for (const QString& id : m_selectedVisualMaterialIds) {
            if (libraryIds.contains(id) && compositionIds.size() < Rules::maxVisualMaterials)
                compositionIds << id;
        }
        contextFields = m_productContextFields;
    }
    static const QStringList logoPackages{u"COVER"_s, u"DETAIL_SET"_s, u"TOP_CAROUSEL"_s};
    std::optional<QString> logo;
    if (!m_whiteBackgroundMode && logoPackages.contains(m_creativePackage) && m_brandLogoAssetId &&
        hasAsset(m_brandLogos, *m_brandLogoAssetId))
        logo = m_brandLogoAssetId;

    const qint64 needed = qint64(total) * Rules::pointsPerImage;
    const qint64 remaining = m_backend->remainingCredit();
    if (remaining < needed) {
        Q_EMIT notice(u"服务额度不足：本次预计消耗 %1 点，当前剩余 %2 点。"_s.arg(needed).arg(remaining));
        return;
    }

    persistCurrentSettings();

    const QDateTime now = m_clock();
    PendingGeneration pending;
    pending.id = u"image-"_s + QString::number(now.toMSecsSinceEpoch());
    pending.productId = *m_selectedProjectId;
    pending.aspectRatio = m_aspectRatio;
    pending.platform = m_platform;
    pending.creativePackage = m_creativePackage;
    pending.textMode = texts.isEmpty() ? u"NONE"_s : u"CUSTOM"_s;
    for (const auto& material : texts)
        pending.textContents << material.content;
    pending.textMaterials = texts;
    pending.brandLogoAssetId = logo;
    pending.sceneStyle = QString();
    pending.productContextFields = contextFields;
    pending.whiteBackgroundMode = m_whiteBackgroundMode;
    pending.sceneTemplateId = m_whiteBackgroundMode ? std::nullopt : m_sceneTemplateId;
    pending.templateLabel = m_whiteBackgroundMode                  ? u"白底图"_s
                            : m_creativePackage == u"DETAIL_SET"_s ? u"详情单图"_s
                                                                   : selectedTemplateName();
    pending.generationMode = m_generationMode;
    pending.outputCounts = counts;
    pending.sellingPointMode = m_sellingPointMode;
    pending.sellingPoints = sellingPointBriefs();
    pending.autoCompleteDetails = m_autoCompleteDetails;
    pending.compositionAssetIds = compositionIds;
    pending.createdAt = now;

    m_pendingGenerations.append(pending);
    Q_EMIT changed();
    GuardedZone::runDetached(submitGeneration(std::move(pending)));
}

void ProductImagesPageState::removePending(const QString& id) {
    const auto removed =
        m_pendingGenerations.removeIf([&id](const PendingGeneration& p) { return p.id == id; });
    if (removed > 0)
        Q_EMIT changed();
}

QCoro::Task<void> ProductImagesPageState::submitGeneration(PendingGeneration pending) {
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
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

    std::exception_ptr failure;
    try {
        auto generateTask = backend->generateImages(std::move(input));
        const StudioImageJob job = co_await std::move(generateTask);
        // From here on the run has happened and been paid for: what follows can only fail quietly.
        if (self) {
            auto quotaTask = refreshCreditAfterPaidCall();
            co_await std::move(quotaTask);
        }
        if (self) {
            auto refreshTask = refreshCurrentProject(true);
            co_await std::move(refreshTask);
        }
        if (self) {
            if (job.status == u"CANCELLED"_s) {
                Q_EMIT notice(u"任务已取消，未扣除服务额度。"_s);
            } else {
                const qsizetype produced =
                    job.successCount >= 1 ? job.successCount : visibleResultAssets().size();
                const qsizetype asked = job.outputCount >= 1 ? job.outputCount : pending.outputCount();
                Q_EMIT notice(produced < asked ? u"已生成 %1/%2 张候选图。"_s.arg(produced).arg(asked)
                                               : u"已生成 %1 张候选图。"_s.arg(produced));
                Q_EMIT generationFinished(int(produced));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A request that failed late (a time-out, a dropped connection) may still have been charged: the
        // balance is reloaded here too, quietly, so the figure shown is not the one from before the run.
        try {
            auto quotaTask = backend->refreshQuotaState();
            co_await std::move(quotaTask);
        } catch (...) {
        }
        if (self) {
            auto refreshTask = refreshCurrentProject(true);
            co_await std::move(refreshTask);
            // The reload failed as well (the service is out): the job shown is from before the failure and
            // must not go on reading as running beside the failure's message.
            if (self && m_lastRefreshFailed && activeImageJob()) {
                m_runInterrupted = true;
                Q_EMIT changed();
            }
        }
        if (self)
            Q_EMIT notice(errorText(failure));
    }
    if (self)
        removePending(pending.id);
}

// --- product photos -------------------------------------------------------------------------------------

void ProductImagesPageState::applyWorkspaceOf(const QString& productId, StudioImageProject workspace) {
    if (m_selectedProjectId != productId)
        return;
    ++m_workspaceTicket;
    setWorkspace(std::move(workspace));
    Q_EMIT changed();
}

QCoro::Task<void> ProductImagesPageState::uploadOriginal() {
    auto task = uploadOriginalsFrom(std::nullopt);
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::uploadOriginalFiles(QStringList paths) {
    auto task = uploadOriginalsFrom(std::move(paths));
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::uploadOriginalsFrom(std::optional<QStringList> given) {
    if (!m_selectedProjectId) {
        Q_EMIT notice(u"请先创建并选择一个商品。"_s);
        co_return;
    }
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    const PhotoChooser chooser = m_photoChooser;
    // The room and the chooser's title are for this product: the files go to it even when the user picks
    // another product while they upload.
    const QString productId = *m_selectedProjectId;
    bool markedBusy = false;
    try {
        auto ensureTask = ensureImageProject();
        const std::optional<StudioImageProject> workspace = co_await std::move(ensureTask);
        if (!self)
            co_return;
        const qsizetype room = kMaxOriginals - (workspace ? workspace->originalAssets.size() : 0);
        if (room <= 0) {
            Q_EMIT notice(u"最多上传 4 张商品原图，请先删除不需要的图片。"_s);
            co_return;
        }
        std::optional<QStringList> chosen = given;
        if (!given && chooser) {
            auto chooseTask = chooser(u"选择商品原图（最多 %1 张）"_s.arg(room));
            chosen = co_await std::move(chooseTask);
        }
        if (!self)
            co_return;
        if (!chosen) {
            Q_EMIT notice(u"未选择图片。"_s);
            co_return;
        }
        QStringList paths;
        for (const QString& path : *chosen) {
            if (!path.isEmpty())
                paths << path;
        }
        if (paths.isEmpty()) {
            Q_EMIT notice(u"未读取到图片路径，请重试。"_s);
            co_return;
        }
        if (paths.size() > room) {
            Q_EMIT notice(u"当前还可上传 %1 张，请重新选择。"_s.arg(room));
            co_return;
        }
        m_busy = markedBusy = true;
        Q_EMIT changed();
        for (const QString& path : paths) {
            auto uploadTask = backend->uploadOriginal(path, productId);
            StudioImageProject answer = co_await std::move(uploadTask);
            // Closing the page does not stop the files already chosen from arriving.
            if (self)
                self->applyWorkspaceOf(productId, std::move(answer));
        }
        if (self)
            Q_EMIT notice(u"已上传 %1 张商品原图。"_s.arg(paths.size()));
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self && markedBusy) {
        m_busy = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> ProductImagesPageState::removeBackground() {
    if (!m_selectedProjectId)
        co_return;
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    const QString productId = *m_selectedProjectId;
    m_busy = true;
    Q_EMIT changed();
    try {
        auto task = backend->removeBackground(productId);
        StudioImageProject answer = co_await std::move(task);
        if (self) {
            applyWorkspaceOf(productId, std::move(answer));
            Q_EMIT notice(u"去底完成。"_s);
            auto quotaTask = refreshCreditAfterPaidCall();
            co_await std::move(quotaTask);
        }
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self) {
        m_busy = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> ProductImagesPageState::runAssetAction(QString assetId, WorkspaceCall call,
                                                         QString doneMessage) {
    const QPointer<ProductImagesPageState> self(this);
    const QString productId = *m_selectedProjectId;
    m_busyAssetIds.insert(assetId);
    Q_EMIT changed();
    try {
        auto task = call();
        StudioImageProject answer = co_await std::move(task);
        if (self) {
            applyWorkspaceOf(productId, std::move(answer));
            Q_EMIT notice(doneMessage);
        }
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self) {
        m_busyAssetIds.remove(assetId);
        Q_EMIT changed();
    }
}

QCoro::Task<void> ProductImagesPageState::selectFrontReference(StudioAsset asset) {
    if (!m_selectedProjectId)
        co_return;
    if (m_imageProject && m_imageProject->originalAsset && m_imageProject->originalAsset->id == asset.id)
        co_return;
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    const QString productId = *m_selectedProjectId;
    auto task = runAssetAction(
        asset.id,
        [backend, assetId = asset.id, productId] {
            return backend->selectFrontReference(assetId, productId);
        },
        u"已设为商品主参考图。"_s);
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::deleteOriginal(StudioAsset asset) {
    if (!m_selectedProjectId)
        co_return;
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    const QString productId = *m_selectedProjectId;
    auto task = runAssetAction(
        asset.id,
        [backend, assetId = asset.id, productId] { return backend->deleteOriginal(assetId, productId); },
        u"商品原图已删除。"_s);
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::deleteGeneratedAsset(StudioAsset asset) {
    if (!m_selectedProjectId)
        co_return;
    const QPointer<ProductImagesPageState> self(this);
    const QString productId = *m_selectedProjectId;
    bool confirmed = false;
    if (m_confirmer) {
        const QString question = u"确认删除 "_s + Rules::displayAssetTitle(asset.fileName) + u" 吗？"_s;
        auto confirmTask = m_confirmer(u"删除已生成商品图"_s, question);
        confirmed = co_await std::move(confirmTask);
    }
    if (!self || !confirmed || m_busyAssetIds.contains(asset.id))
        co_return;
    m_busyAssetIds.insert(asset.id);
    Q_EMIT changed();
    try {
        auto task = m_backend->deleteMaterial(asset.id);
        co_await std::move(task);
        // Another product's workspace has nothing to show for it.
        if (self && m_selectedProjectId == productId) {
            auto refresh = refreshCurrentProject();
            co_await std::move(refresh);
        }
        if (self)
            Q_EMIT notice(u"已删除生成图片。"_s);
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self) {
        m_busyAssetIds.remove(asset.id);
        Q_EMIT changed();
    }
}

QCoro::Task<std::optional<QString>> ProductImagesPageState::selectDownloadDirectory() {
    if (!m_folderChooser)
        co_return std::nullopt;
    auto task = m_folderChooser();
    const std::optional<QString> chosen = co_await std::move(task);
    if (!chosen || chosen->trimmed().isEmpty())
        co_return std::nullopt;
    if (!QFileInfo(*chosen).isDir())
        throw ApiException(u"所选保存文件夹不存在。（%1）"_s.arg(*chosen));
    co_return QDir::cleanPath(*chosen);
}

QCoro::Task<void> ProductImagesPageState::saveAsset(StudioAsset asset, QString folder,
                                                    QSet<QString>* usedNames) {
    auto download = downloadWithin(m_backend, asset.id, m_downloadTimeout);
    const QByteArray bytes = co_await std::move(download);
    const QString name = Rules::uniqueDownloadFileName(asset.fileName, *usedNames);
    QFuture<SafeFileSave::Result> stored = QtConcurrent::run(storeImage, folder, name, bytes);
    const SafeFileSave::Result result = co_await std::move(stored);
    if (!result.error.isEmpty())
        throw ApiException(result.error);
}

QCoro::Task<void> ProductImagesPageState::downloadAsset(StudioAsset asset) {
    if (m_busyAssetIds.contains(asset.id))
        co_return;
    const QPointer<ProductImagesPageState> self(this);
    bool marked = false;
    try {
        auto choose = selectDownloadDirectory();
        const std::optional<QString> folder = co_await std::move(choose);
        if (!self || !folder)
            co_return;
        m_busyAssetIds.insert(asset.id);
        marked = true;
        Q_EMIT changed();
        QSet<QString> used;
        auto save = saveAsset(asset, *folder, &used);
        co_await std::move(save);
        if (self)
            Q_EMIT notice(u"图片已保存到“"_s + *folder + u"”。"_s);
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self && marked) {
        m_busyAssetIds.remove(asset.id);
        Q_EMIT changed();
    }
}

QCoro::Task<void> ProductImagesPageState::downloadSelectedAssets(QList<StudioAsset> assets) {
    if (m_downloadingSelection)
        co_return;
    if (assets.isEmpty()) {
        Q_EMIT notice(u"暂无可下载的算法生成图片。"_s);
        co_return;
    }
    const QPointer<ProductImagesPageState> self(this);
    bool marked = false;
    try {
        auto choose = selectDownloadDirectory();
        const std::optional<QString> folder = co_await std::move(choose);
        if (!self || !folder)
            co_return;
        m_downloadingSelection = marked = true;
        Q_EMIT changed();
        QSet<QString> used;
        int saved = 0;
        int failed = 0;
        for (const StudioAsset& asset : assets) {
            if (!self)
                co_return;
            try {
                auto save = saveAsset(asset, *folder, &used);
                co_await std::move(save);
                ++saved;
            } catch (...) {
                ++failed;
            }
        }
        if (!self)
            co_return;
        if (failed > 0)
            Q_EMIT notice(u"已保存 %1 张，%2 张下载失败，请重试。"_s.arg(saved).arg(failed));
        else
            Q_EMIT notice(u"已保存 %1 张算法生成商品图到“%2”。"_s.arg(saved).arg(*folder));
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self && marked) {
        m_downloadingSelection = false;
        Q_EMIT changed();
    }
}

// Image materials, logos and image texts -------------------------------------------------------------------

QCoro::Task<void> ProductImagesPageState::uploadMaterialOfType(QString assetType,
                                                               std::optional<QString> given) {
    const bool logo = assetType == u"brand_logo"_s;
    if (!m_selectedProjectId || (logo ? m_uploadingLogo : m_uploadingMaterial))
        co_return;
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    const QString productId = *m_selectedProjectId;
    std::optional<QString> chosen = given;
    if (!given && m_imageFileChooser) {
        auto chooseTask = m_imageFileChooser(logo ? u"选择商品 Logo"_s : u"选择图片素材"_s);
        chosen = co_await std::move(chooseTask);
    }
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    // A second press while the chooser was open has started its own upload meanwhile.
    bool& flag = logo ? m_uploadingLogo : m_uploadingMaterial;
    if (flag)
        co_return;
    flag = true;
    Q_EMIT changed();
    try {
        auto upload = backend->uploadMaterial(*chosen, assetType, productId);
        const StudioAsset uploaded = co_await std::move(upload);
        auto list = backend->listMaterials(productId);
        const QList<StudioAsset> materials = co_await std::move(list);
        if (self && m_selectedProjectId == productId) {
            QList<StudioAsset> kept;
            for (const StudioAsset& asset : materials) {
                if (asset.assetType == assetType)
                    kept.append(asset);
            }
            if (logo) {
                m_brandLogos = kept;
                m_brandLogoAssetId = uploaded.id;
                persistCurrentSettings();
                Q_EMIT notice(u"商品 Logo 已加入当前商品素材库。"_s);
            } else {
                m_creativeMaterials = kept;
                Q_EMIT notice(u"图片素材已加入当前商品素材库。"_s);
            }
        }
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self) {
        (logo ? m_uploadingLogo : m_uploadingMaterial) = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> ProductImagesPageState::uploadCreativeMaterial() {
    auto task = uploadMaterialOfType(u"creative_material"_s, std::nullopt);
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::uploadCreativeMaterialFile(QString path) {
    auto task = uploadMaterialOfType(u"creative_material"_s, std::move(path));
    co_await std::move(task);
}

QCoro::Task<void> ProductImagesPageState::uploadBrandLogo() {
    auto task = uploadMaterialOfType(u"brand_logo"_s, std::nullopt);
    co_await std::move(task);
}

void ProductImagesPageState::selectBrandLogo(const std::optional<QString>& assetId) {
    m_brandLogoAssetId = assetId;
    settingChanged();
}

void ProductImagesPageState::toggleVisualMaterial(const QString& assetId, bool selected) {
    dropVanishedVisualMaterials();
    if (selected) {
        if (m_selectedVisualMaterialIds.contains(assetId))
            return;
        if (m_selectedVisualMaterialIds.size() >= 3) {
            Q_EMIT notice(u"每次最多选择 3 张图片素材。"_s);
            return;
        }
        m_selectedVisualMaterialIds.append(assetId);
    } else if (m_selectedVisualMaterialIds.removeAll(assetId) == 0) {
        return;
    }
    settingChanged();
}

TextMaterial ProductImagesPageState::newTextMaterial(const QString& content) const {
    // Several texts made within one tick of the clock (a batch of suggestions) still need ids of their own:
    // a shared id would tick and remove them together.
    qint64 micros = m_clock().toMSecsSinceEpoch() * 1000;
    const auto taken = [this](const QString& id) {
        return std::any_of(m_textMaterials.begin(), m_textMaterials.end(),
                           [&id](const TextMaterial& material) { return material.id == id; });
    };
    while (taken(u"text-"_s + QString::number(micros)))
        ++micros;
    return TextMaterial{u"text-"_s + QString::number(micros), content};
}

void ProductImagesPageState::addImageText() {
    const QString text = m_imageText.trimmed();
    if (text.isEmpty())
        return;
    const bool exists =
        std::any_of(m_textMaterials.begin(), m_textMaterials.end(),
                    [&text](const TextMaterial& material) { return material.content == text; });
    if (exists)
        return;
    if (m_textMaterials.size() >= 8) {
        Q_EMIT notice(u"最多保留 8 条图片文字。"_s);
        return;
    }
    m_textMaterials.append(newTextMaterial(text));
    m_imageText.clear();
    settingChanged();
}

QCoro::Task<void> ProductImagesPageState::editTextMaterial(int index) {
    if (index < 0 || index >= m_textMaterials.size() || !m_textEditor)
        co_return;
    const QPointer<ProductImagesPageState> self(this);
    const TextMaterial original = m_textMaterials.at(index);
    auto editTask = m_textEditor(original);
    const std::optional<TextMaterial> edited = co_await std::move(editTask);
    if (!self || !edited || edited->content.trimmed().isEmpty())
        co_return;
    // The list may have changed while the editor was open: the text is found again by its id.
    const auto it =
        std::find_if(m_textMaterials.begin(), m_textMaterials.end(),
                     [&original](const TextMaterial& material) { return material.id == original.id; });
    if (it == m_textMaterials.end())
        co_return;
    *it = original.copyWith(edited->content.trimmed());
    settingChanged();
}

void ProductImagesPageState::removeTextMaterial(int index) {
    if (index < 0 || index >= m_textMaterials.size())
        return;
    m_selectedTextMaterialIds.removeAll(m_textMaterials.at(index).id);
    m_textMaterials.removeAt(index);
    settingChanged();
}

void ProductImagesPageState::toggleTextMaterial(const QString& materialId, bool selected) {
    if (selected) {
        if (m_selectedTextMaterialIds.contains(materialId))
            return;
        m_selectedTextMaterialIds.append(materialId);
    } else if (m_selectedTextMaterialIds.removeAll(materialId) == 0) {
        return;
    }
    settingChanged();
}

QCoro::Task<void> ProductImagesPageState::suggestImageTexts() {
    if (!m_selectedProjectId || m_suggestingTexts)
        co_return;
    if (m_backend->remainingCredit() < 3) {
        Q_EMIT notice(u"服务额度不足，算法生成文字素材需要 3 点。"_s);
        co_return;
    }
    const QPointer<ProductImagesPageState> self(this);
    const std::shared_ptr<ProductImagesBackend> backend = m_backend;
    const QString productId = *m_selectedProjectId;
    m_suggestingTexts = true;
    Q_EMIT changed();
    try {
        const QString key =
            u"selling-points-%1-%2"_s.arg(productId).arg(m_clock().toMSecsSinceEpoch() * 1000);
        auto task = backend->suggestSellingPoints(key, productId);
        const QStringList suggestions = co_await std::move(task);
        if (!self)
            co_return;
        // Texts belong to the product they were asked for; another product chosen meanwhile keeps its own.
        if (m_selectedProjectId == productId && m_settingsProductId == productId) {
            QSet<QString> known;
            for (const TextMaterial& material : std::as_const(m_textMaterials))
                known.insert(material.content);
            for (const QString& suggestion : suggestions) {
                const QString text = suggestion.trimmed();
                if (text.isEmpty() || known.contains(text))
                    continue;
                known.insert(text);
                m_textMaterials.append(newTextMaterial(text));
            }
            while (m_textMaterials.size() > 8)
                m_textMaterials.removeLast();
            persistCurrentSettings();
        }
        auto quota = refreshCreditAfterPaidCall();
        co_await std::move(quota);
    } catch (...) {
        if (self)
            Q_EMIT notice(errorText(std::current_exception()));
    }
    if (self) {
        m_suggestingTexts = false;
        Q_EMIT changed();
    }
}

// Choosing what to save, and looking at it ------------------------------------------------------------------

QCoro::Task<void> ProductImagesPageState::showBatchDownloadPicker() {
    if (m_downloadingSelection)
        co_return;
    const QList<StudioAsset> visible = visibleResultAssets();
    if (visible.isEmpty()) {
        Q_EMIT notice(u"暂无可下载的算法生成图片。"_s);
        co_return;
    }
    if (!m_downloadPicker)
        co_return;
    const QPointer<ProductImagesPageState> self(this);
    auto pick = m_downloadPicker(visible);
    const std::optional<QStringList> ids = co_await std::move(pick);
    if (!self || !ids || ids->isEmpty())
        co_return;
    const QSet<QString> chosen(ids->begin(), ids->end());
    QList<StudioAsset> selected;
    for (const StudioAsset& asset : visible) {
        if (chosen.contains(asset.id))
            selected.append(asset);
    }
    auto download = downloadSelectedAssets(selected);
    co_await std::move(download);
}

QString ProductImagesPageState::assetAddress(const StudioAsset& asset) const {
    return m_backend->resolveAssetUrl(asset.publicUrl ? asset.publicUrl : asset.thumbnailUrl);
}

QCoro::Task<void> ProductImagesPageState::openAssetPreview(StudioAsset asset) {
    const QString address = assetAddress(asset);
    if (address.isEmpty() || !m_previewer)
        co_return;
    auto show = m_previewer(address, asset);
    co_await std::move(show);
}
