/*
 * Loads the product list, the scene templates and the selected product's workspace and materials,
 * and keeps them in step when the selection changes. A full load goes through m_start and a
 * product switch through m_desk; both end in showDesk(), which also hands the settings to the
 * product. Answers can arrive late, so they are checked against the selected id, and workspace
 * answers also against m_workspaceTicket, which each newer request or result raises. Listeners get
 * workspaceArrived() before changed(), so that ticks are tidied before the widgets redraw.
 */
#include "features/product_images/application/WorkbenchCatalogue.h"

#include "core/network/ApiException.h"
#include "features/product_images/application/WorkbenchSettings.h"
#include "features/product_images/domain/ProductImageSettings.h"

#include <QCoroTask>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kAiFusion = u"AI_FUSION"_s;

// A missing id counts as not listed, so resolveSelected() can pass its candidates without checking
// them first.
bool listed(const QList<StudioProject>& projects, const std::optional<QString>& id) {
    return id && std::any_of(projects.begin(), projects.end(),
                             [&id](const StudioProject& project) { return project.id == *id; });
}

// The product to show: the one already shown, else the route's, else the last one shown, else the first.
std::optional<QString> resolveSelected(const QList<StudioProject>& projects,
                                       const std::optional<QString>& current,
                                       const std::optional<QString>& route,
                                       const std::optional<QString>& last) {
    // A candidate that has left the list falls through to the next. With products A and B, nothing
    // shown, route C and last B, the result is B; without a last one it is A.
    if (listed(projects, current))
        return current;
    if (listed(projects, route))
        return route;
    if (listed(projects, last))
        return last;
    if (!projects.isEmpty())
        return projects.first().id;
    return std::nullopt;
}

} // namespace

// The fetch lambdas read the selected id when a fetch starts, not when they are built here, so the
// selection must be set before refresh(). A failed start is only stored as text, for load() to
// report, while a failed desk is announced at once.
WorkbenchCatalogue::WorkbenchCatalogue(ProductImagesCalls calls, WorkbenchSettings& settings,
                                       std::optional<QString> routeProductId, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_settings(settings)
    , m_routeProductId(std::move(routeProductId))
    , m_start([this] { return fetchStart(m_calls, m_selectedProjectId, m_routeProductId); },
              [this] { startArrived(); },
              [this](std::exception_ptr failure) { m_startFailure = errorText(failure); })
    , m_desk([this] { return fetchDesk(m_calls, m_selectedProjectId.value_or(QString())); },
             [this] { deskArrived(); },
             [this](std::exception_ptr failure) { Q_EMIT notice(errorText(failure)); })
    , m_workspace([this] { return fetchWorkspace(m_calls, m_selectedProjectId.value_or(QString())); },
                  [this] { Q_EMIT changed(); })
    , m_materials([this] { return m_calls.listMaterials(m_selectedProjectId.value_or(QString())); },
                  [this] { Q_EMIT changed(); })
    , m_template(
          this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }) {}

// --- what is shown --------------------------------------------------------------------------------------

const QList<StudioProject>& WorkbenchCatalogue::projects() const {
    // A static empty list lets the method return a reference before the first start has arrived.
    static const QList<StudioProject> none;
    return m_start.value() ? m_start.value()->projects : none;
}

const QList<StudioSceneTemplate>& WorkbenchCatalogue::templates() const {
    static const QList<StudioSceneTemplate> none;
    return m_start.value() ? m_start.value()->templates : none;
}

std::optional<StudioProject> WorkbenchCatalogue::projectForId(const std::optional<QString>& productId) const {
    if (!productId)
        return std::nullopt;
    for (const auto& project : projects()) {
        if (project.id == *productId)
            return project;
    }
    return std::nullopt;
}

std::optional<StudioProject> WorkbenchCatalogue::selectedProduct() const {
    return projectForId(m_selectedProjectId);
}

bool WorkbenchCatalogue::productReady() const {
    // Switching releases the settings and showDesk() adopts them for the new product, so this is
    // false from the switch until the desk is shown, and stays false if the desk load fails. The
    // first operand rules out the case of no selection.
    return m_selectedProjectId && m_settings.owner() == m_selectedProjectId;
}

