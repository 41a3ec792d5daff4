#include "core/storage/SecureTokenStorage.h"

#include "core/storage/AppPreferences.h"
#include "core/storage/KeyStore.h"

#include <QCoroTask>
#include <QJsonDocument>

struct SecureTokenStorage::Record {
    QString keychainKey;
    std::optional<QString> (AppPreferences::*readLegacy)() const;
    void (AppPreferences::*clearLegacy)();
    std::optional<QString> memoryCopy;
};

SecureTokenStorage::SecureTokenStorage(std::shared_ptr<KeyStore> keyStore, std::shared_ptr<AppPreferences> preferences)
    : m_keyStore(std::move(keyStore))
    , m_preferences(std::move(preferences))
    , m_device(std::make_unique<Record>(Record{QLatin1String(kDeviceSessionKey),
                                               &AppPreferences::getStoredDeviceSession,
                                               &AppPreferences::clearStoredDeviceSession, std::nullopt}))
    , m_account(std::make_unique<Record>(Record{QLatin1String(kAccountSessionKey),
                                                &AppPreferences::getStoredAccountSession,
                                                &AppPreferences::clearStoredAccountSession, std::nullopt}))
{
}

SecureTokenStorage::~SecureTokenStorage() = default;

QCoro::Task<void> SecureTokenStorage::save(Record& record, QString text)
{
    try {
        co_await m_keyStore->write(record.keychainKey, text);
        record.memoryCopy.reset();
    } catch (...) {
        // The keychain refused: keep the session for this run only, never in a plain file.
        record.memoryCopy = std::move(text);
    }
}

QCoro::Task<std::optional<QJsonObject>> SecureTokenStorage::read(Record& record)
{
    std::optional<QString> text;
    bool keychainAnswered = false;
    try {
        text = co_await m_keyStore->read(record.keychainKey);
        keychainAnswered = text.has_value();
    } catch (...) {
        text.reset();
    }
    if (!keychainAnswered) {
        if (record.memoryCopy)
            text = record.memoryCopy;
        else
            text = (m_preferences.get()->*record.readLegacy)();
    }
    if (!text || text->isEmpty())
        co_return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return std::nullopt;
    co_return document.object();
}

QCoro::Task<void> SecureTokenStorage::clear(Record& record)
{
    try {
        co_await m_keyStore->remove(record.keychainKey);
    } catch (...) {
        // A failing delete leaves nothing we could do better.
    }
    record.memoryCopy.reset();
    (m_preferences.get()->*record.clearLegacy)();
}

QCoro::Task<void> SecureTokenStorage::saveSession(const DeviceSession& session)
{
    co_await save(*m_device, QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::optional<DeviceSession>> SecureTokenStorage::readSession()
{
    auto json = co_await read(*m_device);
    if (!json)
        co_return std::nullopt;
    co_return DeviceSession::fromJson(*json);
}

QCoro::Task<std::optional<QString>> SecureTokenStorage::readSessionToken()
{
    auto session = co_await readSession();
    if (!session)
        co_return std::nullopt;
    co_return session->licenseToken;
}

QCoro::Task<void> SecureTokenStorage::clearSession() { co_await clear(*m_device); }

QCoro::Task<void> SecureTokenStorage::saveAccountSession(const UnifiedAccountSession& session)
{
    co_await save(*m_account, QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::optional<UnifiedAccountSession>> SecureTokenStorage::readAccountSession()
{
    auto json = co_await read(*m_account);
    if (!json)
        co_return std::nullopt;
    co_return UnifiedAccountSession::fromJson(*json);
}

QCoro::Task<void> SecureTokenStorage::clearAccountSession() { co_await clear(*m_account); }

QCoro::Task<void> SecureTokenStorage::saveDeviceId(const QString& id)
{
    try {
        co_await m_keyStore->write(QLatin1String(kDeviceIdKey), id);
    } catch (...) {
    }
    // The id is no credential; its twin in the preferences survives a refusing keychain.
    m_preferences->setStoredDeviceId(id);
}

QCoro::Task<std::optional<QString>> SecureTokenStorage::readStoredDeviceId()
{
    std::optional<QString> id;
    try {
        id = co_await m_keyStore->read(QLatin1String(kDeviceIdKey));
    } catch (...) {
        id.reset();
    }
    if (id && !id->isEmpty())
        co_return id;
    co_return m_preferences->getStoredDeviceId();
}
