#pragma once

#include "features/studio/domain/StudioModels.h"
#include "shared/kit/Action.h"
#include "shared/kit/Loadable.h"

#include <QCoroFwd>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class StudioRepository;

// The two studio calls the job monitor makes; in the client the repository's own (see `of`).
struct JobCalls {
    std::function<QCoro::Task<QList<StudioUnifiedJob>>()> listJobs;
    // Answers the points the job keeps charged for what it had delivered.
    std::function<QCoro::Task<qint64>(QString)> cancelJob;

    static JobCalls of(std::shared_ptr<StudioRepository> repository);
};

// The jobs as the service lists them. Two listings are the same when everything a card shows is: a poll
// that brings the same listing changes nothing on screen.
struct JobListing {
    QList<StudioUnifiedJob> jobs;
    bool operator==(const JobListing& other) const;
};

// The job monitor: every generation job of the user as the service lists it, and the cancellation of
// those still running. The newest load started decides the list; a poll that fails shows its failure in
// place of the list until one succeeds.
class JobsPageState : public QObject {
    Q_OBJECT
public:
    // Asks the user whether to cancel: true to cancel, false to keep the job, nothing when dismissed.
    using CancelConfirmer = std::function<QCoro::Task<std::optional<bool>>()>;

    explicit JobsPageState(JobCalls calls, QObject* parent = nullptr);
    ~JobsPageState() override;

    void setCancelConfirmer(CancelConfirmer confirmer) { m_confirmCancel = std::move(confirmer); }

    const Loadable<JobListing>& listing() const { return m_listing; }
    // A visible load runs: the list gives way to the progress indicator.
    bool loading() const { return m_listing.status() == LoadStatus::idle || m_listing.isLoading(); }
    const QList<StudioUnifiedJob>& jobs() const;
    // The scrubbed text of the last failed load, shown instead of the list; none otherwise.
    std::optional<QString> errorMessage() const;
    bool isCancelling(const QString& jobId) const { return m_cancel.isBusy(jobId); }
    bool hasRunningJob() const;

    // A visible load shows the progress indicator and reports a failure in the message bar too; a silent
    // one (the poll) changes the screen only when its answer does, and never speaks in the message bar.
    // Resumes once the answer is shown.
    QCoro::Task<void> load(bool silent = false);
    QCoro::Task<void> poll() { return load(true); }
    QCoro::Task<void> cancelJob(StudioUnifiedJob job);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    JobCalls m_calls;
    CancelConfirmer m_confirmCancel;
    Loadable<JobListing> m_listing;
    // The visible load whose failure is also told in the message bar.
    quint64 m_loudGeneration = 0;
    Action m_cancel{this, [this] { Q_EMIT changed(); }, [this](const QString& text) { Q_EMIT notice(text); }};
};
