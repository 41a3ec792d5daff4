#pragma once

#include "core/device/DeviceProfileService.h" // DeviceProfile

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Account-side answers of the service. Readers never fail on a missing key; a key of the wrong JSON type
// throws JsonReadError naming the key.

struct HealthStatus {
    QString status;
    QString api;
    QString database;
    QString redis;
    QString version;
    QDateTime timestamp; // the start of the epoch when missing or unreadable

    static HealthStatus fromJson(const QJsonObject& json);
};

struct QCoinPack {
    QString id;
    QString name;
    qint64 serviceCredits = 0;
    double price = 0;
    QString description;
    QString productScope;
    qint64 validDays = 0;
    QString terms;
    bool eligible = true;
    std::optional<QString> eligibilityMessage;

    static QCoinPack fromJson(const QJsonObject& json);
};

struct QCoinOrder {
    QString orderNo;
    QString paymentUrl;

    static QCoinOrder fromJson(const QJsonObject& json);
};

struct QCoinOrderStatus {
    QString status;
    qint64 serviceCredits = 0;

    bool isPaid() const { return status == QLatin1StringView("PAID"); }
    static QCoinOrderStatus fromJson(const QJsonObject& json);
};

struct RedeemResult {
    qint64 creditedServiceCredits = 0;
    qint64 balance = 0;
    bool deduplicated = false;
    // The answer says how much was credited (0 included); an answer without it confirms nothing.
    bool statesCredit = false;

    static RedeemResult fromJson(const QJsonObject& json);
};

struct UsageLog {
    qint64 amount = 0;
    QString action;
    qint64 beforeRemaining = 0;
    qint64 afterRemaining = 0;

    static UsageLog fromJson(const QJsonObject& json);
};
