/*
 * Holds the state behind the poster editor: the product and template catalogue, the chosen
 * product's shelf of images, copy plans and drafts, and the texts being edited. A catalogue load
 * picks a product, whose shelf load then fills the editor from its first draft or from a prefill.
 * Actions copy what they need before their first request, and check on return whether the same
 * product is still selected. Since the object can be destroyed during an await, coroutines that go
 * on using it afterwards watch it through a QPointer. Changes are announced by changed, messages
 * by notice.
 */
#include "features/poster_editor/application/PosterEditorPageState.h"

#include "core/logging/GuardedZone.h"
#include "core/network/ApiException.h"
#include "core/storage/SafeFileSave.h"
#include "shared/kit/ErrorText.h"
#include "shared/kit/NextChange.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

using namespace Qt::StringLiterals;
namespace Rules = PosterRules;

namespace {

// Default for m_clock, whose reading goes into the keys of the paid generation requests.
qint64 systemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Awaits a task that is already running and keeps its failure instead of throwing it, so that requests
// sent together are all waited for before the first failure is reported.
template <class T>
QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr* failure) {
    // An empty result is returned exactly when an exception was caught, so a caller that finds no
    // failure may dereference the value. The pointer must stay valid until the task ends.
    try {
        T value = co_await std::move(task);
        co_return std::optional<T>(std::move(value));
    } catch (...) {
        // Several tasks may share one failure slot; the first exception caught stays and later
        // ones are dropped.
        if (!*failure)
            *failure = std::current_exception();
    }
    co_return std::nullopt;
}

// Puts the item at the front without leaving a second entry of the same id: b put into [a, b, c]
// gives [b, a, c]. The item must not be a reference into the list itself, as removeIf() could move
// or destroy it.
template <class T>
void putFirst(QList<T>& list, const T& item) {
    list.removeIf([&item](const T& other) { return other.id == item.id; });
    list.prepend(item);
}

} // namespace

// Each function captures the shared pointer, so a copy of this struct keeps the repository alive.
// The actions rely on that when they copy m_calls into a running request.
PosterEditorCalls PosterEditorCalls::of(std::shared_ptr<StudioRepository> repository) {
    return {
        .listProjects = [repository] { return repository->listProjects(); },
        .listPosterTemplates = [repository] { return repository->listPosterTemplates(); },
        .listMaterials = [repository](QString productId) { return repository->listMaterials(productId); },
        .listContents = [repository](QString productId) { return repository->listContents(productId); },
        .listPosterDrafts =
            [repository](QString productId) { return repository->listPosterDrafts(productId); },
        .createPosterDraft =
            [repository](CreatePosterDraftInput input) {
                return repository->createPosterDraft(std::move(input));
            },
        .updatePosterDraft =
            [repository](UpdatePosterDraftInput input) {
                return repository->updatePosterDraft(std::move(input));
            },
        .generatePosterCopy =
            [repository](QString key, QString type, QString productId, QString direction) {
                return repository->generatePosterCopy(std::move(key), std::move(type), std::move(productId),
                                                      std::move(direction));
            },
        .generateAiPoster =
            [repository](QString key, QString draftId, QString assetId) {
                return repository->generateAiPoster(std::move(key), std::move(draftId), std::move(assetId));
            },
        .downloadMaterial = [repository](QString assetId) { return repository->downloadMaterial(assetId); },
    };
}

PosterEditorPageState::PosterEditorPageState(PosterEditorCalls calls, CreditAccess credit,
                                             std::optional<QString> routeProductId, QObject* parent)
    : PosterEditorPageState(std::move(calls), std::move(credit), std::move(routeProductId), Options{},
                            parent) {}

