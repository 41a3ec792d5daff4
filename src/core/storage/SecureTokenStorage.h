#pragma once

#include "core/storage/SessionRecords.h"

#include <QCoroFwd>
#include <QString>

#include <memory>
#include <optional>

class AppPreferences;
class KeyStore;

// The two session records and the device id in the keychain, with a write-through copy in memory.
//
// Reads after the first come from memory: the device token is read before every request, and a keychain
// call per request costs more than the request itself. Writes change the copy at once and reach the
// keychain in the background, so a keychain that waits for its user (the desktop's "choose a password for
// the new keyring" prompt) never holds sign-in. A write the keychain refused or left unanswered is kept and
// retried on the next write and when the keychain answers again; until then the record lives for this run
// only. A session is never written anywhere but the keychain.
class SecureTokenStorage {
public:
    static constexpr auto kDeviceSessionKey = "vornalux_license_session";
    static constexpr auto kAccountSessionKey = "quenvo_account_session";
    static constexpr auto kDeviceIdKey = "vornalux_device_id";

    SecureTokenStorage(std::shared_ptr<KeyStore> keyStore, std::shared_ptr<AppPreferences> preferences);
    ~SecureTokenStorage();
    SecureTokenStorage(const SecureTokenStorage&) = delete;
    SecureTokenStorage& operator=(const SecureTokenStorage&) = delete;

    QCoro::Task<void> saveSession(const DeviceSession& session);
    QCoro::Task<std::optional<DeviceSession>> readSession();
    QCoro::Task<std::optional<QString>> readSessionToken();
    QCoro::Task<void> clearSession();

    QCoro::Task<void> saveAccountSession(const UnifiedAccountSession& session);
    QCoro::Task<std::optional<UnifiedAccountSession>> readAccountSession();
    QCoro::Task<void> clearAccountSession();

    QCoro::Task<void> saveDeviceId(const QString& id);
    QCoro::Task<std::optional<QString>> readStoredDeviceId();

    // Retries what the keychain has not taken yet and waits until every write has ended. True when the
    // keychain holds everything written; false when it refused or left something unanswered (that part
    // stays in memory and is tried again later). For the moments before the process ends on purpose.
    QCoro::Task<bool> flush();

private:
    struct Shared;
    std::shared_ptr<Shared> d;
};