const std::optional<StudioImageProject>& WorkbenchCatalogue::imageProject() const {
    static const std::optional<StudioImageProject> none;
    // There are two levels here: the outer value says whether anything was set, the inner optional
    // whether the product has a workspace. Both absences read as none. Copy what you need before a
    // call that replaces the workspace.
    return m_workspace.value() ? *m_workspace.value() : none;
}

QList<StudioAsset> WorkbenchCatalogue::visibleResultAssets() const {
    return ProductImageRules::visibleResultAssets(imageProject());
}

QList<ProductImageRules::AssetGroup> WorkbenchCatalogue::creativeAssetGroups() const {
    return ProductImageRules::creativeAssetGroups(visibleResultAssets());
}

QString WorkbenchCatalogue::templateNameFor(const std::optional<QString>& templateId) const {
    // A missing, empty or unknown id falls back to the default scene's label, as does a known one
    // while the templates have not arrived.
    if (templateId && !templateId->isEmpty()) {
        for (const auto& sceneTemplate : templates()) {
            if (sceneTemplate.id == *templateId)
                return sceneTemplate.name;
        }
    }
    return u"默认场景"_s;
}

void WorkbenchCatalogue::setWorkspace(std::optional<StudioImageProject> workspace) {
    // Raising the ticket makes reloads still under way stale, so they cannot overwrite this newer
    // workspace.
    ++m_workspaceTicket;
    // Signals emitted by this object during set() are dropped, not queued. Otherwise the loader's
    // callback could announce a half-updated state, for instance a new workspace beside old
    // materials.
    const QSignalBlocker quiet(this);
    m_workspace.set(std::move(workspace));
}

void WorkbenchCatalogue::setMaterials(QList<StudioAsset> materials) {
    m_creativeMaterials.clear();
    m_brandLogos.clear();
    // The split has to come before the list is moved into m_materials below. Assets of other types
    // stay in that full list only.
    for (const auto& asset : std::as_const(materials)) {
        if (asset.assetType == u"creative_material"_s)
            m_creativeMaterials.append(asset);
        else if (asset.assetType == u"brand_logo"_s)
            m_brandLogos.append(asset);
    }
    const QSignalBlocker quiet(this);
    m_materials.set(std::move(materials));
}

void WorkbenchCatalogue::showWorkspaceOf(const QString& productId, StudioImageProject workspace) {
    if (m_selectedProjectId != productId)
        return;
    setWorkspace(std::move(workspace));
    // The page state connects this signal to the removal of ticks for vanished images, so it goes
    // out before changed(): widgets then redraw with the ticks already corrected.
    Q_EMIT workspaceArrived();
    Q_EMIT changed();
}

void WorkbenchCatalogue::showMaterialsOf(const QString& productId, QList<StudioAsset> materials) {
    // Besides the id, the product must be ready: during a switch the desk load brings the
    // materials itself.
    if (m_selectedProjectId != productId || !productReady())
        return;
    setMaterials(std::move(materials));
    Q_EMIT workspaceArrived();
    Q_EMIT changed();
}

// --- fetching ---------------------------------------------------------------------------------------------

QCoro::Task<std::optional<StudioImageProject>> WorkbenchCatalogue::fetchWorkspace(ProductImagesCalls calls,
                                                                                  QString productId) {
    // An empty id means no product, so no request is made. This and the two fetches below work
    // only on parameters held by value, so they can run on after the catalogue is gone.
    if (productId.isEmpty())
        co_return std::nullopt;
    try {
        auto task = calls.getImageProject(productId);
        co_return co_await std::move(task);
    } catch (...) {
        // A product without a workspace yet is answered "not found".
        if (ApiException::kindOf(std::current_exception()) != ApiException::Kind::notFound)
            throw;
    }
    co_return std::nullopt;
}

