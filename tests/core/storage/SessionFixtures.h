/*
 * Builds the sample sessions that storage tests save, read back and compare as whole values. Each
 * call returns a new object, so a test can alter one and still compare with the original.
 */
#pragma once

#include "core/storage/SessionRecords.h"

// Sessions with every field set to something other than its default, so a lost field shows.
inline DeviceSession sampleDeviceSession() {
    DeviceSession s;
    s.licenseToken = QStringLiteral("lic-SECRET-7f3a9c");
    // The 123 milliseconds reveal a stored form that cuts times to whole seconds.
    s.expiresAt = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    // The figures agree with each other: 500 - 120 = 380 and 10 - 0 = 10.
    s.quotaBalances = {QuotaBalance{QStringLiteral("Q_COIN"), 500, 120, 380},
                       QuotaBalance{QStringLiteral("OTHER"), 10, 0, 10}};
    s.publicEngineInfo.imageEngineName = QStringLiteral("视觉引擎");
    s.publicEngineInfo.engineStatus = QStringLiteral("繁忙");
    // Six strings are set by position, so swapping two would still compile.
    s.device =
        DeviceSnapshot{QStringLiteral("dev-1"), QStringLiteral("Studio Mac"), QStringLiteral("macOS"),
                       QStringLiteral("14.5"),  QStringLiteral("0.3.2"),      QStringLiteral("REVOKED")};
    return s;
}

inline UnifiedAccountSession sampleAccountSession() {
    UnifiedAccountSession s;
    s.accessToken = QStringLiteral("acc-SECRET-91b2");
    s.refreshToken = QStringLiteral("ref-SECRET-c0ffee");
    s.accessExpiresAt = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
    s.refreshExpiresAt = QDateTime(QDate(2030, 2, 3), QTime(4, 5, 6), Qt::UTC);
    s.account =
        UnifiedAccountInfo{QStringLiteral("acct-9"), QStringLiteral("138****0000"), QStringLiteral("frozen")};
    return s;
}
