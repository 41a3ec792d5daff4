#pragma once

#include "core/di/Container.h"
#include "core/storage/SessionRecords.h"
#include "features/auth/domain/AccountModels.h"

#include <QCoroFwd>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ApiClient;
class DeviceProfileService;
class SecureTokenStorage;

// The account side of the service: phone sign-in, the account session and the device session built from
// it, balances, wallet, redeem codes and usage. Keeps the stored sessions in step with what the service
// answered; a failed request leaves them as they were (sign-out excepted, which always clears them).
class AccountRepository {
public:
    AccountRepository(std::shared_ptr<ApiClient> apiClient, std::shared_ptr<SecureTokenStorage> tokenStorage,
                      std::shared_ptr<DeviceProfileService> deviceProfiles);
    ~AccountRepository();

    QCoro::Task<void> sendPhoneCode(QString phone);
    QCoro::Task<UnifiedAccountSession> verifyPhoneCode(QString code, QString phone);
    QCoro::Task<UnifiedAccountSession> refreshAccountSession(UnifiedAccountSession session);
    QCoro::Task<void> logoutAccount(UnifiedAccountSession session);
    QCoro::Task<DeviceSession> createUnifiedAccountSession(UnifiedAccountSession accountSession);

    QCoro::Task<QList<QuotaBalance>> getQuotaBalances();
    QCoro::Task<QList<QCoinPack>> getQCoinPacks();
    QCoro::Task<QCoinOrder> createQCoinOrder(QCoinPack pack);
    QCoro::Task<QCoinOrderStatus> getQCoinOrderStatus(QString orderNo);
    QCoro::Task<RedeemResult> redeemCode(QString code);
    QCoro::Task<QList<UsageLog>> getUsageLogs();

    QCoro::Task<void> saveSession(DeviceSession session);
    QCoro::Task<std::optional<DeviceSession>> getStoredSession();
    QCoro::Task<void> clearSession();
    QCoro::Task<std::optional<UnifiedAccountSession>> getStoredAccountSession();

private:
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<SecureTokenStorage> m_tokens;
    std::shared_ptr<DeviceProfileService> m_deviceProfiles;
};

extern const Provider<AccountRepository> accountRepositoryProvider;
