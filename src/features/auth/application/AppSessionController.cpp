/*
 * Runs the client's sign-in: it probes the service, restores or creates an account session,
 * exchanges that for a device session and derives the quota overview from it. A start goes from
 * the provider at the end through startInitialize() to initialize(), which ends signed in, at the
 * phone login, or with a failed service that is retried when the service is back in reach. State
 * lives in members that the methods change and then publish with notify(). Reachability changes
 * and invalid-session signals enter the same state from outside, so flags keep probes and
 * invalidation handling from overlapping.
 */
#include "features/auth/application/AppSessionController.h"

#include "core/config/AppConfig.h"
#include "core/di/StartupProviders.h"
#include "core/logging/GuardedZone.h"
#include "core/network/ApiException.h"
#include "core/network/NetworkProviders.h"
#include "core/network/ServiceReachability.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/storage/AppPreferences.h"
#include "features/auth/data/AccountRepository.h"
#include "features/auth/data/ServiceHealthRepository.h"
#include "shared/kit/ErrorText.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
const QString kConnecting = u"正在连接服务端..."_s;
const QString kLaunchRoute = u"/launch"_s;

// Accepts a 1 followed by exactly ten more digits. The callers trim the input first, since a space
// at either end would fail the match.
bool isValidPhone(const QString& phone) {
    static const QRegularExpression pattern(u"^1\\d{10}$"_s);
    return pattern.match(phone).hasMatch();
}

bool isValidCode(const QString& code) {
    static const QRegularExpression pattern(u"^\\d{4,8}$"_s);
    return pattern.match(code).hasMatch();
}
} // namespace

QString sessionStateName(SessionState state) {
    switch (state) {
    case SessionState::unknown:
        return u"unknown"_s;
    case SessionState::refreshing:
        return u"refreshing"_s;
    case SessionState::sendingCode:
        return u"sendingCode"_s;
    case SessionState::verifyingCode:
        return u"verifyingCode"_s;
    case SessionState::signedIn:
        return u"signedIn"_s;
    case SessionState::signedOut:
        return u"signedOut"_s;
    case SessionState::accountRequired:
        return u"accountRequired"_s;
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new state is not handled above.
    return u"unknown"_s;
}

QString serviceStatusText(ServiceStatus status) {
    switch (status) {
    case ServiceStatus::checking:
        return u"ServiceStatus.checking"_s;
    case ServiceStatus::connected:
        return u"ServiceStatus.connected"_s;
    case ServiceStatus::failed:
        return u"ServiceStatus.failed"_s;
    }
    return u"ServiceStatus.checking"_s;
}

// The first "Q_COIN" balance wins and later ones are ignored. With total 100, used 30 and
// remaining 70 the result is {70, 100}; a list without that type gives a default overview.
QuotaOverview QuotaOverview::fromBalances(const QList<QuotaBalance>& balances) {
    for (const auto& balance : balances) {
        if (balance.quotaType == "Q_COIN"_L1)
            return {balance.remaining, balance.total};
    }
    return {};
}

AppSessionController::AppSessionController(Container& container, std::shared_ptr<AppPreferences> preferences,
                                           std::shared_ptr<SessionInvalidationNotifier> invalidationNotifier,
                                           QString appVersion, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_preferences(std::move(preferences))
    , m_invalidationNotifier(std::move(invalidationNotifier))
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_statusText(kConnecting)
    , m_appVersion(std::move(appVersion)) {
    // The notifier may be null; the connection then stays empty and the disconnect in the
    // destructor does nothing.
    if (m_invalidationNotifier) {
        m_invalidationConnection =
            connect(m_invalidationNotifier.get(), &SessionInvalidationNotifier::changed, this,
                    &AppSessionController::handleInvalidSession);
    }
}

AppSessionController::~AppSessionController() {
    // The notifier is shared and may outlive the controller. Disconnecting here stops its signal
    // before the members the handler uses are destroyed.
    disconnect(m_invalidationConnection);
}

void AppSessionController::setClock(Clock clock) {
    m_clock = std::move(clock);
}

// Both the resend deadline and its countdown take the time from here, so a replaced clock moves
// them together.
QDateTime AppSessionController::now() const {
    return m_clock();
}

// An exception_ptr can't be inspected directly, so it is rethrown to sort it by type. It must hold
// an exception: rethrowing a null pointer is undefined, and the callers pass one caught in a
// handler.
QString AppSessionController::messageFromError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException&) {
        // Scrubbed, and a plain sentence where the service's text was written for its logs.
        return errorText(error);
    } catch (...) {
        return u"请求失败，请稍后重试。"_s;
    }
}

