#pragma once

#include "core/storage/SessionRecords.h"

#include <QCoroFwd>
#include <QString>

#include <memory>
#include <optional>

class AppPreferences;
class KeyStore;

// The two session records and the device id in the keychain. When the keychain refuses a session, the
// session lives in memory for the rest of the run and is never written anywhere else.
class SecureTokenStorage {
public:
    static constexpr auto kDeviceSessionKey = "vornalux_license_session";
    static constexpr auto kAccountSessionKey = "quenvo_account_session";
    static constexpr auto kDeviceIdKey = "vornalux_device_id";

    SecureTokenStorage(std::shared_ptr<KeyStore> keyStore, std::shared_ptr<AppPreferences> preferences);
    ~SecureTokenStorage();

    QCoro::Task<void> saveSession(const DeviceSession& session);
    QCoro::Task<std::optional<DeviceSession>> readSession();
    QCoro::Task<std::optional<QString>> readSessionToken();
    QCoro::Task<void> clearSession();

    QCoro::Task<void> saveAccountSession(const UnifiedAccountSession& session);
    QCoro::Task<std::optional<UnifiedAccountSession>> readAccountSession();
    QCoro::Task<void> clearAccountSession();

    QCoro::Task<void> saveDeviceId(const QString& id);
    QCoro::Task<std::optional<QString>> readStoredDeviceId();

private:
    struct Record;
    QCoro::Task<void> save(Record& record, QString text);
    QCoro::Task<std::optional<QJsonObject>> read(Record& record);
    QCoro::Task<void> clear(Record& record);

    std::shared_ptr<KeyStore> m_keyStore;
    std::shared_ptr<AppPreferences> m_preferences;
    std::unique_ptr<Record> m_device;
    std::unique_ptr<Record> m_account;
};
