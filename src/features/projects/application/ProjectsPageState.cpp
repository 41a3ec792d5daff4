#include "features/projects/application/ProjectsPageState.h"

#include "core/logging/GuardedZone.h"
#include "core/security/PublicTextSanitizer.h"
#include "features/projects/application/ProjectsPageBackend.h"
#include "features/projects/domain/ProductCatalogueRules.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return PublicTextSanitizer::sanitizeObject(e);
    } catch (...) {
        return u"未知错误"_s;
    }
}

qint64 systemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

ProjectsPageState::ProjectsPageState(std::shared_ptr<ProjectsPageBackend> backend, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_clock(systemMicroseconds) {
    for (const auto& field : productExtraFields()) {
        m_extraInfo.insert(field.key, {});
        m_extraInputs.insert(field.key, {});
    }
}

ProjectsPageState::~ProjectsPageState() = default;

void ProjectsPageState::setClock(std::function<qint64()> microsecondsSinceEpoch) {
    m_clock = std::move(microsecondsSinceEpoch);
}

QString ProjectsPageState::categoryText() const {
    return ::categoryText(m_primaryCategory, m_secondaryCategory);
}

void ProjectsPageState::setText(Field field, const QString& text) {
    m_texts[static_cast<size_t>(field)] = text;
}

void ProjectsPageState::setExtraInput(const QString& key, const QString& text) {
    if (m_extraInputs.contains(key))
        m_extraInputs[key] = text;
}

void ProjectsPageState::setPrimaryCategory(const std::optional<QString>& value) {
    m_primaryCategory = value;
    m_secondaryCategory.reset();
    Q_EMIT changed();
}

void ProjectsPageState::setSecondaryCategory(const std::optional<QString>& value) {
    m_secondaryCategory = value;
    Q_EMIT changed();
}

void ProjectsPageState::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
}

void ProjectsPageState::addSellingPoint() {
    QString& input = m_texts[static_cast<size_t>(Field::NewSellingPoint)];
    switch (EntryList::add(m_sellingPoints, input, ProductLimits::maxSellingPoints)) {
    case EntryList::AddResult::Added:
        input.clear();
        Q_EMIT changed();
        break;
    case EntryList::AddResult::Full:
        Q_EMIT notice(u"最多保留 6 条卖点。"_s);
        break;
    case EntryList::AddResult::Ignored:
        break;
    }
}

void ProjectsPageState::removeSellingPoint(qsizetype index) {
    if (index < 0 || index >= m_sellingPoints.size())
        return;
    m_sellingPoints.removeAt(index);
    Q_EMIT changed();
}

void ProjectsPageState::applySellingPointEdit(qsizetype index, const QString& text) {
    if (EntryList::replace(m_sellingPoints, index, text, ProductLimits::maxSellingPoints))
        Q_EMIT changed();
}

void ProjectsPageState::addExtraInfo(const QString& key) {
    if (!m_extraInfo.contains(key) || !m_extraInputs.contains(key))
        return;
    switch (EntryList::add(m_extraInfo[key], m_extraInputs.value(key), ProductLimits::maxExtraEntries)) {
    case EntryList::AddResult::Added:
        m_extraInputs[key].clear();
        Q_EMIT changed();
        break;
    case EntryList::AddResult::Full:
        Q_EMIT notice(u"每类资料最多保留 6 条。"_s);
        break;
    case EntryList::AddResult::Ignored:
        break;
    }
}

void ProjectsPageState::removeExtraInfo(const QString& key, qsizetype index) {
    auto it = m_extraInfo.find(key);
    if (it == m_extraInfo.end() || index < 0 || index >= it->size())
        return;
    it->removeAt(index);
    Q_EMIT changed();
}

void ProjectsPageState::applyExtraInfoEdit(const QString& key, qsizetype index, const QString& text) {
    auto it = m_extraInfo.find(key);
    if (it != m_extraInfo.end() && EntryList::replace(*it, index, text, ProductLimits::maxExtraEntries))
        Q_EMIT changed();
}

void ProjectsPageState::pickQuickOption(const QString& key, const QString& option) {
    if (!m_extraInputs.contains(key))
        return;
    m_extraInputs[key] = option;
    Q_EMIT changed();
}

QJsonObject ProjectsPageState::rawData() const {
    QJsonObject raw;
    const QString material = text(Field::Material).trimmed();
    if (!material.isEmpty())
        raw.insert(u"material_or_ingredient"_s, material);
    const QString story = text(Field::ProductStory).trimmed();
    if (!story.isEmpty())
        raw.insert(u"product_story"_s, story);
    for (const auto& field : productExtraFields()) {
        const QStringList entries = m_extraInfo.value(field.key);
        if (!entries.isEmpty())
            raw.insert(field.key, QJsonArray::fromStringList(entries));
    }
    return raw;
}

