#include "core/storage/QtKeychainStore.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// QtKeychain jobs delete themselves by default; we own them so the result is still there after `finished`.
template <class Job>
std::unique_ptr<Job> makeJob(const QString& service, const QString& key) {
    auto job = std::make_unique<Job>(service);
    job->setAutoDelete(false);
    // A keychain that is missing must refuse, never spill the secret into a plain settings file.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<void> run(QKeychain::Job& job) {
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    job.start();
    co_await std::move(finished);
}

[[noreturn]] void fail(const char* operation, const QKeychain::Job& job) {
    // The job's error text names the key and the backend, never the secret itself.
    throw KeyStoreError(std::string(operation) + " failed: " + job.errorString().toStdString());
}

} // namespace

QtKeychainStore::QtKeychainStore(QString serviceName)
    : m_serviceName(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> QtKeychainStore::read(const QString& key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    co_await run(*job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("Keychain read", *job);
    co_return job->textData();
}

QCoro::Task<void> QtKeychainStore::write(const QString& key, const QString& value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, key);
    job->setTextData(value);
    co_await run(*job);
    if (job->error() != QKeychain::NoError)
        fail("Keychain write", *job);
}

QCoro::Task<void> QtKeychainStore::remove(const QString& key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, key);
    co_await run(*job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("Keychain delete", *job);
}
