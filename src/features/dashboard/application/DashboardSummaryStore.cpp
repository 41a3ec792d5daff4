/*
 * Runs a detached fetch for the first watch() and for a reload() while watched, then announces the
 * outcome through changed(). The old result is cleared before the request goes out, and the last
 * unwatch() empties the store. A generation number ties an answer to its request.
 */
#include "features/dashboard/application/DashboardSummaryStore.h"

#include "core/logging/GuardedZone.h"
#include "core/security/PublicTextSanitizer.h"
#include "features/dashboard/data/DashboardRepository.h"

#include <QCoroTask>
#include <QPointer>

DashboardSummaryStore::DashboardSummaryStore(Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_fetch(std::move(fetch)) {}

DashboardSummaryStore::~DashboardSummaryStore() = default;

void DashboardSummaryStore::watch() {
    if (m_watchers++ == 0)
        fetch();
}

void DashboardSummaryStore::unwatch() {
    // Testing for zero first keeps a surplus unwatch() from making the count negative, which would
    // stop the next watch() from fetching.
    if (m_watchers == 0 || --m_watchers > 0)
        return;
    // Retires a fetch still in flight, so its answer cannot refill the emptied store.
    ++m_generation;
    m_status = Status::Idle;
    m_summary.reset();
    m_errorMessage.clear();
}

void DashboardSummaryStore::reload() {
    if (m_watchers > 0)
        fetch();
}

void DashboardSummaryStore::fetch() {
    const quint64 generation = ++m_generation;
    m_status = Status::Loading;
    m_summary.reset();
    m_errorMessage.clear();
    Q_EMIT changed();

    // Passed as parameters because the coroutine frame copies those; captures would die with the
    // temporary lambda.
    GuardedZone::runDetached(
        [](QPointer<DashboardSummaryStore> self, Fetch fetch, quint64 generation) -> QCoro::Task<void> {
            std::optional<DashboardSummary> summary;
            QString error;
            try {
                summary = co_await fetch();
            } catch (const std::exception& e) {
                error = PublicTextSanitizer::sanitizeObject(e);
            } catch (...) {
                error = QStringLiteral("未知错误");
            }
            // With fetches 1 and 2 both running, answer 1 stops here.
            if (!self || self->m_generation != generation)
                co_return;
            if (summary) {
                self->m_summary = std::move(summary);
                self->m_status = Status::Loaded;
            } else {
                self->m_errorMessage = error;
                self->m_status = Status::Failed;
            }
            Q_EMIT self->changed();
        }(this, m_fetch, generation));
}

const Provider<DashboardSummaryStore> dashboardSummaryProvider("dashboardSummaryProvider", [](Container& c) {
    std::shared_ptr<DashboardRepository> repository = c.read(dashboardRepositoryProvider);
    return std::make_shared<DashboardSummaryStore>([repository] { return repository->fetchSummary(); });
});
