#pragma once

#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// One user action of a page (save, redeem, cancel, …) and its busy flag. run() sets the flag, tells the
// page, awaits the call, hands its answer to `done`, shows a failure's scrubbed text through the page's
// message callback, and clears the flag in every outcome. Once the owner is gone (or the Action with it)
// nothing of the page is touched: not `done`, not the flag, not the callbacks.
//
// The call runs while the page may go away: it captures what it needs by value (the page's calls struct)
// and never the page. `done` runs only while the owner lives; it may throw, and its failure is shown like
// the call's. Declare the Action after the members its callbacks read, so it goes first.
//
// Build the run into a local and await that: GCC 12 destroys the temporaries of a co_await expression (the
// lambdas handed in) twice.
//     auto running = m_save.run([calls] { return calls.save(); }, [this] { … });
//     co_await std::move(running);
//
// Keyed runs give one flag per row (cancelling job X): runFor(key, …) refuses only a second run of the
// same key; run(…) is runFor with the empty key.
class Action {
public:
    using Notify = std::function<void()>;
    using Report = std::function<void(const QString&)>;
    using Step = std::function<QCoro::Task<void>()>;

    // How a follow-up is retried: tries in all, and the pause before each retry.
    struct FollowUpPolicy {
        int attempts = 3;
        std::chrono::milliseconds pause{2000};
    };

    Action(QObject* owner, Notify changed, Report report);
    ~Action();
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    bool isBusy() const { return !m_core->keys.isEmpty(); }
    bool isBusy(const QString& key) const { return m_core->keys.contains(key); }
    const QSet<QString>& busyKeys() const { return m_core->keys; }

    // True when the call (and `done`) succeeded; false when it failed, was refused as already running, or
    // the owner went away meanwhile. `failed` (optional) replaces the default report of a failure.
    template <class Call, class Done = std::nullptr_t, class Failed = std::nullptr_t>
    QCoro::Task<bool> run(Call call, Done done = nullptr, Failed failed = nullptr) {
        return runFor(QString(), std::move(call), std::move(done), std::move(failed));
    }

    template <class Call, class Done = std::nullptr_t, class Failed = std::nullptr_t>
    QCoro::Task<bool> runFor(QString key, Call call, Done done = nullptr, Failed failed = nullptr) {
        return execute(m_core, m_owner, std::move(key), std::move(call), std::move(done), std::move(failed));
    }

    // After a paid call succeeded: what the seller is told is decided by that call. A reload that follows it
    // (the credit balance, the list) runs detached; its failure is logged and retried quietly, never shown,
    // and it stops once the owner is gone.
    void followUp(const QString& what, Step step) const;
    // The same, for a caller that waits for it: true once a try succeeded, false when every try failed or
    // the owner went away.
    QCoro::Task<bool> followUpTask(const QString& what, Step step) const;
    void setFollowUpPolicy(FollowUpPolicy policy) { m_core->policy = policy; }

private:
    struct Core {
        Notify changed;
        Report report;
        QSet<QString> keys;
        FollowUpPolicy policy;
        bool gone = false;
    };

    template <class Call, class Done, class Failed>
    static QCoro::Task<bool> execute(std::shared_ptr<Core> core, QPointer<QObject> owner, QString key,
                                     Call call, Done done, Failed failed) {
        if (core->gone || !owner || core->keys.contains(key))
            co_return false;
        core->keys.insert(key);
        if (core->changed)
            core->changed();
        const auto alive = [&] { return !core->gone && owner; };

        using Result = typename std::invoke_result_t<Call&>::value_type;
        std::exception_ptr failure;
        if constexpr (std::is_void_v<Result>) {
            try {
                auto task = call();
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!alive())
                co_return false;
            if (!failure) {
                try {
                    if constexpr (!std::is_null_pointer_v<Done>)
                        done();
                } catch (...) {
                    failure = std::current_exception();
                }
            }
        } else {
            std::optional<Result> value;
            try {
                auto task = call();
                value = co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!alive())
                co_return false;
            if (!failure) {
                try {
                    if constexpr (!std::is_null_pointer_v<Done>)
                        done(std::move(*value));
                } catch (...) {
                    failure = std::current_exception();
                }
            }
        }
        // `done` may have closed the page.
        if (!alive())
            co_return false;
        if (failure) {
            if constexpr (!std::is_null_pointer_v<Failed>)
                failed(failure);
            else if (core->report)
                core->report(errorText(failure));
            if (!alive())
                co_return false;
        }
        core->keys.remove(key);
        if (core->changed)
            core->changed();
        co_return !failure;
    }

    std::shared_ptr<Core> m_core;
    // Follow-ups outlive the run that started them; they hold only this.
    std::shared_ptr<bool> m_followUpsGone = std::make_shared<bool>(false);
    QPointer<QObject> m_owner;
};