// The requests run one after the other, and a failure in either leaves no desk at all rather than
// half of one. The desk carries its product id so that deskArrived() can tell whom it belongs to.
QCoro::Task<ProductDesk> WorkbenchCatalogue::fetchDesk(ProductImagesCalls calls, QString productId) {
    ProductDesk desk{productId, std::nullopt, {}};
    auto workspaceTask = fetchWorkspace(calls, productId);
    desk.workspace = co_await std::move(workspaceTask);
    auto materialsTask = calls.listMaterials(productId);
    desk.materials = co_await std::move(materialsTask);
    co_return desk;
}

// The product to show can only be chosen once the list is known, so its desk comes last. A failure
// of any request fails the whole start; an empty product list gives a start without a desk.
QCoro::Task<WorkbenchStart> WorkbenchCatalogue::fetchStart(ProductImagesCalls calls,
                                                           std::optional<QString> selected,
                                                           std::optional<QString> route) {
    WorkbenchStart start;
    auto projectsTask = calls.listProjects();
    start.projects = co_await std::move(projectsTask);
    auto templatesTask = calls.listSceneTemplates();
    start.templates = co_await std::move(templatesTask);
    const std::optional<QString> last = calls.readPreference(ProductImageSettings::lastProductKey());
    const std::optional<QString> chosen = resolveSelected(start.projects, selected, route, last);
    if (chosen) {
        auto deskTask = fetchDesk(calls, *chosen);
        start.desk = co_await std::move(deskTask);
    }
    co_return start;
}

// --- loading and switching ----------------------------------------------------------------------------

QCoro::Task<void> WorkbenchCatalogue::load() {
    // The catalogue may be destroyed while a coroutine waits. The pointer is then null, and no
    // member may be touched after the co_await without checking it.
    const QPointer<WorkbenchCatalogue> self(this);
    m_startFailure.clear();
    auto task = m_start.refresh();
    co_await std::move(task);
    if (self && !m_startFailure.isEmpty()) {
        Q_EMIT changed();
        Q_EMIT notice(m_startFailure);
    }
}

QCoro::Task<void> WorkbenchCatalogue::retryLoad() {
    // A second retry while one is running returns at once.
    if (m_retryingStart)
        co_return;
    const QPointer<WorkbenchCatalogue> self(this);
    m_retryingStart = true;
    Q_EMIT changed();
    auto task = load();
    co_await std::move(task);
    if (!self)
        co_return;
    m_retryingStart = false;
    Q_EMIT changed();
}

void WorkbenchCatalogue::startArrived() {
    // The generation tells a new start from one already shown. If both numbers are 4, only
    // changed() goes out; going on would run showDesk() again over the settings in use.
    if (!m_start.value() || m_start.generation() == m_shownStart) {
        Q_EMIT changed();
        return;
    }
    m_shownStart = m_start.generation();
    // A desk from an earlier switch is outdated by this start. Its generation is noted after the
    // clear, so deskArrived() does not take the cleared loader for a new arrival.
    m_desk.clear();
    m_shownDesk = m_desk.generation();
    const std::optional<ProductDesk>& desk = m_start.value()->desk;
    if (desk) {
        // A reload offers the ratio in use as the fallback, whereas a product switch offers 3:4.
        showDesk(*desk, m_settings.aspectRatio());
    } else {
        // With no product to show, selection, settings, workspace and materials are emptied
        // together so that nothing of an earlier product remains.
        m_selectedProjectId.reset();
        m_settings.release();
        setWorkspace(std::nullopt);
        setMaterials({});
        m_generationMode = kAiFusion;
    }
    Q_EMIT workspaceArrived();
    Q_EMIT changed();
}

void WorkbenchCatalogue::showDesk(const ProductDesk& desk, const QString& fallbackRatio) {
    // The order matters: the product is selected first, and setMaterials() fills m_brandLogos
    // before the remembered logo is checked against them. Callers send the signals once all of it
    // is in place.
    m_selectedProjectId = desk.productId;
    setWorkspace(desk.workspace);
    setMaterials(desk.materials);
    m_settings.adopt(desk.productId, m_settings.read(desk.productId), desk.workspace, fallbackRatio,
                     projectForId(desk.productId));
    m_settings.keepBrandLogoAmong(m_brandLogos);
    m_generationMode = kAiFusion;
}

