#pragma once

#include "core/logging/GuardedZone.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

enum class LoadStatus { idle, loading, ready, failed };

// One value a page shows that comes from the service: its status, the last value, the scrubbed text of
// the last failure, and a generation counter so that an answer to a request that a newer one replaced is
// dropped. The owner (a page's state object) hands in how to fetch and how to tell its watchers; the
// value lives as long as the owner, and answers arriving after the owner is gone touch nothing.
template <class T>
class Loadable {
public:
    using Fetch = std::function<QCoro::Task<T>()>;
    using Notify = std::function<void()>;
    // Fetch failures are shown by the page; `onFailure` (optional) also sees them, e.g. to log them.
    using FailureHook = std::function<void(std::exception_ptr)>;

    Loadable(Fetch fetch, Notify notify, FailureHook onFailure = {})
        : m_fetch(std::move(fetch))
        , m_notify(std::move(notify))
        , m_onFailure(std::move(onFailure)) {}
    Loadable(const Loadable&) = delete;
    Loadable& operator=(const Loadable&) = delete;

    LoadStatus status() const { return m_status; }
    bool isLoading() const { return m_status == LoadStatus::loading; }
    bool isReady() const { return m_status == LoadStatus::ready; }
    bool hasFailed() const { return m_status == LoadStatus::failed; }
    // The last value that arrived; kept while a reload runs and after it fails.
    const std::optional<T>& value() const { return m_value; }
    // Scrubbed and ready to show; empty unless the last load failed.
    const QString& error() const { return m_error; }
    quint64 generation() const { return m_generation; }

    // Fetches afresh and shows it: the status turns to loading at once. An older fetch still on its way
    // is dropped when it answers.
    void reload() {
        const quint64 ticket = ++m_generation;
        m_status = LoadStatus::loading;
        m_error.clear();
        notify();
        GuardedZone::runDetached(run(m_alive, this, ticket, /*quiet=*/false, /*keepOnFailure=*/false));
    }

    // A silent fetch, for polls and background refreshes: the status does not change while it runs, and
    // watchers hear of it only when the value that arrives differs from the one shown (or a failure
    // replaces a value that was not there). Awaitable, so that a poller never overlaps two.
    //
    // A failed refresh leaves a shown value in place by default; a page whose poll must show its failure
    // (the list then gives way to the error until a later poll succeeds) asks for `FailedRefresh::shows`.
    enum class FailedRefresh { keepsValue, shows };
    QCoro::Task<void> refresh(FailedRefresh failed = FailedRefresh::keepsValue) {
        // Built first: a temporary inside the co_await expression would die too early with GCC 12.
        auto task = run(m_alive, this, ++m_generation, /*quiet=*/true, failed == FailedRefresh::keepsValue);
        co_await std::move(task);
    }

    // A value that came from elsewhere (the answer to a save, say) replaces what is shown; a fetch still
    // on its way no longer counts.
    void set(T value) {
        ++m_generation;
        m_value = std::move(value);
        m_status = LoadStatus::ready;
        m_error.clear();
        notify();
    }

    // Back to the start: nothing loaded, nothing on its way.
    void clear() {
        ++m_generation;
        m_value.reset();
        m_status = LoadStatus::idle;
        m_error.clear();
        notify();
    }

private:
    void notify() {
        if (m_notify)
            m_notify();
    }

    static QCoro::Task<void> run(std::weak_ptr<int> alive, Loadable* self, quint64 ticket, bool quiet,
                                 bool keepOnFailure) {
        std::optional<T> value;
        std::exception_ptr failure;
        try {
            auto task = self->m_fetch();
            value = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired() || self->m_generation != ticket)
            co_return;
        if (value) {
            bool same = false;
            if constexpr (std::equality_comparable<T>)
                same =
                    quiet && self->m_status == LoadStatus::ready && self->m_value && *self->m_value == *value;
            if (same)
                co_return;
            self->m_value = std::move(value);
            self->m_status = LoadStatus::ready;
            self->m_error.clear();
        } else {
            if (self->m_onFailure)
                self->m_onFailure(failure);
            const QString text = errorText(failure);
            // A poll that keeps failing the same way changes nothing on screen.
            if (quiet && self->m_status == LoadStatus::failed && self->m_error == text)
                co_return;
            // A failed background refresh leaves a shown value in place; only a load shows the error.
            if (quiet && keepOnFailure && self->m_value && self->m_status == LoadStatus::ready)
                co_return;
            self->m_status = LoadStatus::failed;
            self->m_error = text;
        }
        self->notify();
    }

    Fetch m_fetch;
    Notify m_notify;
    FailureHook m_onFailure;
    std::optional<T> m_value;
    LoadStatus m_status = LoadStatus::idle;
    QString m_error;
    quint64 m_generation = 0;
    // Expires with the owner; fetches check it after every wait.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
