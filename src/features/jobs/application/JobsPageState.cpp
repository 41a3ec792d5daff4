/*
 * Loads the user's jobs, keeps the latest listing and runs cancellations, telling its view through
 * two signals: one that the state changed and one carrying text to show. A visible load and a
 * silent one fill the same listing, and a generation number remembered by the visible load decides
 * whether a failure is also spoken. A cancellation asks the user first, then calls the service,
 * fetches the list again and puts the fresh list in place before its message goes out. The
 * coroutines can outlive this object, so they check a guarded pointer after waiting and before
 * touching members again.
 */
#include "features/jobs/application/JobsPageState.h"

#include "core/logging/GuardedZone.h"
#include "features/studio/data/StudioRepository.h"
#include "shared/kit/ErrorText.h"
#include "shared/kit/NextChange.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Decides whether a poll brought news, field by field. A field newly shown on a card has to be
// added here too, or a change in that field alone makes two listings count as equal.
bool sameJob(const StudioUnifiedJob& a, const StudioUnifiedJob& b) {
    return a.id == b.id && a.jobKind == b.jobKind && a.productName == b.productName && a.status == b.status &&
           a.currentStage == b.currentStage && a.publicEngineName == b.publicEngineName &&
           a.summary == b.summary && a.startedAt == b.startedAt && a.finishedAt == b.finishedAt;
}

} // namespace

bool JobListing::operator==(const JobListing& other) const {
    // With both ends given, lists of different length are unequal and two empty lists are equal.
    // Order counts: the same jobs in another order are a different listing.
    return std::equal(jobs.begin(), jobs.end(), other.jobs.begin(), other.jobs.end(), sameJob);
}

JobCalls JobCalls::of(std::shared_ptr<StudioRepository> repository) {
    // Each function holds its own share of the repository, which therefore lives as long as any
    // copy of these calls, including one held by a running cancellation.
    return {
        .listJobs = [repository] { return repository->listJobs(); },
        .cancelJob = [repository](QString jobId) { return repository->cancelJob(std::move(jobId)); },
    };
}

// The fetch gets its own copy of the calls. Reading m_calls here relies on it being declared
// before m_listing, since members are initialised in declaration order.
JobsPageState::JobsPageState(JobCalls calls, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls))
    , m_listing(
          [calls = m_calls]() -> QCoro::Task<JobListing> {
              auto listing = calls.listJobs();
              QList<StudioUnifiedJob> jobs = co_await std::move(listing);
              co_return JobListing{std::move(jobs)};
          },
          [this] { Q_EMIT changed(); },
          [this](std::exception_ptr failure) {
              // Only a failure that arrives under the generation noted by load() is spoken. If
              // that load noted 5 and a newer one has moved the listing on to 6, the comparison
              // fails and the message bar stays quiet.
              if (m_listing.generation() == m_loudGeneration)
                  Q_EMIT notice(errorText(failure));
          }) {}

JobsPageState::~JobsPageState() = default;

const QList<StudioUnifiedJob>& JobsPageState::jobs() const {
    // Before the first answer there is no value to refer to, so a shared empty list stands in and
    // the returned reference stays valid. Copy the list before anything that may replace the
    // listing.
    static const QList<StudioUnifiedJob> none;
    return m_listing.value() ? m_listing.value()->jobs : none;
}

std::optional<QString> JobsPageState::errorMessage() const {
    return m_listing.hasFailed() ? std::optional<QString>(m_listing.error()) : std::nullopt;
}

bool JobsPageState::hasRunningJob() const {
    // Both calls must return the same list for the iterators to belong together, which holds
    // because jobs() returns a reference. With no jobs the answer is false.
    return std::any_of(jobs().begin(), jobs().end(),
                       [](const StudioUnifiedJob& job) { return job.isRunning(); });
}

QCoro::Task<void> JobsPageState::load(bool silent) {
    if (silent) {
        auto refreshing = m_listing.refresh(Loadable<JobListing>::FailedRefresh::shows);
        co_await std::move(refreshing);
        co_return;
    }
    // Becomes null when the page state is destroyed during the wait, which ends the loop before
    // m_listing is touched.
    const QPointer<JobsPageState> self(this);
    // Set before the reload: a fetch that fails at once reports from inside it.
    m_loudGeneration = m_listing.generation() + 1;
    m_listing.reload();
    // The changed signal also fires for cancellations, so one signal does not prove that the load
    // is over; the condition is tested again after each.
    while (self && self->m_listing.isLoading())
        co_await nextChange(this, &JobsPageState::changed);
}

// The job is taken by value because the coroutine still needs its id after the dialog, when the
// caller's object may be gone.
QCoro::Task<void> JobsPageState::cancelJob(StudioUnifiedJob job) {
    // A job already being cancelled is not asked about twice, and without a confirmer nothing is
    // cancelled at all.
    if (m_cancel.isBusy(job.id) || !m_confirmCancel)
        co_return;
    QPointer<JobsPageState> self(this);
    auto confirming = m_confirmCancel();
    const std::optional<bool> answer = co_await std::move(confirming);
    // A dismissed dialog gives an empty optional, which also differs from true, so only an
    // explicit yes goes on.
    if (!self || answer != true)
        co_return;
    const JobCalls calls = m_calls;
    const QString jobId = job.id;
    // The list that follows the cancellation is part of it: the card shows the job as the service now has
    // it before the message says it was cancelled.
    struct Cancelled {
        qint64 charged = 0;
        QList<StudioUnifiedJob> jobs;
    };
    auto cancelling = m_cancel.runFor(
        jobId,
        [calls, jobId]() -> QCoro::Task<Cancelled> {
            auto cancel = calls.cancelJob(jobId);
            Cancelled done;
            done.charged = co_await std::move(cancel);
            auto listing = calls.listJobs();
            done.jobs = co_await std::move(listing);
            co_return done;
        },
        [this](Cancelled done) {
            m_listing.set(JobListing{std::move(done.jobs)});
            // What the job had already delivered stays charged; telling the seller nothing was would be
            // untrue.
            if (done.charged > 0)
                Q_EMIT notice(
                    u"任务已取消，已生成的内容扣除 %1 点服务额度，其余不会扣除。"_s.arg(done.charged));
            else
                Q_EMIT notice(u"任务已取消，不会扣除服务额度。"_s);
        },
        [this](std::exception_ptr failure) {
            // Refused (the job may have finished meanwhile, and was charged): the service's reason, and the
            // list as it now is.
            Q_EMIT notice(errorText(failure));
            // This handler is a plain callback and cannot wait, so the poll runs detached. Being
            // silent, it adds no second message after the reason just given.
            GuardedZone::runDetached(poll());
        });
    co_await std::move(cancelling);
}
