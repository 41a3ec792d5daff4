/*
 * Runs a follow-up step until it succeeds or its tries run out, either detached or as a task the
 * caller awaits. Both routes go through followUpTask to retryQuietly, which shares a flag with the
 * Action that the destructor sets to stop further tries.
 */
#include "shared/kit/Action.h"

#include "core/logging/AppLogger.h"
#include "core/logging/GuardedZone.h"

#include <QCoroTimer>

namespace {

QCoro::Task<bool> retryQuietly(std::shared_ptr<bool> gone, QPointer<QObject> owner, QString what,
                               Action::Step step, Action::FollowUpPolicy policy) {
    for (int attempt = 1; attempt <= policy.attempts; ++attempt) {
        // Checked before each try, so an owner lost during the pause ends the retries; a step
        // already under way is not interrupted by it.
        if (*gone || !owner)
            co_return false;
        try {
            auto task = step();
            co_await std::move(task);
            co_return true;
        } catch (...) {
            AppLogger::instance().info(QStringLiteral("Follow-up %1 failed (try %2 of %3): ")
                                           .arg(what)
                                           .arg(attempt)
                                           .arg(policy.attempts) +
                                       errorText(std::current_exception()));
        }
        // No pause follows the last try: 3 attempts with 2000 ms between them pause for 4 seconds
        // in all.
        if (attempt < policy.attempts)
            co_await QCoro::sleepFor(policy.pause);
    }
    co_return false;
}

QCoro::Task<void> detach(QCoro::Task<bool> task) {
    co_await std::move(task);
}

} // namespace

Action::Action(QObject* owner, Notify changed, Report report)
    : m_core(std::make_shared<Core>())
    , m_owner(owner) {
    m_core->changed = std::move(changed);
    m_core->report = std::move(report);
}

Action::~Action() {
    // Running coroutines share ownership of the core, so they can still read this flag after the
    // Action is destroyed.
    m_core->gone = true;
    *m_followUpsGone = true;
}

void Action::followUp(const QString& what, Step step) const {
    GuardedZone::runDetached(detach(followUpTask(what, std::move(step))));
}

QCoro::Task<bool> Action::followUpTask(const QString& what, Step step) const {
    return retryQuietly(m_followUpsGone, m_owner, what, std::move(step), m_core->policy);
}
