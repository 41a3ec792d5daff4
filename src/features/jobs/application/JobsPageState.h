#pragma once

#include "features/studio/domain/StudioModels.h"

#include <QCoroFwd>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class StudioRepository;

// The two studio calls the job monitor makes; in the client the repository's own (see `of`).
struct JobCalls {
    std::function<QCoro::Task<QList<StudioUnifiedJob>>()> listJobs;
    std::function<QCoro::Task<void>(QString)> cancelJob;

    static JobCalls of(std::shared_ptr<StudioRepository> repository);
};

// The job monitor: every generation job of the user as the service lists it, and the cancellation of
// those still running. Loads are not serialised: whichever answer arrives last sets the list.
class JobsPageState : public QObject {
    Q_OBJECT
public:
    // Asks the user whether to cancel: true to cancel, false to keep the job, nothing when dismissed.
    using CancelConfirmer = std::function<QCoro::Task<std::optional<bool>>()>;

    explicit JobsPageState(JobCalls calls, QObject* parent = nullptr);
    ~JobsPageState() override;

    void setCancelConfirmer(CancelConfirmer confirmer) { m_confirmCancel = std::move(confirmer); }

    bool loading() const { return m_loading; }
    const QList<StudioUnifiedJob>& jobs() const { return m_jobs; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool isCancelling(const QString& jobId) const { return m_cancelling.contains(jobId); }
    bool hasRunningJob() const;

    // A visible load shows the progress indicator and reports a failure in the message bar too; a silent
    // one (the poll) changes the screen only when its answer does.
    QCoro::Task<void> load(bool silent = false);
    QCoro::Task<void> cancelJob(StudioUnifiedJob job);

Q_SIGNALS:
    void changed();
    void notice(const QString& text);

private:
    JobCalls m_calls;
    CancelConfirmer m_confirmCancel;
    bool m_loading = true;
    QList<StudioUnifiedJob> m_jobs;
    QSet<QString> m_cancelling;
    std::optional<QString> m_errorMessage;
};
