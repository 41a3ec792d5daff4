#pragma once

#include <QCoroFwd>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class KeyStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system keychain behind a seam, so tests can use a store that refuses every call.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    // Absent when the entry does not exist; throws KeyStoreError when the store refuses.
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<void> write(const QString& key, const QString& value) = 0;
    virtual QCoro::Task<void> remove(const QString& key) = 0;

    // Called when a store that left a call unanswered (a keyring prompt nobody had answered yet) answers
    // again, so writes it could not take can be tried once more.
    void addAnsweringListener(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }

protected:
    void notifyAnswering() {
        const auto listeners = m_listeners; // a listener may add another
        for (const auto& listener : listeners)
            listener();
    }

private:
    std::vector<std::function<void()>> m_listeners;
};
