/*
 * Hands the loadable a callback that emits changed(), and refreshes behind a ready summary but
 * reloads in full when none is ready.
 */
#include "features/dashboard/application/DashboardPageState.h"

DashboardPageState::DashboardPageState(Fetch fetch, SessionInfo session, QObject* parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_summary(
          std::move(fetch), [this] { Q_EMIT changed(); }, GuardedZone::handle) {}

void DashboardPageState::refreshSummary() {
    if (m_summary.isReady())
        GuardedZone::runDetached(m_summary.refresh());
    else
        m_summary.reload();
}
