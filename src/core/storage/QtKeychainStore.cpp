#include "core/storage/QtKeychainStore.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <qt6keychain/keychain.h>

#include <chrono>
#include <memory>

namespace {

// A keyring that waits for an unlock prompt nobody can see (a headless session, a locked keyring without an
// agent) would otherwise hold a read at start-up forever. Past this limit the call counts as refused; writes
// run in the background anyway and are tried again when the keychain answers.
constexpr std::chrono::seconds kAnswerLimit{10};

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

[[noreturn]] void fail(const char* operation, const QKeychain::Job& job) {
    // The job's error text names the key and the backend, never the secret itself.
    throw KeyStoreError(std::string(operation) + " failed: " + job.errorString().toStdString());
}

} // namespace

QString QtKeychainStore::serviceNameFor(const QString& profile) {
    const QString name = QString::fromLatin1(kServiceName);
    const QString trimmed = profile.trimmed();
    return trimmed.isEmpty() ? name : name + QLatin1Char('.') + trimmed;
}

QtKeychainStore::QtKeychainStore(QString serviceName)
    : m_serviceName(std::move(serviceName))
    , m_context(std::make_unique<QObject>()) {}

QtKeychainStore::~QtKeychainStore() = default;

template <class Job>
QCoro::Task<void> QtKeychainStore::run(std::unique_ptr<Job>& job) {
    if (m_unanswered > 0)
        throw KeyStoreError("The keychain has not answered an earlier call yet.");
    auto finished = qCoro(job.get(), &QKeychain::Job::finished, kAnswerLimit);
    job->start();
    const auto answered = co_await std::move(finished);
    if (!answered) {
        // The backend still owns the call; let the job go when it finally ends, and count the keychain as
        // answering again from then on.
        ++m_unanswered;
        QObject::connect(job.get(), &QKeychain::Job::finished, m_context.get(), [this] {
            if (--m_unanswered == 0)
                notifyAnswering();
        });
        QObject::connect(job.get(), &QKeychain::Job::finished, job.get(), &QObject::deleteLater);
        job.release();
        throw KeyStoreError("The keychain did not answer in time.");
    }
}

QCoro::Task<std::optional<QString>> QtKeychainStore::read(const QString& key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    co_await run(job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("Keychain read", *job);
    co_return job->textData();
}

QCoro::Task<void> QtKeychainStore::write(const QString& key, const QString& value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, key);
    job->setTextData(value);
    co_await run(job);
    if (job->error() != QKeychain::NoError)
        fail("Keychain write", *job);
}

QCoro::Task<void> QtKeychainStore::remove(const QString& key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, key);
    co_await run(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("Keychain delete", *job);
}
