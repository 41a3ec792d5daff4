#pragma once

#include "core/storage/SessionRecords.h"
#include "features/dashboard/domain/DashboardSummary.h"
#include "shared/kit/Loadable.h"

#include <QObject>

#include <functional>
#include <optional>

// What the dashboard shows from the session: the credit balance and the engine of the device session.
struct DashboardSessionInfo {
    qint64 remaining = 0;
    qint64 total = 0;
    std::optional<PublicEngineInfo> engine; // absent without a device session
};

// The dashboard's state: the summary, fetched afresh for every opening of the page (the state lives as long
// as the page), and the session figures read when the page draws.
class DashboardPageState : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<DashboardSummary>()>;
    using SessionInfo = std::function<DashboardSessionInfo()>;

    DashboardPageState(Fetch fetch, SessionInfo session, QObject* parent = nullptr);

    const Loadable<DashboardSummary>& summary() const { return m_summary; }
    DashboardSessionInfo session() const { return m_session ? m_session() : DashboardSessionInfo{}; }

    // The retry buttons: shows the spinner and fetches again.
    void reload() { m_summary.reload(); }
    // A paid run elsewhere changed the figures: fetch them again behind what is shown.
    void refreshSummary();

Q_SIGNALS:
    void changed();

private:
    SessionInfo m_session;
    Loadable<DashboardSummary> m_summary;
};