void ProjectsPageState::clearForm() {
    for (auto& value : m_texts)
        value.clear();
    for (auto& value : m_extraInputs)
        value.clear();
    m_primaryCategory.reset();
    m_secondaryCategory.reset();
    m_sellingPoints.clear();
    for (auto& entries : m_extraInfo)
        entries.clear();
}

void ProjectsPageState::startLoad() {
    // Failures are already recorded in the state for the list to show; nothing is left to escape.
    GuardedZone::runDetached([](QPointer<ProjectsPageState> self) -> QCoro::Task<void> {
        try {
            co_await self->load();
        } catch (...) {
        }
    }(this));
}

QCoro::Task<void> ProjectsPageState::load() {
    QPointer<ProjectsPageState> self(this);
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_loadError.reset();
    Q_EMIT changed();

    auto backend = m_backend;
    std::exception_ptr failure;
    QList<StudioProject> products;
    try {
        products = co_await backend->listProjects();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_loadGeneration != generation)
        co_return;
    m_loading = false;
    if (failure) {
        // A failed load must end the spinner: the list shows why and offers to try again.
        m_loadError = errorText(failure);
        Q_EMIT changed();
        std::rethrow_exception(failure);
    }
    m_products = std::move(products);
    Q_EMIT changed();
}

QCoro::Task<void> ProjectsPageState::create() {
    if (m_creating)
        co_return;
    const QString name = text(Field::Name).trimmed();
    const QString category = categoryText();
    if (name.isEmpty()) {
        setErrorMessage(u"请先填写商品名称。"_s);
        Q_EMIT changed();
        co_return;
    }
    if (category.isEmpty()) {
        setErrorMessage(u"请选择一级类目和细分类目。"_s);
        Q_EMIT changed();
        co_return;
    }

    QPointer<ProjectsPageState> self(this);
    setErrorMessage(std::nullopt);
    m_creating = true;
    Q_EMIT changed();

    const NewProductRequest request{
        .name = name,
        .category = category,
        .sellingPoints = joinSellingPoints(m_sellingPoints),
        .brand = text(Field::Brand).trimmed(),
        .targetAudience = text(Field::TargetAudience).trimmed(),
        .usageScenario = text(Field::UsageScenario).trimmed(),
        .rawData = rawData(),
    };
    auto backend = m_backend;
    std::exception_ptr failure;
    try {
        co_await backend->createProject(request);
        if (self) {
            clearForm();
            Q_EMIT changed();
            Q_EMIT notice(u"商品已创建。"_s);
            co_await load();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        const QString message = errorText(failure);
        setErrorMessage(message);
        Q_EMIT notice(message);
    }
    m_creating = false;
    Q_EMIT changed();
}

QCoro::Task<void> ProjectsPageState::suggestSellingPoints() {
    const QString name = text(Field::Name).trimmed();
    if (name.isEmpty() || !m_primaryCategory || !m_secondaryCategory) {
        setErrorMessage(u"请先填写商品名称并选择类目，再生成卖点。"_s);
        Q_EMIT changed();
        co_return;
    }
    if (m_suggesting)
        co_return;
    if (m_backend->remainingCredit() < ProductLimits::suggestionCost) {
        setErrorMessage(u"服务额度不足，算法生成卖点需要 3 点。"_s);
        Q_EMIT changed();
        co_return;
    }

    QPointer<ProjectsPageState> self(this);
    setErrorMessage(std::nullopt);
    m_suggesting = true;
    Q_EMIT changed();

    const SellingPointSuggestionRequest request{
        .name = name,
        .category = categoryText(),
        .idempotencyKey = u"draft-selling-points-"_s + QString::number(m_clock()),
        .brand = text(Field::Brand),
        .materialOrIngredient = text(Field::Material),
        .targetAudience = text(Field::TargetAudience),
        .usageScenario = text(Field::UsageScenario),
        .productStory = text(Field::ProductStory),
    };
    auto backend = m_backend;
    std::exception_ptr failure;
    try {
        const QStringList suggestions = co_await backend->suggestSellingPoints(request);
        if (!self)
            co_return;
        EntryList::merge(m_sellingPoints, suggestions, ProductLimits::maxSellingPoints);
        Q_EMIT changed();
        // The charge shows in every balance on screen once the controller has reloaded it.
        co_await backend->refreshQuotaState();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setErrorMessage(errorText(failure));
    m_suggesting = false;
    Q_EMIT changed();
}
