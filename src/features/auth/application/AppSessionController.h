#pragma once

#include "core/di/Container.h"
#include "core/storage/SessionRecords.h"
#include "features/auth/domain/AccountModels.h"

#include <QCoroFwd>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppPreferences;
class ServiceReachability;
class SessionInvalidationNotifier;

enum class SessionState {
    unknown,
    refreshing,
    sendingCode,
    verifyingCode,
    signedIn,
    signedOut,
    accountRequired
};
enum class ServiceStatus { checking, connected, failed };

QString sessionStateName(SessionState state);
// "ServiceStatus." followed by the value name.
QString serviceStatusText(ServiceStatus status);

struct QuotaOverview {
    qint64 remaining = 0;
    qint64 total = 0;

    bool isEmpty() const { return remaining == 0 && total == 0; }
    // The balance of quota type "Q_COIN"; empty when there is none.
    static QuotaOverview fromBalances(const QList<QuotaBalance>& balances);
    bool operator==(const QuotaOverview&) const = default;
};

// The one observable owner of who is signed in on this machine. Everything it does ends in its fields and
// one changed() signal: failures become messages, never exceptions (quota reloads and redeem codes aside,
// which the calling page reports).
//
// The controller must outlive any rebuild of the API client, so it never keeps a repository: it reads them
// from the container when it needs one, and is itself built only from start-up objects and the
// invalidation notifier.
class AppSessionController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    AppSessionController(Container& container, std::shared_ptr<AppPreferences> preferences,
                         std::shared_ptr<SessionInvalidationNotifier> invalidationNotifier,
                         QString appVersion, QObject* parent = nullptr);
    ~AppSessionController() override;

    SessionState state() const { return m_state; }
    ServiceStatus serviceStatus() const { return m_serviceStatus; }
    // False while requests fail to reach the service after start-up. Unlike a failed start it keeps the
    // user where they are: only the header badge says so, until a "health" probe answers again.
    bool serviceReachable() const { return m_serviceReachable; }
    const QString& statusText() const { return m_statusText; }
    const std::optional<QString>& message() const { return m_message; }
    const std::optional<QString>& serviceError() const { return m_serviceError; }
    const std::optional<UnifiedAccountSession>& accountSession() const { return m_accountSession; }
    const std::optional<DeviceSession>& deviceSession() const { return m_deviceSession; }
    const QuotaOverview& quotaOverview() const { return m_quotaOverview; }
    bool isReady() const { return m_isReady; }
    bool isHandlingInvalidation() const { return m_isHandlingInvalidation; }
    bool codeSent() const { return m_codeSent; }
    const QString& pendingPhone() const { return m_pendingPhone; }
    const std::optional<QDateTime>& resendAvailableAt() const { return m_resendAvailableAt; }
    bool privacyPolicyAccepted() const { return m_privacyPolicyAccepted; }
    const QString& appVersion() const { return m_appVersion; }

    QString preferredHomeRoute() const;
    bool shouldShowLaunchScreen() const;
    int phoneCodeResendSeconds() const;

    QCoro::Task<void> initialize();
    // Starts initialize() without waiting for it, once: creating the controller schedules this for the
    // event loop's next pass, and start-up calls it sooner, beside building the first screen, so a signed-in
    // start does not wait for that screen to be painted.
    void startInitialize();
    QCoro::Task<bool> sendPhoneCode(QString phone);
    QCoro::Task<bool> verifyPhoneCode(QString phone, QString code);
    void setPrivacyPolicyAccepted(bool accepted);
    QCoro::Task<void> logoutAccount();
    QCoro::Task<void> retryInitialization();
    QCoro::Task<void> refreshQuotaState();
    QCoro::Task<RedeemResult> redeemCode(QString code);
    QCoro::Task<void> handleUnauthorized();
    void rememberLastRoute(const QString& location);

    // Follows what the API client learns of the service's reach; probes "health" every `probeInterval`
    // while it is out of reach.
    void watchReachability(std::shared_ptr<ServiceReachability> reachability,
                           std::chrono::milliseconds probeInterval = std::chrono::seconds(10));

    // Tests drive the resend countdown with their own clock.
    void setClock(Clock clock);
    QDateTime now() const;

Q_SIGNALS:
    void changed();
    // The balance was reloaded; the dashboard summary should be fetched again.
    void quotaStateRefreshed();

private:
    void notify() { Q_EMIT changed(); }
    void showAccountRequired(std::optional<QString> message);
    void handleInvalidSession();
    QCoro::Task<void> checkHealth();
    QCoro::Task<void> probeHealth();
    void followReachability(bool reachable);
    static QString messageFromError(std::exception_ptr error);

    Container& m_container;
    std::shared_ptr<AppPreferences> m_preferences;
    std::shared_ptr<SessionInvalidationNotifier> m_invalidationNotifier;
    QMetaObject::Connection m_invalidationConnection;
    Clock m_clock;

    SessionState m_state = SessionState::unknown;
    ServiceStatus m_serviceStatus = ServiceStatus::checking;
    QString m_statusText;
    std::optional<QString> m_message;
    std::optional<QString> m_serviceError;
    std::optional<UnifiedAccountSession> m_accountSession;
    std::optional<DeviceSession> m_deviceSession;
    QuotaOverview m_quotaOverview;
    bool m_isReady = false;
    bool m_isHandlingInvalidation = false;
    bool m_initializeStarted = false;
    bool m_codeSent = false;
    QString m_pendingPhone;
    std::optional<QDateTime> m_resendAvailableAt;
    bool m_privacyPolicyAccepted = false;
    bool m_serviceReachable = true;
    std::shared_ptr<ServiceReachability> m_reachability;
    QTimer m_healthProbe;
    bool m_probing = false;
    QString m_appVersion;
};

// Creating the controller starts its start-up sequence on the next turn of the event loop, so nothing the
// sequence reads is recorded as something the controller was built from.
extern const Provider<AppSessionController> sessionControllerProvider;