QCoro::Task<void> WorkbenchCatalogue::changeProduct(QString productId) {
    if (productId.isEmpty() || m_selectedProjectId == productId)
        co_return;
    // The old product's settings must be saved before the id changes and before loadDesk()
    // releases them.
    m_settings.persist();
    m_selectedProjectId = productId;
    auto task = loadDesk(std::move(productId));
    co_await std::move(task);
}

QCoro::Task<void> WorkbenchCatalogue::retryProductLoad() {
    // Serves a switch whose desk never arrived. changeProduct() cannot do this, since it ignores
    // the id that is already selected.
    if (!m_selectedProjectId || productReady())
        co_return;
    auto task = loadDesk(*m_selectedProjectId);
    co_await std::move(task);
}

// Until everything of the new product has arrived, nothing of the previous one stays: its materials, logos
// and ticks would otherwise go out with the next run under the new product's name.
QCoro::Task<void> WorkbenchCatalogue::loadDesk(QString productId) {
    // From here on productReady() is false, which keeps polls and late material lists out until
    // the desk is shown.
    m_settings.release();
    {
        const QSignalBlocker quiet(this);
        m_desk.clear();
        m_workspace.clear();
        m_materials.clear();
    }
    // clear() does not pass through setWorkspace(), so the ticket is raised by hand to reject the
    // old product's answers.
    ++m_workspaceTicket;
    m_creativeMaterials.clear();
    m_brandLogos.clear();
    // Shows the emptied desk before the request goes out.
    Q_EMIT changed();
    auto task = m_desk.refresh();
    co_await std::move(task);
}

void WorkbenchCatalogue::deskArrived() {
    // Accepts only a new desk for the selected product. If B was chosen and then C, a late desk
    // for B fails the id check and nothing of it is shown.
    if (m_desk.value() && m_desk.generation() != m_shownDesk &&
        m_desk.value()->productId == m_selectedProjectId) {
        m_shownDesk = m_desk.generation();
        showDesk(*m_desk.value(), u"3:4"_s);
        Q_EMIT workspaceArrived();
        Q_EMIT changed();
        m_settings.persist();
        return;
    }
    Q_EMIT changed();
}

