#pragma once

#include "core/storage/KeyStore.h"

#include <QString>

#include <memory>

// The system keychain (Keychain on macOS, the Secret Service on Linux) through QtKeychain. Entries live under
// one service name; nothing ever falls back to a plain file.
class QtKeychainStore final : public KeyStore {
public:
    static constexpr auto kServiceName = "VornaluxStudio";

    explicit QtKeychainStore(QString serviceName = QString::fromLatin1(kServiceName));

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;

private:
    template <class Job>
    QCoro::Task<void> run(std::unique_ptr<Job>& job);

    QString m_serviceName;
    // Set once the keychain left a call unanswered: every later call would hang the same way, and the token
    // is read before each request, so the rest of the run treats the keychain as refusing at once.
    bool m_unanswered = false;
};
