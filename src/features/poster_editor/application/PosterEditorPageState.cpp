#include "features/poster_editor/application/PosterEditorPageState.h"

#include "core/logging/GuardedZone.h"
#include "core/network/ApiException.h"
#include "core/storage/SafeFileSave.h"
#include "shared/kit/ErrorText.h"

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

qint64 systemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Awaits a task that is already running and keeps its failure instead of throwing it, so that requests
// sent together are all waited for before the first failure is reported.
template <class T>
QCoro::Task<std::optional<T>> settle(QCoro::Task<T> task, std::exception_ptr* failure) {
    try {
        T value = co_await std::move(task);
        co_return std::optional<T>(std::move(value));
    } catch (...) {
        if (!*failure)
            *failure = std::current_exception();
    }
    co_return std::nullopt;
}

template <class T>
void putFirst(QList<T>& list, const T& item) {
    list.removeIf([&item](const T& other) { return other.id == item.id; });
    list.prepend(item);
}

} // namespace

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

PosterEditorPageState::PosterEditorPageState(PosterEditorCalls calls, CreditAccess credit,
                                             std::optional<QString> routeProductId, Options options,
                                             QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_credit(std::move(credit))
    , m_routeProductId(std::move(routeProductId))
    , m_clock(systemMicroseconds) {
    if (options.loadOnStart)
        GuardedZone::runDetached(loadInitial());
}

PosterEditorPageState::~PosterEditorPageState() = default;

// --- derived values ---

std::optional<StudioProject> PosterEditorPageState::selectedProject() const {
    return Rules::firstWhereOrNull(m_products,
                                   [this](const StudioProject& p) { return p.id == m_selectedProductId; });
}

std::optional<StudioPosterTemplate> PosterEditorPageState::selectedTemplate() const {
    return Rules::firstWhereOrNull(
        m_templates, [this](const StudioPosterTemplate& t) { return t.id == m_selectedTemplateId; });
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
    if (auto chosen = Rules::firstWhereOrNull(
            m_referenceImages, [this](const StudioAsset& a) { return a.id == m_selectedReferenceImageId; }))
        return chosen;
    return preferredAsset();
}

QJsonObject PosterEditorPageState::canvasSchema() const {
    const auto posterTemplate = selectedTemplate();
    const auto asset = selectedAsset();
    return Rules::canvasSchema(posterTemplate ? posterTemplate->layout : QJsonObject(), m_texts,
                               m_visualDirection, asset ? std::optional<QString>(asset->id) : std::nullopt);
}

qint64 PosterEditorPageState::remainingPoints() const {
    return m_credit.remaining ? m_credit.remaining() : 0;
}

// --- controls ---

void PosterEditorPageState::setText(Field field, const QString& text) {
    QString& slot = Rules::at(m_texts, field);
    if (slot == text)
        return;
    slot = text;
    Q_EMIT changed();
}

QCoro::Task<void> PosterEditorPageState::switchProduct(std::optional<QString> productId) {
    if (!productId || productId == m_selectedProductId)
        co_return;
    const QPointer<PosterEditorPageState> self(this);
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
    Q_EMIT changed();
    try {
        auto load = loadProjectResources(*productId);
        co_await std::move(load);
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
}

void PosterEditorPageState::chooseCopyPlan(const QString& copyPlanId) {
    m_selectedCopyPlanId = copyPlanId;
    prefillCopy();
    Q_EMIT changed();
}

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
    if (!Rules::isVisualDirection(key) || key == m_visualDirection)
        return;
    m_visualDirection = key;
    Q_EMIT changed();
}

void PosterEditorPageState::applyTemplate(const StudioPosterTemplate& posterTemplate) {
    m_selectedTemplateId = posterTemplate.id;
    prefillCopy();
}

void PosterEditorPageState::prefillCopy(bool resetVisualDirection) {
    const Rules::Prefill prefill = Rules::prefillCopy(selectedProject(), selectedContent(), posterType());
    m_texts = prefill.texts;
    if (prefill.visualDirection)
        m_visualDirection = *prefill.visualDirection;
    if (resetVisualDirection)
        m_visualDirection = Rules::kRandomDirection;
}

void PosterEditorPageState::applySchema(const QJsonObject& schema) {
    const Rules::SchemaContent content = Rules::readCanvasSchema(schema);
    m_texts = content.texts;
    m_visualDirection = content.visualDirection;
    m_selectedReferenceImageId = content.assetId;
}

// --- loading ---

QCoro::Task<void> PosterEditorPageState::loadInitial() {
    const QPointer<PosterEditorPageState> self(this);
    m_loading = true;
    Q_EMIT changed();
    try {
        std::exception_ptr failure;
        // Both requests go out together; what arrived is kept even when the other failed, so a failed
        // template list still shows its own empty state beside the products.
        auto productsTask = settle(m_calls.listProjects(), &failure);
        auto templatesTask = settle(m_calls.listPosterTemplates(), &failure);
        const auto products = co_await std::move(productsTask);
        const auto templates = co_await std::move(templatesTask);
        if (!self)
            co_return;
        if (products)
            m_products = *products;
        if (templates)
            m_templates = *templates;
        const auto routed = Rules::firstWhereOrNull(m_products, [this](const StudioProject& p) {
            return m_routeProductId && p.id == *m_routeProductId;
        });
        m_selectedProductId = routed                 ? std::optional(routed->id)
                              : m_products.isEmpty() ? std::nullopt
                                                     : std::optional(m_products.first().id);
        m_selectedTemplateId = m_templates.isEmpty() ? std::nullopt : std::optional(m_templates.first().id);
        if (failure)
            std::rethrow_exception(failure);
        if (!m_selectedProductId) {
            if (!m_templates.isEmpty())
                applyTemplate(m_templates.first());
        } else {
            auto load = loadProjectResources(*m_selectedProductId, true);
            co_await std::move(load);
        }
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
    if (self) {
        m_loading = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> PosterEditorPageState::loadProjectResources(QString productId, bool initialize) {
    const QPointer<PosterEditorPageState> self(this);
    const quint64 ticket = ++m_resourceTicket;
    std::exception_ptr failure;
    auto materialsTask = settle(m_calls.listMaterials(productId), &failure);
    auto contentsTask = settle(m_calls.listContents(productId), &failure);
    auto draftsTask = settle(m_calls.listPosterDrafts(productId), &failure);
    const auto materials = co_await std::move(materialsTask);
    const auto contents = co_await std::move(contentsTask);
    const auto drafts = co_await std::move(draftsTask);
    // A newer product choice has taken over: its own load decides what shows.
    if (!self || ticket != m_resourceTicket || !stillSelected(productId))
        co_return;
    if (failure)
        std::rethrow_exception(failure);

    m_productAssets = *materials;
    m_referenceImages = Rules::referenceImages(m_productAssets);
    m_copyPlans = *contents;
    m_currentDraft = drafts->isEmpty() ? std::nullopt : std::optional(drafts->first());

    const QList<StudioAsset> posters = generatedPosterAssets();
    const auto preview =
        m_currentDraft && m_currentDraft->previewAssetId
            ? Rules::firstWhereOrNull(m_productAssets, [id = *m_currentDraft->previewAssetId](
                                                           const StudioAsset& a) { return a.id == id; })
            : std::nullopt;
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
        prefillCopy(true);
    } else {
        const StudioPosterDraft draft = *m_currentDraft;
        if (draft.templateId && Rules::firstWhereOrNull(m_templates, [&](const StudioPosterTemplate& t) {
                return t.id == *draft.templateId;
            }))
            m_selectedTemplateId = draft.templateId;
        m_selectedCopyPlanId = hasCopyPlan(draft.sourceContentId) ? draft.sourceContentId : firstPlan;
        applySchema(draft.canvasSchema);
    }
    if (!m_selectedReferenceImageId) {
        const auto preferred = preferredAsset();
        m_selectedReferenceImageId = preferred ? std::optional(preferred->id) : std::nullopt;
    }
    if (!initialize)
        Q_EMIT changed();
}

// --- actions ---

QCoro::Task<void> PosterEditorPageState::generatePosterCopy() {
    if (!m_selectedProductId || !selectedTemplate() || m_generatingCopy)
        co_return;
    if (remainingPoints() < Rules::kPosterCopyCost) {
        showMessage(u"服务额度不足，生成海报文案需要 3 点。"_s);
        co_return;
    }
    const QPointer<PosterEditorPageState> self(this);
    const QString productId = *m_selectedProductId;
    m_generatingCopy = true;
    Q_EMIT changed();
    try {
        auto request = m_calls.generatePosterCopy(Rules::posterCopyKey(productId, m_clock()), posterType(),
                                                  productId, m_visualDirection);
        const StudioContent plan = co_await std::move(request);
        if (!self)
            co_return;
        const bool here = stillSelected(productId);
        if (here) {
            putFirst(m_copyPlans, plan);
            m_selectedCopyPlanId = plan.id;
            prefillCopy();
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
        if (self && here)
            showMessage(u"算法生成海报文案已填入右侧内容。"_s);
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
    if (self) {
        m_generatingCopy = false;
        Q_EMIT changed();
    }
}

QCoro::Task<std::optional<StudioPosterDraft>> PosterEditorPageState::saveDraft(bool notify) {
    // One save at a time: a second one started while the first creates the draft would create another.
    while (m_saving) {
        const QPointer<PosterEditorPageState> waiting(this);
        co_await qCoro(this, &PosterEditorPageState::changed);
        if (!waiting)
            co_return std::nullopt;
    }
    const auto product = selectedProject();
    const auto posterTemplate = selectedTemplate();
    if (!product || !posterTemplate) {
        if (notify)
            showMessage(u"请先选择商品和海报类型。"_s);
        co_return std::nullopt;
    }
    const QPointer<PosterEditorPageState> self(this);
    const QString productId = product->id;
    m_saving = true;
    Q_EMIT changed();
    std::optional<StudioPosterDraft> saved;
    try {
        const QString name = Rules::draftName(*product, *posterTemplate);
        if (!m_currentDraft) {
            CreatePosterDraftInput input{productId, posterTemplate->id, name, canvasSchema(),
                                         m_selectedCopyPlanId};
            auto request = m_calls.createPosterDraft(std::move(input));
            saved = co_await std::move(request);
        } else {
            UpdatePosterDraftInput input{m_currentDraft->id, posterTemplate->id, name, canvasSchema(),
                                         m_selectedCopyPlanId};
            auto request = m_calls.updatePosterDraft(std::move(input));
            saved = co_await std::move(request);
        }
        if (!self)
            co_return std::nullopt;
        // Saved for a product that is no longer shown: its draft is listed again when it is chosen.
        if (!stillSelected(productId))
            saved.reset();
        else {
            m_currentDraft = saved;
            if (notify)
                showMessage(u"海报草稿已保存。"_s);
        }
    } catch (...) {
        if (!self)
            co_return std::nullopt;
        showError(std::current_exception());
        saved.reset();
    }
    m_saving = false;
    Q_EMIT changed();
    co_return std::as_const(saved);
}

QCoro::Task<void> PosterEditorPageState::generateAiDesign() {
    if (m_generating)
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
    m_generating = true;
    Q_EMIT changed();
    try {
        auto save = saveDraft(false);
        const std::optional<StudioPosterDraft> draft = co_await std::move(save);
        if (!self)
            co_return;
        if (draft) {
            auto request =
                m_calls.generateAiPoster(Rules::aiPosterKey(draft->id, m_clock()), draft->id, asset->id);
            const StudioPosterGeneration result = co_await std::move(request);
            if (!self)
                co_return;
            // An answer without its poster is no design: shown as done it would claim points never charged.
            if (result.asset.id.isEmpty())
                throw ApiException(u"服务返回的数据有误，请稍后重试。"_s);
            if (productId && stillSelected(*productId)) {
                m_currentDraft = result.poster;
                m_selectedGeneratedPoster = result.asset;
                putFirst(m_productAssets, result.asset);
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
            if (self)
                showMessage(result.deduplicated ? u"已展示此前生成的算法海报。"_s
                                                : u"算法生成海报已完成，已消耗 9 点服务额度。"_s);
        }
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
    if (self) {
        m_generating = false;
        Q_EMIT changed();
    }
}

QCoro::Task<void> PosterEditorPageState::downloadAiPoster() {
    if (!m_selectedGeneratedPoster) {
        showMessage(u"请先完成一次算法生成海报任务。"_s);
        co_return;
    }
    if (m_generating || !m_saveFileChooser)
        co_return;
    const QPointer<PosterEditorPageState> self(this);
    const StudioAsset asset = *m_selectedGeneratedPoster;
    bool marked = false;
    try {
        const QString extension = Rules::fileExtension(asset.fileName);
        auto choose =
            m_saveFileChooser(u"保存算法生成海报"_s, Rules::suggestedFileName(selectedProject(), extension),
                              Rules::kSaveExtensions);
        const std::optional<QString> chosen = co_await std::move(choose);
        if (!self || !chosen || chosen->trimmed().isEmpty() || m_generating)
            co_return;
        m_generating = m_downloading = marked = true;
        Q_EMIT changed();

        auto download = m_calls.downloadMaterial(asset.id);
        const QByteArray bytes = co_await std::move(download);
        QString path = *chosen;
        if (!path.toLower().endsWith(u'.' + extension))
            path += u'.' + extension;
        const QFileInfo target(path);
        // Written beside the target first and never over an existing file: one that is there already keeps
        // its bytes and the poster takes the next free name.
        QFuture<SafeFileSave::Result> store = QtConcurrent::run(
            SafeFileSave::storeWithoutReplacing, target.absolutePath(), target.fileName(), bytes);
        const SafeFileSave::Result stored = co_await std::move(store);
        if (!stored.error.isEmpty())
            throw ApiException(stored.error);
        if (self) {
            const QFileInfo written(stored.path);
            showMessage(written == target
                            ? u"算法生成海报已保存。"_s
                            : u"算法生成海报已保存为“%1”，同名文件未被替换。"_s.arg(written.fileName()));
        }
    } catch (...) {
        if (self)
            showError(std::current_exception());
    }
    if (self && marked) {
        m_generating = m_downloading = false;
        Q_EMIT changed();
    }
}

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