QCoro::Task<void> WorkbenchCatalogue::refreshCurrentProject(bool silent) {
    // A product whose switch has not completed has nothing to refresh: its retry loads all of it.
    if (!productReady())
        co_return;
    const QPointer<WorkbenchCatalogue> self(this);
    const QString productId = *m_selectedProjectId;
    // Any newer answer (a reload begun later, an action's own answer) has the last word.
    const quint64 ticket = ++m_workspaceTicket;
    try {
        auto task = fetchWorkspace(m_calls, productId);
        std::optional<StudioImageProject> workspace = co_await std::move(task);
        // If this reload took ticket 7 and an action set a workspace meanwhile, the ticket is now
        // 8 and this answer is dropped, even though the product is the same.
        if (!self || m_selectedProjectId != productId || m_workspaceTicket != ticket)
            co_return;
        m_lastRefreshFailed = false;
        // Compared before the workspace is moved away. An unchanged answer still sends
        // workspaceArrived() but no changed(), so a regular poll does not redraw the page.
        const bool same = imageProject() == workspace && m_generationMode == kAiFusion;
        if (!same) {
            setWorkspace(std::move(workspace));
            m_generationMode = kAiFusion;
        }
        Q_EMIT workspaceArrived();
        if (!same)
            Q_EMIT changed();
    } catch (...) {
        if (!self)
            co_return;
        // The workspace on show stays as it is; a silent reload leaves only this flag as a trace
        // of the failure.
        m_lastRefreshFailed = true;
        if (!silent)
            Q_EMIT notice(errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<StudioImageProject>> WorkbenchCatalogue::ensureImageProject() {
    if (!m_selectedProjectId)
        co_return std::nullopt;
    const QPointer<WorkbenchCatalogue> self(this);
    const ProductImagesCalls calls = m_calls;
    const QString productId = *m_selectedProjectId;
    // Filled in before the first wait, so the request keeps the settings from the moment of the
    // call even if they change or the catalogue goes away. White-background mode sends no
    // template.
    const CreateImageProjectInput input{
        .productId = productId,
        .platform = m_settings.platform(),
        .aspectRatio = m_settings.aspectRatio(),
        .generationMode = m_generationMode,
        .outputCount = m_settings.outputCount(),
        .sceneTemplateId = m_settings.whiteBackgroundMode() ? std::nullopt : m_settings.sceneTemplateId(),
    };
    const quint64 ticket = ++m_workspaceTicket;
    auto fetch = fetchWorkspace(calls, productId);
    std::optional<StudioImageProject> workspace = co_await std::move(fetch);
    // Creates only when the service has no workspace yet, and not once the catalogue is gone.
    // Errors from either request go to the caller.
    if (!workspace && self) {
        auto create = calls.createImageProject(input);
        workspace = co_await std::move(create);
    }
    // The caller still gets the workspace it asked for; only showing it is skipped when the
    // selection has moved on or a newer request has begun.
    if (!self || m_selectedProjectId != productId || m_workspaceTicket != ticket)
        co_return workspace;
    if (workspace)
        m_generationMode = workspace->generationMode;
    setWorkspace(workspace);
    Q_EMIT workspaceArrived();
    Q_EMIT changed();
    co_return workspace;
}

// --- templates ------------------------------------------------------------------------------------------

QCoro::Task<void> WorkbenchCatalogue::selectTemplate(StudioSceneTemplate sceneTemplate) {
    auto task = switchWorkspace(std::move(sceneTemplate));
    co_await std::move(task);
}

QCoro::Task<void> WorkbenchCatalogue::selectWhiteBackgroundTemplate() {
    auto task = switchWorkspace(std::nullopt);
    co_await std::move(task);
}

// A scene template, or the white-background mode when none: the service makes the workspace first, and the
// page follows only when that worked.
QCoro::Task<void> WorkbenchCatalogue::switchWorkspace(std::optional<StudioSceneTemplate> sceneTemplate) {
    if (!m_selectedProjectId) {
        Q_EMIT notice(u"请先选择一个商品。"_s);
        co_return;
    }
    const ProductImagesCalls calls = m_calls;
    // White-background mode asks for a single image whatever the setting: with an output count of
    // 4, a template sends 4 and this mode sends 1.
    CreateImageProjectInput input{
        .productId = *m_selectedProjectId,
        .platform = m_settings.platform(),
        .aspectRatio = m_settings.aspectRatio(),
        .generationMode = m_generationMode,
        .outputCount = sceneTemplate ? m_settings.outputCount() : 1,
        .sceneTemplateId = sceneTemplate ? std::optional<QString>(sceneTemplate->id) : std::nullopt,
    };
    const QString productId = input.productId;
    // The request works on its own copies of the calls and the input. Workspace and settings
    // change only in the second function, which needs the created workspace.
    auto task = m_template.run([calls, input] { return calls.createImageProject(input); },
                               [this, productId, sceneTemplate](StudioImageProject workspace) {
                                   // Another product selected meanwhile keeps its own workspace.
                                   if (m_selectedProjectId != productId)
                                       return;
                                   setWorkspace(std::move(workspace));
                                   if (sceneTemplate)
                                       m_settings.applySceneTemplate(sceneTemplate->id);
                                   else
                                       m_settings.applyWhiteBackgroundMode();
                                   // Saved after the template or mode has been applied, so that
                                   // the new choice is what gets remembered.
                                   m_settings.persist();
                                   Q_EMIT workspaceArrived();
                                   Q_EMIT notice(sceneTemplate ? u"已选择模板："_s + sceneTemplate->name
                                                               : u"已启用白底图模式，其他出图配置已关闭。"_s);
                               });
    co_await std::move(task);
}
