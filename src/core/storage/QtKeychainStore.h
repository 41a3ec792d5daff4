#pragma once

#include "core/storage/KeyStore.h"

#include <QObject>
#include <QString>

#include <memory>

// The system keychain (Keychain on macOS, the Secret Service on Linux) through QtKeychain. Entries live under
// one service name; nothing ever falls back to a plain file.
class QtKeychainStore final : public KeyStore {
public:
    static constexpr auto kServiceName = "VornaluxStudio";

    explicit QtKeychainStore(QString serviceName = QString::fromLatin1(kServiceName));

    // The service name of a profile kept apart from the seller's own entries (a demo against the stand-in):
    // the product's name with the profile's after a dot; the product's own name for no profile.
    static QString serviceNameFor(const QString& profile);
    ~QtKeychainStore() override;

    QCoro::Task<std::optional<QString>> read(const QString& key) override;
    QCoro::Task<void> write(const QString& key, const QString& value) override;
    QCoro::Task<void> remove(const QString& key) override;

private:
    template <class Job>
    QCoro::Task<void> run(std::unique_ptr<Job>& job);

    QString m_serviceName;
    // Calls the keychain left unanswered past the limit and has still not ended. While there is one, every
    // new call would wait behind it, so it is refused at once; when the last one ends (the user typed the
    // keyring password after all) the keychain counts as answering again and the listeners hear of it.
    int m_unanswered = 0;
    // Context of the connections to those calls: they die with the store.
    std::unique_ptr<QObject> m_context;
};
