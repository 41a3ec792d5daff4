#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// The records kept in the keychain. Readers never fail on a missing key; a key of the wrong JSON type
// throws JsonReadError. toJson() gives the stored form.

struct UnifiedAccountInfo {
    QString id;
    QString phoneMasked;
    QString status = QStringLiteral("active");

    static UnifiedAccountInfo fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const UnifiedAccountInfo&) const = default;
};

struct UnifiedAccountSession {
    QString accessToken;
    QString refreshToken;
    QDateTime accessExpiresAt;
    QDateTime refreshExpiresAt;
    UnifiedAccountInfo account;

    static UnifiedAccountSession fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    // New tokens and expiry dates from an account refresh answer; whatever it lacks stays as it was.
    UnifiedAccountSession copyWithTokens(const QJsonObject& refreshAnswer) const;
    bool operator==(const UnifiedAccountSession&) const = default;
};

struct QuotaBalance {
    QString quotaType;
    qint64 total = 0;
    qint64 used = 0;
    qint64 remaining = 0;

    static QuotaBalance fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const QuotaBalance&) const = default;
};

struct PublicEngineInfo {
    QString imageEngineName = QStringLiteral("Vornalux Vision Engine");
    QString copyEngineName = QStringLiteral("Vornalux Copy Engine");
    QString posterEngineName = QStringLiteral("Vornalux Poster Engine");
    QString workflowEngineName = QStringLiteral("Vornalux 自研算法引擎");
    QString engineStatus = QStringLiteral("正常");

    static PublicEngineInfo fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const PublicEngineInfo&) const = default;
};

struct DeviceSnapshot {
    QString deviceId;
    QString deviceName;
    QString os;
    QString osVersion;
    QString appVersion;
    QString status = QStringLiteral("ACTIVE");

    static DeviceSnapshot fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const DeviceSnapshot&) const = default;
};

struct DeviceSession {
    QString licenseToken;
    QDateTime expiresAt;
    QList<QuotaBalance> quotaBalances;
    PublicEngineInfo publicEngineInfo;
    DeviceSnapshot device;

    // A missing "license_token" is a reading failure.
    static DeviceSession fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const DeviceSession&) const = default;
};