// Failures don't leave this coroutine: they become m_serviceStatus and m_serviceError, and
// initialize() reads the status to decide whether to go on. It does not call notify() itself, so
// the caller publishes the outcome.
QCoro::Task<void> AppSessionController::checkHealth() {
    // The controller may be gone when the answer comes (the container that held it was torn down).
    QPointer<AppSessionController> self(this);
    try {
        const auto repository = m_container.read(serviceHealthRepositoryProvider);
        co_await repository->fetchHealth();
        if (!self)
            co_return;
        m_serviceStatus = ServiceStatus::connected;
        m_statusText = u"服务端已连接"_s;
        m_serviceError.reset();
    } catch (...) {
        if (!self)
            co_return;
        m_serviceStatus = ServiceStatus::failed;
        m_statusText = u"服务端连接失败"_s;
        m_serviceError = messageFromError(std::current_exception());
    }
}

void AppSessionController::watchReachability(std::shared_ptr<ServiceReachability> reachability,
                                             std::chrono::milliseconds probeInterval) {
    m_reachability = std::move(reachability);
    m_healthProbe.setInterval(probeInterval);
    // A probe can last longer than the interval; m_probing makes the timer skip a tick instead of
    // starting a second request.
    connect(&m_healthProbe, &QTimer::timeout, this, [this] {
        if (!m_probing)
            GuardedZone::runDetached(probeHealth());
    });
    connect(m_reachability.get(), &ServiceReachability::reachabilityChanged, this,
            &AppSessionController::followReachability);
    // The signal reports later changes only, so the current state is applied once by hand. A
    // service already out of reach starts the probe timer here.
    followReachability(m_reachability->isReachable());
}

// The timer is adjusted before the early return, so a repeated report still leaves it in the right
// state. An active timer is not started again, as that would restart its interval and could put
// the next probe off. The restart at the end needs m_isReady, which a start sets when it ends, and
// a failed status, which initialize() replaces with checking before it first waits.
void AppSessionController::followReachability(bool reachable) {
    if (reachable)
        m_healthProbe.stop();
    else if (!m_healthProbe.isActive())
        m_healthProbe.start();
    if (reachable == m_serviceReachable)
        return;
    m_serviceReachable = reachable;
    notify();
    // A start that failed for want of the service starts again by itself once the service answers.
    if (reachable && m_serviceStatus == ServiceStatus::failed && m_isReady)
        GuardedZone::runDetached(retryInitialization());
}

QCoro::Task<void> AppSessionController::probeHealth() {
    QPointer<AppSessionController> self(this);
    m_probing = true;
    try {
        // An answer of any kind reaches the API client first, which reports the service back in reach.
        const auto repository = m_container.read(serviceHealthRepositoryProvider);
        co_await repository->fetchHealth();
    } catch (...) {
    }
    if (self)
        self->m_probing = false;
}

// Lets the first start happen once, however often it is asked for. retryInitialization() calls
// initialize() directly and so is not held back by this flag.
void AppSessionController::startInitialize() {
    if (m_initializeStarted)
        return;
    m_initializeStarted = true;
    GuardedZone::runDetached(initialize());
}

