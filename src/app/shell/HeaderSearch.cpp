/*
 * Answers a typed query from three cached lists, so filtering never waits for a request.
 * activate() starts refresh() when the cache is absent or old; refresh() stores what arrives and
 * calls recompute(), which setQuery() also calls directly. Both paths end in match(), which works
 * on its arguments alone, and resultsChanged tells the view to read the results again.
 */
#include "app/shell/HeaderSearch.h"

#include "core/logging/GuardedZone.h"
#include "features/studio/data/StudioRepository.h"
#include "shared/navigation/Locations.h"

#include <QCoroTask>
#include <QPointer>

using namespace Qt::StringLiterals;

HeaderSearch::Sources
HeaderSearch::Sources::of(std::function<std::shared_ptr<StudioRepository>()> repository) {
    // The repository is read on every fetch: a rebuilt API client brings a new one.
    return {
        .products = [repository] { return repository()->listProjects(); },
        .jobs = [repository] { return repository()->listJobs(); },
        .templates = [repository] { return repository()->listPosterTemplates(); },
    };
}

HeaderSearch::HeaderSearch(Sources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); }) {}

HeaderSearch::~HeaderSearch() = default;

void HeaderSearch::activate() {
    if (m_pending > 0)
        return;
    // The limit is exclusive: 19 seconds after the last start this returns, at 20 it fetches
    // again.
    if (m_fetchedAt.isValid() && m_fetchedAt.secsTo(m_clock()) < kFreshSeconds)
        return;
    GuardedZone::runDetached(refresh());
}

void HeaderSearch::setQuery(const QString& query) {
    if (query == m_query)
        return;
    m_query = query;
    // Covers a query set before activate() has ever run; later edits leave refetching to
    // activate().
    if (!m_fetchedAt.isValid())
        activate();
    recompute();
}

QCoro::Task<void> HeaderSearch::refresh() {
    QPointer<HeaderSearch> self(this);
    auto sources = m_sources;
    // Stamped when the request starts, so a refresh whose lists fail also counts as fresh until
    // kFreshSeconds have passed.
    m_fetchedAt = m_clock();
    ++m_pending;
    // Each list on its own: one that fails leaves the others searchable, and what it last gave stays.
    const auto load = [](auto fetch, auto* target, QPointer<HeaderSearch> self) -> QCoro::Task<void> {
        if (!fetch)
            co_return;
        try {
            auto task = fetch();
            auto value = co_await std::move(task);
            // target points into the HeaderSearch object, which may have been deleted during the
            // await.
            if (self)
                *target = std::move(value);
        } catch (...) {
            // The search is a convenience: a list it cannot read now is simply not searched.
        }
    };
    // QCoro tasks start running when called, so the three requests overlap and the awaits below
    // merely collect them.
    auto products = load(sources.products, &m_products, self);
    auto jobs = load(sources.jobs, &m_jobs, self);
    auto templates = load(sources.templates, &m_templates, self);
    co_await std::move(products);
    co_await std::move(jobs);
    co_await std::move(templates);
    if (!self)
        co_return;
    --m_pending;
    // Set even when lists failed, so searching() turns false and the view can stop waiting.
    m_loadedOnce = true;
    recompute();
    // The answer may match what was shown; the "searching" hint still has to go.
    Q_EMIT resultsChanged();
}

void HeaderSearch::recompute() {
    QList<Result> next = match(m_query, m_products, m_jobs, m_templates);
    if (next == m_results)
        return;
    m_results = std::move(next);
    Q_EMIT resultsChanged();
}

QList<HeaderSearch::Result> HeaderSearch::match(const QString& query, const QList<StudioProject>& products,
                                                const QList<StudioUnifiedJob>& jobs,
                                                const QList<StudioPosterTemplate>& templates) {
    // Trims the ends and collapses inner whitespace, so a padded "red   cup" searches for "red
    // cup" and blank input gives no results.
    const QString needle = query.simplified();
    QList<Result> out;
    if (needle.isEmpty())
        return out;
    const auto has = [&needle](const QString& text) { return text.contains(needle, Qt::CaseInsensitive); };

    int count = 0;
    for (const StudioProject& product : products) {
        if (count == kPerKind)
            break;
        // Both names are tested, so a hit on product.name may be listed under productName; an
        // empty productName falls back to product.name.
        const QString name = product.productName.value_or(product.name);
        if (!has(product.name) && !has(name))
            continue;
        out.append({Result::Kind::product, product.id, name.isEmpty() ? product.name : name,
                    product.category.value_or(u"商品"_s), Locations::productImagesFor(product.id)});
        ++count;
    }
    count = 0;
    for (const StudioUnifiedJob& job : jobs) {
        if (count == kPerKind)
            break;
        const QString name = job.productName.value_or(QString());
        if (!has(name) && !has(job.summary))
            continue;
        // Summary "A" with status "B" gives "A · B"; an empty summary leaves just "B".
        out.append({Result::Kind::job, job.id, name.isEmpty() ? u"未命名商品"_s : name,
                    job.summary.isEmpty() ? job.status : job.summary + u" · "_s + job.status,
                    Locations::jobFor(job.id)});
        ++count;
    }
    count = 0;
    for (const StudioPosterTemplate& poster : templates) {
        if (count == kPerKind)
            break;
        if (!has(poster.name))
            continue;
        out.append({Result::Kind::posterTemplate, poster.id, poster.name, u"海报模板"_s,
                    Locations::posterEditor.toString()});
        ++count;
    }
    return out;
}