// The two loaders are given a fetch function, a change handler and a failure handler. The shelf's
// fetch reads m_shelfProductId when it is called, so that member decides which product a reload
// asks for.
PosterEditorPageState::PosterEditorPageState(PosterEditorCalls calls, CreditAccess credit,
                                             std::optional<QString> routeProductId, Options options,
                                             QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_credit(std::move(credit))
    , m_routeProductId(std::move(routeProductId))
    , m_clock(systemMicroseconds)
    , m_catalogue([this] { return fetchCatalogue(); }, [this] { onCatalogueChanged(); },
                  [this](std::exception_ptr failure) { showError(failure); })
    , m_shelf([this] { return fetchShelf(m_shelfProductId); }, [this] { onShelfChanged(); },
              [this](std::exception_ptr failure) { showError(failure); }) {
    // Without this the catalogue stays idle, which loading() reports as loading, until
    // loadInitial() starts it.
    if (options.loadOnStart)
        m_catalogue.reload();
}

PosterEditorPageState::~PosterEditorPageState() = default;

// --- derived values ---

bool PosterEditorPageState::loading() const {
    // The shelf counts only for the load that follows a new catalogue; a later switch of product
    // does not put the whole page back into loading.
    return m_catalogue.status() == LoadStatus::idle || m_catalogue.isLoading() ||
           (m_firstShelf && m_shelf.isLoading());
}

const QList<StudioProject>& PosterEditorPageState::products() const {
    // Gives the returned reference something to refer to while there is no catalogue.
    static const QList<StudioProject> none;
    return m_catalogue.value() ? m_catalogue.value()->products : none;
}

const QList<StudioPosterTemplate>& PosterEditorPageState::templates() const {
    static const QList<StudioPosterTemplate> none;
    return m_catalogue.value() ? m_catalogue.value()->templates : none;
}

QString PosterEditorPageState::productName(const QString& productId) const {
    const auto product =
        Rules::firstWhereOrNull(products(), [&](const StudioProject& p) { return p.id == productId; });
    // A product missing from the catalogue is shown by its id, so messages still name something.
    return product ? Rules::displayName(*product) : productId;
}

std::optional<StudioProject> PosterEditorPageState::selectedProject() const {
    // An empty m_selectedProductId compares unequal to any id, so having no choice simply finds
    // nothing. The template and copy plan lookups below work the same way.
    return Rules::firstWhereOrNull(products(),
                                   [this](const StudioProject& p) { return p.id == m_selectedProductId; });
}

std::optional<StudioPosterTemplate> PosterEditorPageState::selectedTemplate() const {
    return Rules::firstWhereOrNull(
        templates(), [this](const StudioPosterTemplate& t) { return t.id == m_selectedTemplateId; });
}

std::optional<StudioContent> PosterEditorPageState::selectedContent() const {
    return Rules::firstWhereOrNull(m_copyPlans,
                                   [this](const StudioContent& c) { return c.id == m_selectedCopyPlanId; });
}

QString PosterEditorPageState::posterType() const {
    return Rules::posterTypeOf(selectedTemplate());
}

QList<StudioAsset> PosterEditorPageState::generatedPosterAssets() const {
    return Rules::generatedPosters(m_productAssets);
}

std::optional<StudioAsset> PosterEditorPageState::preferredAsset() const {
    return Rules::preferredAsset(m_referenceImages);
}

std::optional<StudioAsset> PosterEditorPageState::selectedAsset() const {
    // An id that is no longer among the reference images, for example one from an old draft, does
    // not block the editor: the preferred image takes its place. The result is empty only if that
    // has no answer either.
    if (auto chosen = Rules::firstWhereOrNull(
            m_referenceImages, [this](const StudioAsset& a) { return a.id == m_selectedReferenceImageId; }))
        return chosen;
    return preferredAsset();
}

// Takes the image from selectedAsset(), so the schema records the image actually in use, which may
// be the fallback and not m_selectedReferenceImageId.
QJsonObject PosterEditorPageState::canvasSchema() const {
    const auto posterTemplate = selectedTemplate();
    const auto asset = selectedAsset();
    return Rules::canvasSchema(posterTemplate ? posterTemplate->layout : QJsonObject(), m_texts,
                               m_visualDirection, asset ? std::optional<QString>(asset->id) : std::nullopt);
}

qint64 PosterEditorPageState::remainingPoints() const {
    // With no balance callback the balance reads as 0, and the paid actions measure their cost
    // against that.
    return m_credit.remaining ? m_credit.remaining() : 0;
}

// --- controls ---

void PosterEditorPageState::setText(Field field, const QString& text) {
    QString& slot = Rules::at(m_texts, field);
    // Setting the same text again emits nothing, so an input that writes back what it was just
    // given starts no round of updates.
    if (slot == text)
        return;
    slot = text;
    Q_EMIT changed();
}

// Completes when the new product's shelf load has ended, whether it succeeded or failed. An empty
// id or the current product does nothing, so choosing the same product again keeps its edits.
QCoro::Task<void> PosterEditorPageState::switchProduct(std::optional<QString> productId) {
    if (!productId || productId == m_selectedProductId)
        co_return;
    m_selectedProductId = productId;
    m_selectedReferenceImageId.reset();
    m_currentDraft.reset();
    m_selectedGeneratedPoster.reset();
    // The previous product's images and copy must not feed a save or a design of this one while its own load
    // is on the way.
    m_productAssets.clear();
    m_referenceImages.clear();
    m_copyPlans.clear();
    m_selectedCopyPlanId.reset();
    // Lets the view drop the old product's images before the load starts. The texts are still the
    // old ones here; adoptShelf() replaces them.
    Q_EMIT changed();
    loadProjectResources(*productId);
    auto waiting = waitForSwitch();
    co_await std::move(waiting);
}

// The id is set first because prefillCopy() looks up the plan through it. The prefill replaces the
// texts as a whole, including those typed by hand.
void PosterEditorPageState::chooseCopyPlan(const QString& copyPlanId) {
    m_selectedCopyPlanId = copyPlanId;
    prefillCopy();
    Q_EMIT changed();
}

// Changes the type and leaves the texts alone, whereas applyTemplate() also refills them.
void PosterEditorPageState::choosePosterType(const StudioPosterTemplate& posterTemplate) {
    m_selectedTemplateId = posterTemplate.id;
    Q_EMIT changed();
}

void PosterEditorPageState::chooseReferenceImage(const StudioAsset& asset) {
    m_selectedReferenceImageId = asset.id;
    Q_EMIT changed();
}

void PosterEditorPageState::chooseGeneratedPoster(const StudioAsset& asset) {
    m_selectedGeneratedPoster = asset;
    Q_EMIT changed();
}

void PosterEditorPageState::chooseVisualDirection(const QString& key) {
    // A key the rules do not know is ignored, so m_visualDirection keeps its last accepted value.
    if (!Rules::isVisualDirection(key) || key == m_visualDirection)
        return;
    m_visualDirection = key;
    Q_EMIT changed();
}

// Emits nothing itself: the loading handlers that lead here emit changed once they have finished.
void PosterEditorPageState::applyTemplate(const StudioPosterTemplate& posterTemplate) {
    m_selectedTemplateId = posterTemplate.id;
    prefillCopy();
}

// Derives the texts from the selected product, copy plan and poster type, so those must be set
// before the call. Callers emit changed.
void PosterEditorPageState::prefillCopy(bool resetVisualDirection) {
    const Rules::Prefill prefill = Rules::prefillCopy(selectedProject(), selectedContent(), posterType());
    m_texts = prefill.texts;
    if (prefill.visualDirection)
        m_visualDirection = *prefill.visualDirection;
    // Comes last so that the reset wins: a direction suggested by the prefill is overwritten with
    // the random one when resetVisualDirection is true.
    if (resetVisualDirection)
        m_visualDirection = Rules::kRandomDirection;
}

void PosterEditorPageState::applySchema(const QJsonObject& schema) {
    // The schema is read completely before a member is assigned, so one that cannot be read leaves
    // the texts, direction and image id as they were.
    const Rules::SchemaContent content = Rules::readCanvasSchema(schema);
    m_texts = content.texts;
    m_visualDirection = content.visualDirection;
    m_selectedReferenceImageId = content.assetId;
}

// --- loading ---

QCoro::Task<void> PosterEditorPageState::loadInitial() {
    const QPointer<PosterEditorPageState> self(this);
    m_catalogue.reload();
    // changed fires for many reasons, so the condition is tested again after each one. self is
    // tested first, because loading() must not run on a destroyed object.
    while (self && loading())
        co_await nextChange(this, &PosterEditorPageState::changed);
}

QCoro::Task<PosterCatalogue> PosterEditorPageState::fetchCatalogue() {
    // Separate slots, because the two failures are treated differently: one for the products ends
    // the load, one for the templates travels inside the result.
    std::exception_ptr productsFailure;
    std::exception_ptr templatesFailure;
    // Both requests go out together; a failed template list keeps the products, so the page can say that
    // the poster types are what is missing.
    auto productsTask = settle(m_calls.listProjects(), &productsFailure);
    auto templatesTask = settle(m_calls.listPosterTemplates(), &templatesFailure);
    auto products = co_await std::move(productsTask);
    auto templates = co_await std::move(templatesTask);
    // Thrown after both awaits, so neither request is left writing to a slot of this function.
    // Past this point products is known to hold a value.
    if (productsFailure)
        std::rethrow_exception(productsFailure);
    co_return PosterCatalogue{std::move(*products),
                              templates ? std::move(*templates) : QList<StudioPosterTemplate>{},
                              templatesFailure};
}

QCoro::Task<PosterProductShelf> PosterEditorPageState::fetchShelf(QString productId) {
    // The three lists share one slot: a shelf is complete or it fails with the first exception
    // caught.
    std::exception_ptr failure;
    auto materialsTask = settle(m_calls.listMaterials(productId), &failure);
    auto contentsTask = settle(m_calls.listContents(productId), &failure);
    auto draftsTask = settle(m_calls.listPosterDrafts(productId), &failure);
    auto materials = co_await std::move(materialsTask);
    auto contents = co_await std::move(contentsTask);
    auto drafts = co_await std::move(draftsTask);
    if (failure)
        std::rethrow_exception(failure);
    // The product id travels with the lists, so onShelfChanged() can tell whose answer it has
    // received.
    co_return PosterProductShelf{std::move(productId), std::move(*materials), std::move(*contents),
                                 std::move(*drafts)};
}

void PosterEditorPageState::onCatalogueChanged() {
    // Each loaded generation is adopted once. Further change calls for the same one fall through
    // to the emit and leave the user's choice of product and template alone.
    if (m_catalogue.isReady() && m_catalogue.generation() != m_adoptedCatalogue) {
        m_adoptedCatalogue = m_catalogue.generation();
        const PosterCatalogue& catalogue = *m_catalogue.value();
        const auto routed = Rules::firstWhereOrNull(catalogue.products, [this](const StudioProject& p) {
            return m_routeProductId && p.id == *m_routeProductId;
        });
        // The product named by the route wins if it is listed, otherwise the first one: route p7
        // gives p7 from [p1, p7], p1 from [p1, p2], and nothing from an empty list.
        m_selectedProductId = routed                         ? std::optional(routed->id)
                              : catalogue.products.isEmpty() ? std::nullopt
                                                             : std::optional(catalogue.products.first().id);
        m_selectedTemplateId =
            catalogue.templates.isEmpty() ? std::nullopt : std::optional(catalogue.templates.first().id);
        // Without templates no shelf is requested; the failure is shown and changed is emitted
        // below, which ends the loading state.
        if (catalogue.templatesFailure)
            showError(catalogue.templatesFailure);
        else if (!m_selectedProductId) {
            if (!catalogue.templates.isEmpty())
                applyTemplate(catalogue.templates.first());
        } else {
            // The spinner stays until the chosen product's shelf is there too.
            loadProjectResources(*m_selectedProductId, true);
            // Skips the emit below; onShelfChanged() emits changed once the shelf reports.
            return;
        }
    }
    Q_EMIT changed();
}

// Both members are set before reload(), since the fetch reads m_shelfProductId and loading() reads
// m_firstShelf. initialize marks the load that follows a new catalogue.
void PosterEditorPageState::loadProjectResources(const QString& productId, bool initialize) {
    m_firstShelf = initialize;
    m_shelfProductId = productId;
    m_shelf.reload();
}

void PosterEditorPageState::onShelfChanged() {
    // As with the catalogue, a generation is adopted once, so a repeated change call does not
    // overwrite texts edited since.
    if (m_shelf.isReady() && m_shelf.generation() != m_adoptedShelf) {
        m_adoptedShelf = m_shelf.generation();
        // An answer for a product the user has left decides nothing; its own load will.
        if (stillSelected(m_shelf.value()->productId)) {
            // adoptShelf() may throw partway. What it had assigned by then stays, the failure
            // becomes a message, and changed is still emitted below.
            try {
                adoptShelf(*m_shelf.value());
            } catch (...) {
                showError(std::current_exception());
            }
        }
    }
    // Cleared after a failure as well, so the page leaves its loading state even without a shelf.
    if (!m_shelf.isLoading())
        m_firstShelf = false;
    Q_EMIT changed();
}

// Waits until no shelf load is running and gives false if the object was destroyed meanwhile; a
// caller must then not touch its members. With no load running it completes without waiting.
QCoro::Task<bool> PosterEditorPageState::waitForSwitch() {
    const QPointer<PosterEditorPageState> self(this);
    while (self && self->m_shelf.isLoading())
        co_await nextChange(this, &PosterEditorPageState::changed);
    co_return !self.isNull();
}

// The order matters: the reference images and generated posters are derived from m_productAssets,
// and the copy plans must be in place before a plan is chosen or texts are prefilled. The caller
// makes sure that the shelf belongs to the selected product.
void PosterEditorPageState::adoptShelf(const PosterProductShelf& shelf) {
    m_productAssets = shelf.assets;
    m_referenceImages = Rules::referenceImages(m_productAssets);
    m_copyPlans = shelf.copyPlans;
    m_currentDraft = shelf.drafts.isEmpty() ? std::nullopt : std::optional(shelf.drafts.first());

    const QList<StudioAsset> posters = generatedPosterAssets();
    const auto preview =
        m_currentDraft && m_currentDraft->previewAssetId
            ? Rules::firstWhereOrNull(m_productAssets, [id = *m_currentDraft->previewAssetId](
                                                           const StudioAsset& a) { return a.id == id; })
            : std::nullopt;
    // The poster shown is the draft's preview if that asset is on the shelf, otherwise the first
    // generated poster, otherwise none.
    m_selectedGeneratedPoster = preview             ? preview
                                : posters.isEmpty() ? std::nullopt
                                                    : std::optional(posters.first());

    const auto hasCopyPlan = [this](const std::optional<QString>& id) {
        return id &&
               Rules::firstWhereOrNull(m_copyPlans, [&](const StudioContent& c) { return c.id == *id; });
    };
    const std::optional<QString> firstPlan =
        m_copyPlans.isEmpty() ? std::nullopt : std::optional(m_copyPlans.first().id);
    if (!m_currentDraft) {
        m_selectedCopyPlanId = firstPlan;
        if (const auto posterTemplate = selectedTemplate())
            applyTemplate(*posterTemplate);
        // Needed in addition to applyTemplate(), which is skipped when no template is selected and
        // does not reset the visual direction.
        prefillCopy(true);
    } else {
        const StudioPosterDraft draft = *m_currentDraft;
        // A draft whose template is no longer listed keeps the template selected so far, so the
        // selection does not point at a missing one.
        if (draft.templateId && Rules::firstWhereOrNull(templates(), [&](const StudioPosterTemplate& t) {
                return t.id == *draft.templateId;
            }))
            m_selectedTemplateId = draft.templateId;
        // A plan that is gone falls back to the first: source c9 with plans [c1, c2] selects c1.
        // The texts still come from the draft's own canvas below.
        m_selectedCopyPlanId = hasCopyPlan(draft.sourceContentId) ? draft.sourceContentId : firstPlan;
        // A canvas of the wrong shape ends the load here, reported like any failed load.
        applySchema(draft.canvasSchema);
    }
    // Fills the gap when neither an earlier choice nor the draft's canvas named an image.
    if (!m_selectedReferenceImageId) {
        const auto preferred = preferredAsset();
        m_selectedReferenceImageId = preferred ? std::optional(preferred->id) : std::nullopt;
    }
}

// --- actions ---

QCoro::Task<void> PosterEditorPageState::generatePosterCopy() {
    if (!m_selectedProductId || !selectedTemplate() || m_copy.isBusy())
        co_return;
    // A balance equal to the cost is enough; one point less stops here, before a request is sent.
    if (remainingPoints() < Rules::kPosterCopyCost) {
        showMessage(u"服务额度不足，生成海报文案需要 3 点。"_s);
        co_return;
    }
    // Copied now, so that switching product or direction during the request changes neither what
    // is asked for nor whom the answer is credited to. The job itself then needs no access to this
    // object.
    const QString productId = *m_selectedProductId;
    const QString key = Rules::posterCopyKey(productId, m_clock());
    const QString type = posterType();
    const QString direction = m_visualDirection;
    const PosterEditorCalls calls = m_calls;
    const CreditAccess credit = m_credit;
    auto running = m_copy.run(
        [calls, credit, key, type, productId, direction]() -> QCoro::Task<StudioContent> {
            auto request = calls.generatePosterCopy(key, type, productId, direction);
            StudioContent plan = co_await std::move(request);
            // Paid for whether or not the page is still there. A balance that cannot be reloaded now is only
            // stale; the paid result is there and must not read as failed.
            if (credit.refresh) {
                try {
                    auto refresh = credit.refresh();
                    co_await std::move(refresh);
                } catch (...) {
                    GuardedZone::handle(std::current_exception());
                }
            }
            co_return plan;
        },
        [this, productId](StudioContent plan) {
            const bool here = stillSelected(productId);
            if (here) {
                // List and id are updated before prefillCopy(), which finds the new plan through
                // them. For a product no longer selected these members belong to another one and
                // stay untouched.
                putFirst(m_copyPlans, plan);
                m_selectedCopyPlanId = plan.id;
                prefillCopy();
                Q_EMIT changed();
            }
            // Made for a product the user has left: it is kept among that product's copy plans, and said so.
            showMessage(here ? u"算法生成海报文案已填入右侧内容。"_s
                             : u"算法生成海报文案已保存到「%1」。"_s.arg(productName(productId)));
        },
        [this](std::exception_ptr failure) { showError(failure); });
    co_await std::move(running);
}

// Returns the saved draft, or nothing if no product or template is selected, the request fails or
// the object is destroyed while waiting. notify governs the success and missing selection
// messages; a failed request is reported either way.
QCoro::Task<std::optional<StudioPosterDraft>> PosterEditorPageState::saveDraft(bool notify) {
    // One save at a time: a second one started while the first creates the draft would create another. A
    // product still loading waits too, or its draft would carry the texts of the product before it.
    while (m_save.isBusy() || switching()) {
        const QPointer<PosterEditorPageState> waiting(this);
        co_await nextChange(this, &PosterEditorPageState::changed);
        if (!waiting)
            co_return std::nullopt;
    }
    // Read after the wait, so the draft takes the product, texts and image as they are now. From
    // here on the copies are used, and a later switch cannot mix two products.
    const auto product = selectedProject();
    const auto posterTemplate = selectedTemplate();
    if (!product || !posterTemplate) {
        if (notify)
            showMessage(u"请先选择商品和海报类型。"_s);
        co_return std::nullopt;
    }
    const QString productId = product->id;
    const QString productLabel = Rules::displayName(*product);
    const QString templateId = posterTemplate->id;
    const QString name = Rules::draftName(*product, *posterTemplate);
    const QJsonObject schema = canvasSchema();
    const std::optional<QString> planId = m_selectedCopyPlanId;
    // An empty id leads to a create request, a present one to an update of that draft.
    const std::optional<QString> draftId =
        m_currentDraft ? std::optional<QString>(m_currentDraft->id) : std::nullopt;
    const PosterEditorCalls calls = m_calls;
    // The success handler writes here by reference, which works because this coroutine stays
    // suspended, with its locals alive, until the run has ended.
    std::optional<StudioPosterDraft> saved;
    auto running = m_save.run(
        [calls, productId, templateId, name, schema, planId, draftId]() -> QCoro::Task<StudioPosterDraft> {
            if (!draftId) {
                CreatePosterDraftInput input{productId, templateId, name, schema, planId};
                auto request = calls.createPosterDraft(std::move(input));
                StudioPosterDraft draft = co_await std::move(request);
                co_return draft;
            }
            UpdatePosterDraftInput input{*draftId, templateId, name, schema, planId};
            auto request = calls.updatePosterDraft(std::move(input));
            StudioPosterDraft draft = co_await std::move(request);
            co_return draft;
        },
        [this, &saved, productId, productLabel, notify](StudioPosterDraft draft) {
            // Recorded before the product check, so the caller receives the draft even if the user
            // has moved on.
            saved = draft;
            // Saved for a product that is no longer shown: its draft is listed again when it is chosen, and
            // the message says whose draft it was.
            if (!stillSelected(productId)) {
                if (notify)
                    showMessage(u"海报草稿已保存到「%1」。"_s.arg(productLabel));
                return;
            }
            // From now on the editor has a draft id, so the next save updates this draft and does
            // not create a second one.
            m_currentDraft = std::move(draft);
            if (notify)
                showMessage(u"海报草稿已保存。"_s);
        },
        [this](std::exception_ptr failure) { showError(failure); });
    co_await std::move(running);
    co_return std::as_const(saved);
}

QCoro::Task<void> PosterEditorPageState::generateAiDesign() {
    if (generating())
        co_return;
    // The product being switched to decides the images and texts: its load finishes first.
    auto waiting = waitForSwitch();
    // Tested again because another design may have started during the wait.
    if (!co_await std::move(waiting) || generating())
        co_return;
    if (remainingPoints() < Rules::kAiPosterCost) {
        showMessage(u"服务额度不足，生成一张海报需要 9 点。"_s);
        co_return;
    }
    const auto asset = selectedAsset();
    if (!selectedTemplate() || !asset) {
        showMessage(u"请选择海报类型和一张商品图后再生成。"_s);
        co_return;
    }
    const QPointer<PosterEditorPageState> self(this);
    const std::optional<QString> productId = m_selectedProductId;
    // Set before the first request and cleared at the end on success and failure alike; the early
    // returns in between are taken when the object is gone and there is nothing left to clear.
    m_designing = true;
    Q_EMIT changed();
    try {
        // The design request refers to a draft by id, so the current state is saved first, without
        // a success message.
        auto save = saveDraft(false);
        const std::optional<StudioPosterDraft> draft = co_await std::move(save);
        if (!self)
            co_return;
        // An empty draft needs no message here, because saveDraft() has already reported a failed
        // request.
        if (draft) {
            auto request =
                m_calls.generateAiPoster(Rules::aiPosterKey(draft->id, m_clock()), draft->id, asset->id);
            const StudioPosterGeneration result = co_await std::move(request);
            if (!self)
                co_return;
            // An answer without its poster is no design: shown as done it would claim points never charged.
            if (result.asset.id.isEmpty())
                throw ApiException(u"服务返回的数据有误，请稍后重试。"_s);
            // For a product the user has left, the lists and the draft on show are not touched;
            // the balance is still refreshed and the message still appears.
            if (productId && stillSelected(*productId)) {
                m_currentDraft = result.poster;
                m_selectedGeneratedPoster = result.asset;
                putFirst(m_productAssets, result.asset);
                // The reference images are derived from the assets, so they are worked out again
                // after the new poster joins the list.
                m_referenceImages = Rules::referenceImages(m_productAssets);
                Q_EMIT changed();
            }
            // A balance that cannot be reloaded now is only stale; the paid result is there and must not read
            // as failed.
            if (m_credit.refresh) {
                try {
                    auto refresh = m_credit.refresh();
                    co_await std::move(refresh);
                } catch (...) {
                    GuardedZone::handle(std::current_exception());
                }
            }
            // The refresh was another await, so the object may have gone since the last check. A
            // deduplicated answer gets a text that claims no points were used.
            if (self)
                showMessage(result.deduplicated ? u"已展示此前生成的算法海报。"_s
                                                : u"算法生成海报已完成，已消耗 9 点服务额度。"_s);
        }
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
    if (self) {
        m_designing = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> PosterEditorPageState::downloadAiPoster() {
    if (!m_selectedGeneratedPoster) {
        showMessage(u"请先完成一次算法生成海报任务。"_s);
        co_return;
    }
    if (generating() || !m_saveFileChooser)
        co_return;
    const QPointer<PosterEditorPageState> self(this);
    // A copy, so that choosing another poster while a dialog is open does not change which one is
    // downloaded.
    const StudioAsset asset = *m_selectedGeneratedPoster;
    const QString extension = Rules::fileExtension(asset.fileName);
    auto choose =
        m_saveFileChooser(u"保存算法生成海报"_s, Rules::suggestedFileName(selectedProject(), extension),
                          Rules::kSaveExtensions);
    const std::optional<QString> chosen = co_await std::move(choose);
    // A cancelled dialog and a blank name both end quietly. A design may have started while the
    // dialog was open, hence the second look at generating().
    if (!self || !chosen || chosen->trimmed().isEmpty() || generating())
        co_return;
    QString path = *chosen;
    // With extension png, "poster" becomes "poster.png", "poster.PNG" stays as typed, and
    // "poster.jpg" becomes "poster.jpg.png".
    if (!path.toLower().endsWith(u'.' + extension))
        path += u'.' + extension;
    // The save dialog asked about the name as typed; the name with its extension added is asked about here,
    // the same way. Declining changes nothing and says nothing.
    if (path != *chosen && QFileInfo::exists(path)) {
        // With nobody to ask, the existing file is kept and the download is dropped.
        if (!m_confirmReplace)
            co_return;
        auto confirming = m_confirmReplace(path);
        const bool replace = co_await std::move(confirming);
        if (!self || !replace || generating())
            co_return;
    }
    const PosterEditorCalls calls = m_calls;
    auto running = m_download.run(
        [calls, assetId = asset.id, path]() -> QCoro::Task<void> {
            auto download = calls.downloadMaterial(assetId);
            const QByteArray bytes = co_await std::move(download);
            // Written beside the target first and renamed over it: a failed write never leaves half a file,
            // and the file the user agreed to replace is replaced.
            QFuture<SafeFileSave::Result> store =
                QtConcurrent::run(SafeFileSave::storeReplacing, path, bytes);
            // The write runs on a pool thread, so a slow disk does not block the interface while
            // this coroutine waits.
            const SafeFileSave::Result stored = co_await std::move(store);
            // storeReplacing() reports failure through its result. Turning it into an ApiException
            // lets showError() show its own text and not the general one.
            if (!stored.error.isEmpty())
                throw ApiException(stored.error);
        },
        [this] { showMessage(u"算法生成海报已保存。"_s); },
        [this](std::exception_ptr failure) { showError(failure); });
    co_await std::move(running);
}

// Rethrows to find the type: an ApiException carries a text meant for the user, anything else gets
// a general message. The pointer must not be null, as rethrowing a null one is undefined.
void PosterEditorPageState::showError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException&) {
        showMessage(errorText(error));
    } catch (...) {
        showMessage(u"操作失败，请稍后重试。"_s);
    }
}

void PosterEditorPageState::showMessage(const QString& text) {
    Q_EMIT notice(text);
}