QCoro::Task<void> AppSessionController::initialize() {
    // The controller can be destroyed during any wait below, so self is tested after each one
    // before a member is touched.
    QPointer<AppSessionController> self(this);
    m_state = SessionState::unknown;
    m_serviceStatus = ServiceStatus::checking;
    m_statusText = kConnecting;
    m_message.reset();
    m_serviceError.reset();
    m_privacyPolicyAccepted = m_preferences->isPrivacyPolicyAccepted();
    notify();

    co_await checkHealth();
    if (!self)
        co_return;
    // An unreachable service ends the start before the stored session is read, so being offline
    // does not clear it. Setting m_isReady lets followReachability() retry later.
    if (m_serviceStatus == ServiceStatus::failed) {
        m_isReady = true;
        m_state = SessionState::signedOut;
        notify();
        co_return;
    }

    // C++ does not allow co_await inside a catch handler, and the cleanup has to wait for the
    // keychain. The handler therefore keeps the exception, and the work follows after it.
    std::exception_ptr failure;
    try {
        const auto repository = m_container.read(accountRepositoryProvider);
        const auto stored = co_await repository->getStoredAccountSession();
        if (!self)
            co_return;
        if (!stored) {
            showAccountRequired(std::nullopt);
            co_return;
        }
        m_state = SessionState::refreshing;
        notify();

        const auto account = co_await repository->refreshAccountSession(*stored);
        if (!self)
            co_return;
        // Set before the device session is requested. If that request throws, the failure branch
        // below resets it again, so no account is left without its device session.
        m_accountSession = account;
        const auto device = co_await repository->createUnifiedAccountSession(account);
        if (!self)
            co_return;
        m_deviceSession = device;
        m_state = SessionState::signedIn;
        m_quotaOverview = QuotaOverview::fromBalances(device.quotaBalances);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    // Any failure in restoring, refreshing or exchanging the session drops the stored one and
    // leads to the phone login, with the reason as the message.
    if (failure) {
        try {
            co_await m_container.read(accountRepositoryProvider)->clearSession();
        } catch (...) {
            // Clearing a keychain entry cannot fail in a way the user could act on.
        }
        if (!self)
            co_return;
        m_accountSession.reset();
        m_deviceSession.reset();
        showAccountRequired(messageFromError(failure));
        co_return;
    }

    m_statusText = u"账户已连接"_s;
    m_isReady = true;
    notify();
}

// The common way to the phone login. It replaces the previous message, so passing nothullopt
// clears it, and it marks the start as ended.
void AppSessionController::showAccountRequired(std::optional<QString> message) {
    m_state = SessionState::accountRequired;
    m_statusText = u"手机号登录"_s;
    m_message = std::move(message);
    m_isReady = true;
    notify();
}

// The phone is taken by value because the coroutine still uses it after waiting. Invalid input
// returns false with a message and leaves the state alone.
QCoro::Task<bool> AppSessionController::sendPhoneCode(QString phone) {
    QPointer<AppSessionController> self(this);
    phone = phone.trimmed();
    if (!isValidPhone(phone)) {
        m_message = u"请输入正确的 11 位手机号。"_s;
        notify();
        co_return false;
    }
    m_state = SessionState::sendingCode;
    m_message.reset();
    notify();

    std::exception_ptr failure;
    try {
        co_await m_container.read(accountRepositoryProvider)->sendPhoneCode(phone);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // Success and failure both return to the login state. A failure leaves the pending phone, the
    // sent flag and the resend time from an earlier code untouched.
    m_state = SessionState::accountRequired;
    if (failure) {
        m_message = messageFromError(failure);
        notify();
        co_return false;
    }
    m_pendingPhone = phone;
    m_codeSent = true;
    m_resendAvailableAt = now().addSecs(60);
    m_statusText = u"验证码已发送"_s;
    notify();
    co_return true;
}

QCoro::Task<bool> AppSessionController::verifyPhoneCode(QString phone, QString code) {
    QPointer<AppSessionController> self(this);
    phone = phone.trimmed();
    code = code.trimmed();
    if (!isValidPhone(phone)) {
        m_message = u"请输入正确的 11 位手机号。"_s;
        notify();
        co_return false;
    }
    if (!isValidCode(code)) {
        m_message = u"请输入短信验证码。"_s;
        notify();
        co_return false;
    }
    m_state = SessionState::verifyingCode;
    m_message.reset();
    notify();

    std::exception_ptr failure;
    // Both results are held in locals until the second request has succeeded. If the code is
    // accepted but the device session fails, the members don't show half a sign-in.
    std::optional<UnifiedAccountSession> account;
    std::optional<DeviceSession> device;
    try {
        const auto repository = m_container.read(accountRepositoryProvider);
        account = co_await repository->verifyPhoneCode(code, phone);
        device = co_await repository->createUnifiedAccountSession(*account);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        m_state = SessionState::accountRequired;
        m_message = messageFromError(failure);
        notify();
        co_return false;
    }
    m_accountSession = account;
    m_deviceSession = device;
    m_state = SessionState::signedIn;
    m_codeSent = false;
    m_pendingPhone.clear();
    m_resendAvailableAt.reset();
    m_statusText = u"账户已连接"_s;
    m_quotaOverview = QuotaOverview::fromBalances(device->quotaBalances);
    notify();
    co_return true;
}

void AppSessionController::setPrivacyPolicyAccepted(bool accepted) {
    m_privacyPolicyAccepted = accepted;
    m_preferences->setPrivacyPolicyAccepted(accepted);
    notify();
}

QCoro::Task<void> AppSessionController::logoutAccount() {
    QPointer<AppSessionController> self(this);
    if (m_accountSession) {
        // A copy in the coroutine frame stays valid if m_accountSession is reset while the service
        // is answering.
        const UnifiedAccountSession session = *m_accountSession;
        bool failed = false;
        try {
            co_await m_container.read(accountRepositoryProvider)->logoutAccount(session);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            // The service could not be told; the local sign-out below happens anyway.
            try {
                co_await m_container.read(accountRepositoryProvider)->clearSession();
            } catch (...) {
            }
        }
        if (!self)
            co_return;
    }
    m_accountSession.reset();
    m_deviceSession.reset();
    m_quotaOverview = {};
    m_codeSent = false;
    m_pendingPhone.clear();
    m_resendAvailableAt.reset();
    showAccountRequired(std::nullopt);
}

QCoro::Task<void> AppSessionController::retryInitialization() {
    // Everything built on the API client goes with it, so a changed base address takes effect at once.
    m_container.invalidate(apiClientProvider);
    co_await initialize();
}

QCoro::Task<void> AppSessionController::refreshQuotaState() {
    QPointer<AppSessionController> self(this);
    // Without a device session there is nothing to update, so no request is made. Exceptions from
    // the calls below pass to the caller.
    if (!m_deviceSession)
        co_return;
    const auto repository = m_container.read(accountRepositoryProvider);
    const auto balances = co_await repository->getQuotaBalances();
    const auto stored = co_await repository->getStoredSession();
    if (!self)
        co_return;
    if (!m_deviceSession && !stored)
        co_return; // signed out meanwhile: nothing to update
    // The stored copy may carry a token the API client refreshed meanwhile; keep it.
    DeviceSession updated = stored ? *stored : *m_deviceSession;
    updated.quotaBalances = balances;
    // Saved before the members change: if saving throws, the session and overview in memory keep
    // their old values.
    co_await repository->saveSession(updated);
    if (!self)
        co_return;
    m_deviceSession = updated;
    m_quotaOverview = QuotaOverview::fromBalances(balances);
    Q_EMIT quotaStateRefreshed();
    notify();
}

QCoro::Task<RedeemResult> AppSessionController::redeemCode(QString code) {
    QPointer<AppSessionController> self(this);
    const auto result = co_await m_container.read(accountRepositoryProvider)->redeemCode(code);
    // Fetches the balances again so the overview includes what the code added. A redemption that
    // throws skips this, and the result is still returned if the controller is gone.
    if (self)
        co_await self->refreshQuotaState();
    co_return result;
}

// Several requests can be refused at about the same time; the flag turns their signals into one
// recovery while it is running.
void AppSessionController::handleInvalidSession() {
    if (m_isHandlingInvalidation)
        return;
    m_isHandlingInvalidation = true;
    QPointer<AppSessionController> self(this);
    // The controller is passed as a parameter, which is copied into the coroutine frame. A capture
    // would live in the temporary lambda and be gone once the coroutine resumes after a wait.
    GuardedZone::runDetached([](QPointer<AppSessionController> self) -> QCoro::Task<void> {
        try {
            co_await self->handleUnauthorized();
        } catch (...) {
            if (self)
                self->m_isHandlingInvalidation = false;
            // The flag is released first, so a later signal is handled again, and the error still
            // goes on to the detached runner.
            throw;
        }
        if (self)
            self->m_isHandlingInvalidation = false;
    }(self));
}

// Drops the refused device session but keeps the account session, and uses that to obtain a new
// device session without asking the user. The phone login appears when there is no account session
// or the exchange fails.
QCoro::Task<void> AppSessionController::handleUnauthorized() {
    QPointer<AppSessionController> self(this);
    try {
        co_await m_container.read(accountRepositoryProvider)->clearSession();
    } catch (...) {
    }
    if (!self)
        co_return;
    m_deviceSession.reset();
    m_quotaOverview = {};
    if (!m_accountSession) {
        showAccountRequired(u"登录已失效，请重新验证手机号。"_s);
        co_return;
    }
    const UnifiedAccountSession account = *m_accountSession;
    std::exception_ptr failure;
    std::optional<DeviceSession> device;
    try {
        device = co_await m_container.read(accountRepositoryProvider)->createUnifiedAccountSession(account);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showAccountRequired(messageFromError(failure));
        co_return;
    }
    m_deviceSession = device;
    m_state = SessionState::signedIn;
    m_quotaOverview = QuotaOverview::fromBalances(device->quotaBalances);
    notify();
}

// The launch route is not stored, since preferredHomeRoute() would otherwise send the user back to
// it.
void AppSessionController::rememberLastRoute(const QString& location) {
    if (location == kLaunchRoute)
        return;
    if (m_preferences->getLastRoute() == location)
        return; // the shell rebuilds often; skip writes that change nothing
    m_preferences->setLastRoute(location);
}

QString AppSessionController::preferredHomeRoute() const {
    const auto stored = m_preferences->getLastRoute();
    return stored && !stored->isEmpty() ? *stored : u"/dashboard"_s;
}

// The main screens need a finished start, a service that has not failed, the signed-in state and a
// device session; one missing condition keeps the launch screen up.
bool AppSessionController::shouldShowLaunchScreen() const {
    return !m_isReady || m_state == SessionState::unknown || m_serviceStatus == ServiceStatus::failed ||
           m_state != SessionState::signedIn || !m_deviceSession;
}

int AppSessionController::phoneCodeResendSeconds() const {
    if (!m_resendAvailableAt)
        return 0;
    const qint64 leftMs = now().msecsTo(*m_resendAvailableAt);
    if (leftMs <= 0)
        return 0;
    // Rounds up, so the countdown does not show 0 while time is left: 1 ms gives 1, 59001 ms gives
    // 60 and 60000 ms gives 60.
    return static_cast<int>((leftMs + 999) / 1000);
}

const Provider<AppSessionController> sessionControllerProvider("sessionControllerProvider", [](Container& c) {
    auto controller = std::make_shared<AppSessionController>(c, c.read(appPreferencesProvider),
                                                             c.read(sessionInvalidationNotifierProvider),
                                                             c.read(appConfigProvider)->appVersion);
    controller->watchReachability(c.read(serviceReachabilityProvider));
    // Not from inside this factory: what initialize() reads from the container would count as this
    // provider's dependencies, and rebuilding the API client would then drop the controller too.
    QPointer<AppSessionController> weak(controller.get());
    // A zero timer runs from the event loop, after this factory has returned. With the controller
    // as its context, the call is dropped if the controller is destroyed first.
    QTimer::singleShot(0, controller.get(), [weak] {
        if (weak)
            weak->startInitialize();
    });
    return controller;
});
