#pragma once

#include "domain/Caller.h"
#include "store/CoherentCache.h"

#include <QJsonObject>

#include <QString>

#include <functional>
#include <mutex>

namespace vornalux::service {

class Clock;
class Credits;
class Database;
struct ServiceConfig;

struct AccountTokens {
    QString accountId;
    QString phoneMasked;
    QString status;
    QString accessToken;
    QString refreshToken;
    qint64 accessExpiresAtMs = 0;
    qint64 refreshExpiresAtMs = 0;

    // The sign-in answer: {"access_token", "refresh_token", "access_expires_at", "refresh_expires_at",
    // "token_type", "account": {"id", "phone_masked", "status"}}
    QJsonObject toJson() const;
};

struct DeviceInfo {
    QString deviceId;
    QString deviceName;
    QString os;
    QString osVersion;
    QString appVersion;
};

// Phone sign-in, account tokens and device sessions. Every token is random (256 bits) and only its SHA-256
// is stored, so a copy of the database lets nobody sign in.
class Accounts {
public:
    // Where the stand-in "sends" a verification code; by default a line on standard output.
    using SmsSink = std::function<void(const QString& phone, const QString& code)>;

    Accounts(Database& database, const Clock& clock, const ServiceConfig& config, Credits& credits);

    void setSmsSink(SmsSink sink);

    // Failures are ApiErrors meant for the {"detail"} answers of the sign-in endpoints.
    void startPhoneSignIn(const QString& phone);
    AccountTokens verifyPhoneCode(const QString& phone, const QString& code, const QString& deviceId);
    AccountTokens refreshAccount(const QString& refreshToken, const QString& deviceId);
    void logout(const Caller& caller, const QString& refreshToken);

    // Creates (or replaces) this account's session on a device; the answer is a complete device session.
    QJsonObject createDeviceSession(const Caller& caller, const DeviceInfo& device);
    // Exchanges a device token, also an expired one, for a new one; the old token stops working.
    QJsonObject refreshDeviceSession(const QString& licenseToken, const QString& deviceId);

    // Throw a 401 DomainError when the token is unknown, expired or revoked.
    Caller authenticateDevice(const QString& token);
    Caller authenticateAccount(const QString& token);

    static QString maskPhone(const QString& phone);
    static bool isValidPhone(const QString& phone);

    static constexpr int kCodeLifetimeSeconds = 300;
    static constexpr int kResendIntervalSeconds = 60;
    static constexpr int kMaxCodeAttempts = 5;
    // A device token may be refreshed this long after it expired; later the user signs in again.
    static constexpr qint64 kDeviceRefreshGraceSeconds = 30LL * 24 * 3600;

private:
    QJsonObject deviceSessionJson(const QString& token, qint64 expiresAtMs, const QString& accountId,
                                  const DeviceInfo& device, const QString& status);
    AccountTokens issueAccountTokens(const QString& accountId, const QString& deviceId);

    struct DeviceToken {
        Caller caller;
        qint64 expiresAtMs = 0;
    };

    Database& m_database;
    const Clock& m_clock;
    const ServiceConfig& m_config;
    Credits& m_credits;
    // Device token hash → its session, so a request is authenticated without a query; every write to the
    // device sessions drops the lot, and expiry is checked on each use.
    CoherentCache<QString, DeviceToken> m_deviceTokens;
    std::mutex m_sinkMutex;
    SmsSink m_smsSink;
};

} // namespace vornalux::service
