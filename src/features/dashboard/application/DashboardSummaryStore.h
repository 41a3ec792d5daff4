#pragma once

#include "core/di/Container.h"
#include "features/dashboard/domain/DashboardSummary.h"

#include <QCoroFwd>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Holds the summary while a dashboard is on screen. Every new opening fetches afresh, a retry or a reload
// request from elsewhere (a balance that changed) fetches again, and once the last viewer leaves the summary
// is dropped, so nothing stale is ever shown on return.
class DashboardSummaryStore : public QObject {
    Q_OBJECT
public:
    enum class Status { Idle, Loading, Failed, Loaded };

    // Usually the repository's fetchSummary; tests and benchmarks hand in their own.
    using Fetch = std::function<QCoro::Task<DashboardSummary>()>;

    explicit DashboardSummaryStore(Fetch fetch, QObject* parent = nullptr);
    ~DashboardSummaryStore() override;

    Status status() const { return m_status; }
    const std::optional<DashboardSummary>& summary() const { return m_summary; }
    // Scrubbed, ready to show; empty unless the status is Failed.
    const QString& errorMessage() const { return m_errorMessage; }

    // A page that shows the summary watches it for as long as it lives; the first watcher starts a fetch.
    void watch();
    void unwatch();
    int watcherCount() const { return m_watchers; }

    // Fetches again when someone is watching; otherwise the next opening fetches anyway.
    void reload();

Q_SIGNALS:
    void changed();

private:
    void fetch();

    Fetch m_fetch;
    Status m_status = Status::Idle;
    std::optional<DashboardSummary> m_summary;
    QString m_errorMessage;
    int m_watchers = 0;
    // Answers of a fetch that a newer one replaced are dropped.
    quint64 m_generation = 0;
};

extern const Provider<DashboardSummaryStore> dashboardSummaryProvider;
