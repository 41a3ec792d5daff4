/*
 * Holds the products page's form and catalogue, and sends the two requests the form makes. Edits
 * change plain members, and those the page must redraw for emit changed(). create() and
 * suggestSellingPoints() first ask missingInput(), then copy the form into a request and hand an
 * Action three steps: the work itself, what to do with its result and what to do with a failure.
 * The work step uses copies of the calls and the draft store, because it may still be running when
 * this object is gone. The draft store bridges two lifetimes of the page: the constructor reads it
 * and the destructor fills it.
 */
#include "features/projects/application/ProjectsPageState.h"

#include "core/logging/GuardedZone.h"
#include "features/projects/domain/ProductCatalogueRules.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Wall-clock time as a plain count: two seconds after the epoch gives 2000000.
qint64 systemMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// Each lambda holds its own share of the repository, so any copy of the calls, including one
// inside a running request, keeps the repository alive.
ProductCatalogueCalls ProductCatalogueCalls::of(std::shared_ptr<StudioRepository> repository) {
    return {
        .listProjects = [repository] { return repository->listProjects(); },
        .createProject =
            [repository](CreateProjectInput input) { return repository->createProject(std::move(input)); },
        .suggestSellingPoints =
            [repository](DraftSellingPointsInput input) {
                return repository->suggestDraftSellingPoints(std::move(input));
            },
    };
}

