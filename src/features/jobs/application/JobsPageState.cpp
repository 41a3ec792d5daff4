/*
 * Holds the job list for the monitor and runs its two asynchronous operations, loading and
 * cancelling. Both copy the calls into the coroutine and check a guarded pointer after waiting,
 * because the object may be destroyed meanwhile. State is updated first and then announced through
 * changed; notice carries messages for the user. A successful cancellation reloads the list
 * silently.
 */
#include "features/jobs/application/JobsPageState.h"

#include "features/jobs/domain/JobRules.h"
#include "features/studio/data/StudioRepository.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Decides whether a silent poll redraws: a difference in a field not compared here goes
// unannounced.
bool sameJob(const StudioUnifiedJob& a, const StudioUnifiedJob& b) {
    return a.id == b.id && a.jobKind == b.jobKind && a.productName == b.productName && a.status == b.status &&
           a.currentStage == b.currentStage && a.publicEngineName == b.publicEngineName &&
           a.summary == b.summary && a.startedAt == b.startedAt && a.finishedAt == b.finishedAt;
}

// Lists of different length or order count as different.
bool sameJobs(const QList<StudioUnifiedJob>& a, const QList<StudioUnifiedJob>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameJob);
}

} // namespace

JobCalls JobCalls::of(std::shared_ptr<StudioRepository> repository) {
    return {
        .listJobs = [repository] { return repository->listJobs(); },
        .cancelJob = [repository](QString jobId) { return repository->cancelJob(std::move(jobId)); },
    };
}

JobsPageState::JobsPageState(JobCalls calls, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls)) {}

JobsPageState::~JobsPageState() = default;

bool JobsPageState::hasRunningJob() const {
    // An empty list gives false.
    return std::any_of(m_jobs.begin(), m_jobs.end(), JobRules::isCancellable);
}

QCoro::Task<void> JobsPageState::load(bool silent) {
    QPointer<JobsPageState> self(this);
    if (!silent) {
        m_loading = true;
        m_errorMessage.reset();
        Q_EMIT changed();
    }
    auto calls = m_calls;
    std::optional<QList<StudioUnifiedJob>> answer;
    std::exception_ptr failure;
    try {
        auto listing = calls.listJobs();
        answer = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (answer) {
        // A poll that brings what is shown changes nothing on screen.
        const bool same = !m_loading && !m_errorMessage && sameJobs(m_jobs, *answer);
        // Replaces the list only after the comparison above has read the old one. As m_loading
        // starts true, even an empty first answer is announced.
        m_jobs = std::move(*answer);
        m_loading = false;
        m_errorMessage.reset();
        if (!same)
            Q_EMIT changed();
        co_return;
    }
    const QString text = errorText(failure);
    // A failed load keeps the jobs already held. Repeated polls failing with the same text emit
    // nothing.
    const bool same = !m_loading && m_errorMessage == text;
    m_loading = false;
    m_errorMessage = text;
    if (!same)
        Q_EMIT changed();
    if (!silent)
        Q_EMIT notice(text);
}

QCoro::Task<void> JobsPageState::cancelJob(StudioUnifiedJob job) {
    if (m_cancelling.contains(job.id) || !m_confirmCancel)
        co_return;
    QPointer<JobsPageState> self(this);
    auto confirming = m_confirmCancel();
    const std::optional<bool> answer = co_await std::move(confirming);
    // Dismissing the question counts as no.
    if (!self || answer != true)
        co_return;
    const QString jobId = job.id;
    m_cancelling.insert(jobId);
    Q_EMIT changed();
    auto calls = m_calls;
    std::exception_ptr failure;
    try {
        auto cancelling = calls.cancelJob(jobId);
        co_await std::move(cancelling);
        if (self) {
            // load handles its own listing failures, so a failed reload does not turn a successful
            // cancellation into an error.
            auto reloading = load(true);
            co_await std::move(reloading);
        }
        if (self)
            Q_EMIT notice(u"任务已取消，不会扣除服务额度。"_s);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT notice(errorText(failure));
    // Reached after success and failure alike, so the job can be cancelled again.
    m_cancelling.remove(jobId);
    Q_EMIT changed();
}
