#pragma once

#include <QCoroFwd>
#include <QString>

#include <optional>
#include <stdexcept>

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
};