// The catalogue's loader copies listProjects out of m_calls, so m_calls must stay declared before
// m_catalogue; members are initialised in declaration order.
ProjectsPageState::ProjectsPageState(ProductCatalogueCalls calls, CreditAccess credit,
                                     std::shared_ptr<ProductDraftStore> drafts, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_credit(std::move(credit))
    , m_drafts(std::move(drafts))
    , m_clock(systemMicroseconds)
    , m_catalogue([list = m_calls.listProjects] { return list(); }, [this] { Q_EMIT changed(); },
                  // The list shows the failure and offers a retry; the log keeps it for whoever looks later.
                  [](std::exception_ptr error) { GuardedZone::handle(error); }) {
    // Every key of the field table gets an empty entry here. Later methods use the presence of a
    // key to tell a known kind from an unknown one, so the keys must exist before any edit.
    for (const auto& field : productExtraFields()) {
        m_extraInfo.insert(field.key, {});
        m_extraInputs.insert(field.key, {});
    }
    if (!m_drafts || !m_drafts->draft())
        return;
    const ProductDraft& kept = *m_drafts->draft();
    m_texts = kept.texts;
    m_primaryCategory = kept.primaryCategory;
    m_secondaryCategory = kept.secondaryCategory;
    m_sellingPoints = kept.sellingPoints;
    // Walks the keys seeded above instead of taking over the draft's hashes: a key the table does
    // not list is dropped, and one the draft lacks becomes empty.
    for (auto it = m_extraInfo.begin(); it != m_extraInfo.end(); ++it)
        *it = kept.extraInfo.value(it.key());
    for (auto it = m_extraInputs.begin(); it != m_extraInputs.end(); ++it)
        *it = kept.extraInputs.value(it.key());
    m_restoredDraft = true;
}

// Handed back here rather than on every change: typing changes the form far more often than the page goes.
ProjectsPageState::~ProjectsPageState() {
    // When the page goes during a running create, the form is kept here first and the create
    // clears the store once the product exists. If that create fails, the draft stays.
    if (m_drafts)
        m_drafts->keep(draft());
}

// Includes text typed but not yet added, both the new selling point in m_texts and the inputs of
// the extra kinds, so half-finished entries survive as well.
ProductDraft ProjectsPageState::draft() const {
    return {
        .texts = m_texts,
        .primaryCategory = m_primaryCategory,
        .secondaryCategory = m_secondaryCategory,
        .sellingPoints = m_sellingPoints,
        .extraInfo = m_extraInfo,
        .extraInputs = m_extraInputs,
    };
}

void ProjectsPageState::setClock(std::function<qint64()> microsecondsSinceEpoch) {
    m_clock = std::move(microsecondsSinceEpoch);
}

QString ProjectsPageState::categoryText() const {
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function, and the call with two arguments would not compile.
    return ::categoryText(m_primaryCategory, m_secondaryCategory);
}

// The enum value is the index into m_texts. Its seven slots match the seven fields, so a new Field
// needs a larger array too.
void ProjectsPageState::setText(Field field, const QString& text) {
    m_texts[static_cast<size_t>(field)] = text;
}

void ProjectsPageState::setExtraInput(const QString& key, const QString& text) {
    // Without this check operator[] would insert an unknown key, and the later presence checks
    // would then accept it.
    if (m_extraInputs.contains(key))
        m_extraInputs[key] = text;
}

void ProjectsPageState::setPrimaryCategory(const std::optional<QString>& value) {
    m_primaryCategory = value;
    // A sub-category belongs to one first level, so it is dropped on every pick, even when the
    // same first level is picked again.
    m_secondaryCategory.reset();
    Q_EMIT changed();
}

void ProjectsPageState::setSecondaryCategory(const std::optional<QString>& value) {
    m_secondaryCategory = value;
    Q_EMIT changed();
}

void ProjectsPageState::addSellingPoint() {
    // A reference into the form, so clearing it after a successful add also empties the input at
    // the next redraw. A refused or ignored text stays for the user to change.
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

// The list can get shorter: with "a" and "b", editing the second to "a" leaves a single "a",
// because duplicates keep their first occurrence.
void ProjectsPageState::applySellingPointEdit(qsizetype index, const QString& text) {
    if (EntryList::replace(m_sellingPoints, index, text, ProductLimits::maxSellingPoints))
        Q_EMIT changed();
}

void ProjectsPageState::addExtraInfo(const QString& key) {
    // Checked before operator[] is used below, which would otherwise create an entry for an
    // unknown key.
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

// Unlike setExtraInput(), this emits changed(), since the input widget does not show the option
// yet.
void ProjectsPageState::pickQuickOption(const QString& key, const QString& option) {
    if (!m_extraInputs.contains(key))
        return;
    m_extraInputs[key] = option;
    Q_EMIT changed();
}

JsonBody ProjectsPageState::rawData() const {
    JsonBody raw;
    const QString material = text(Field::Material).trimmed();
    if (!material.isEmpty())
        raw.insert(u"material_or_ingredient"_s, material);
    const QString story = text(Field::ProductStory).trimmed();
    if (!story.isEmpty())
        raw.insert(u"product_story"_s, story);
    // Goes through the field table, not through m_extraInfo: a QHash has no dependable order, and
    // the order of insertion matters here.
    for (const auto& field : productExtraFields()) {
        const QStringList entries = m_extraInfo.value(field.key);
        if (!entries.isEmpty())
            raw.insert(field.key, QJsonArray::fromStringList(entries));
    }
    return raw;
}

// Empties the values of both hashes but keeps their keys, which the presence checks rely on. It
// emits nothing, so the caller has to emit changed().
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

// Checks in the order of the form, so with name and category both missing the name is reported. A
// name of spaces alone counts as missing.
std::optional<ProjectsPageState::Required> ProjectsPageState::missingInput() const {
    if (text(Field::Name).trimmed().isEmpty())
        return Required::Name;
    if (!m_primaryCategory || m_primaryCategory->isEmpty())
        return Required::PrimaryCategory;
    if (!m_secondaryCategory || m_secondaryCategory->isEmpty())
        return Required::SecondaryCategory;
    return std::nullopt;
}

void ProjectsPageState::refuse(const QString& message, Required input) {
    m_errorMessage = message;
    Q_EMIT changed();
    Q_EMIT attentionNeeded(input);
}

void ProjectsPageState::reload() {
    m_catalogue.reload();
}

QCoro::Task<void> ProjectsPageState::create() {
    // A second press during a running create ends here without a message.
    if (m_create.isBusy())
        co_return;
    const QString name = text(Field::Name).trimmed();
    const QString category = categoryText();
    if (const auto missing = missingInput()) {
        refuse(*missing == Required::Name ? u"请先填写商品名称。"_s : u"请选择一级类目和细分类目。"_s,
               *missing);
        co_return;
    }

    m_errorMessage.reset();
    CreateProjectInput request{
        .name = name,
        .productName = name,
        .category = category,
        .sellingPoints = joinSellingPoints(m_sellingPoints),
        .brand = text(Field::Brand).trimmed(),
        .targetAudience = text(Field::TargetAudience).trimmed(),
        .usageScenario = text(Field::UsageScenario).trimmed(),
        .rawData = rawData(),
    };
    // Carries a failed listing beside the result instead of throwing it, so the steps that follow
    // a successful create still run.
    struct Created {
        QList<StudioProject> products;
        std::exception_ptr listFailure;
    };
    auto calls = m_calls;
    auto drafts = m_drafts;
    QPointer<ProjectsPageState> self(this);
    // Built first: GCC 12 destroys temporaries inside a co_await expression twice.
    auto running = m_create.run(
        [calls, drafts, request, self]() mutable -> QCoro::Task<Created> {
            auto creating = calls.createProject(std::move(request));
            co_await std::move(creating);
            // Even when the page has gone meanwhile: the product exists, its draft must not come back.
            if (drafts)
                drafts->clear();
            Created created;
            // With the page gone nobody would show the list, so the second request is skipped.
            if (!self)
                co_return created;
            // Fetched here rather than through reload(): a failure of this fetch is the create's to show, in
            // the form's error box, while the list keeps what it showed.
            try {
                auto listing = calls.listProjects();
                created.products = co_await std::move(listing);
            } catch (...) {
                created.listFailure = std::current_exception();
            }
            co_return created;
        },
        [this](Created created) {
            // The form is emptied before a listing failure is rethrown. The product exists by
            // then, and a form left filled would invite creating it twice. The rethrow also skips
            // set(), which would otherwise replace the shown list with an empty one.
            clearForm();
            Q_EMIT changed();
            Q_EMIT notice(u"商品已创建。"_s);
            if (created.listFailure)
                std::rethrow_exception(created.listFailure);
            m_catalogue.set(std::move(created.products));
        },
        [this](std::exception_ptr failure) {
            const QString message = errorText(failure);
            m_errorMessage = message;
            Q_EMIT notice(message);
        });
    co_await std::move(running);
}

QCoro::Task<void> ProjectsPageState::suggestSellingPoints() {
    const QString name = text(Field::Name).trimmed();
    // Comes before the busy check, so an incomplete form is reported even while a suggestion is
    // running.
    if (const auto missing = missingInput()) {
        refuse(u"请先填写商品名称并选择类目，再生成卖点。"_s, *missing);
        co_return;
    }
    if (m_suggest.isBusy())
        co_return;
    // A missing balance function counts as zero and refuses the request. A balance of 2 is refused
    // as well, while 3 is just enough.
    const qint64 remaining = m_credit.remaining ? m_credit.remaining() : 0;
    if (remaining < ProductLimits::suggestionCost) {
        m_errorMessage = u"服务额度不足，算法生成卖点需要 3 点。"_s;
        Q_EMIT changed();
        co_return;
    }

    m_errorMessage.reset();
    // The key comes from the clock, so presses at different microseconds carry different keys.
    // With the clock pinned to 1500000 it reads "draft-selling-points-1500000".
    DraftSellingPointsInput request{
        .name = name,
        .category = categoryText(),
        .idempotencyKey = u"draft-selling-points-"_s + QString::number(m_clock()),
        .brand = text(Field::Brand),
        .materialOrIngredient = text(Field::Material),
        .targetAudience = text(Field::TargetAudience),
        .usageScenario = text(Field::UsageScenario),
        .productStory = text(Field::ProductStory),
    };
    struct Suggested {
        QStringList points;
        bool balanceStale = false;
    };
    auto calls = m_calls;
    auto credit = m_credit;
    auto drafts = m_drafts;
    QPointer<ProjectsPageState> self(this);
    // Built first: GCC 12 destroys temporaries inside a co_await expression twice.
    auto running = m_suggest.run(
        [calls, credit, drafts, request, self]() mutable -> QCoro::Task<Suggested> {
            auto suggesting = calls.suggestSellingPoints(std::move(request));
            Suggested suggested;
            suggested.points = co_await std::move(suggesting);
            // The charge shows in every balance on screen once the controller has reloaded it. The points
            // are paid for: a reload that fails now is retried, never the suggestion's failure.
            if (credit.refresh) {
                try {
                    auto refreshing = credit.refresh();
                    co_await std::move(refreshing);
                } catch (...) {
                    // Set only where a refresh function exists, so the follow-up in the success
                    // step has something to call.
                    suggested.balanceStale = true;
                }
            }
            // Paid for: when the page has gone, they wait in its draft.
            if (!self && drafts)
                drafts->mergeSellingPoints(suggested.points);
            co_return suggested;
        },
        [this](const Suggested& suggested) {
            // Adds to the user's own points without replacing them: with five present and three
            // new ones suggested, only the first new one fits under the cap of six.
            EntryList::merge(m_sellingPoints, suggested.points, ProductLimits::maxSellingPoints);
            if (suggested.balanceStale)
                m_suggest.followUp(u"credit balance"_s, m_credit.refresh);
        },
        [this](std::exception_ptr failure) { m_errorMessage = errorText(failure); });
    co_await std::move(running);
}
