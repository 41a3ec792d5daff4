/*
 * Presents the session controller to pages as a SessionView. The adapter holds no copy of the
 * session: summary() is put together from the controller at each call, and the controller's two
 * signals are passed on as the view's own. Signing out and reconnecting go straight to the
 * controller, so their results come back as a changed() signal and a new summary().
 */
#include "core/session/SessionView.h"

#include "features/auth/application/AppSessionController.h"

#include <QCoroTask>

namespace {

// The session controller as pages see it.
class ControllerSessionView : public SessionView {
public:
    explicit ControllerSessionView(std::shared_ptr<AppSessionController> controller)
        : m_controller(std::move(controller)) {
        connect(m_controller.get(), &AppSessionController::changed, this, &SessionView::changed);
        connect(m_controller.get(), &AppSessionController::quotaStateRefreshed, this,
                &SessionView::creditReloaded);
    }

    AccountSummary summary() const override {
        AccountSummary summary;
        // Without an account or device session, the fields it would fill keep the defaults of
        // AccountSummary.
        if (const auto& account = m_controller->accountSession()) {
            summary.accountId = account->account.id;
            summary.phoneMasked = account->account.phoneMasked;
        }
        if (const auto& device = m_controller->deviceSession()) {
            summary.device = device->device;
            summary.engines = device->publicEngineInfo;
        }
        summary.remaining = m_controller->quotaOverview().remaining;
        summary.total = m_controller->quotaOverview().total;
        summary.serviceConnected = m_controller->serviceStatus() == ServiceStatus::connected;
        summary.serviceError = m_controller->serviceError();
        return summary;
    }

    CreditAccess credit() override {
        // The balance reader holds a weak reference and answers 0 once the controller is gone. The
        // refresh function holds a strong one, so a stored CreditAccess keeps the controller
        // alive.
        std::weak_ptr<AppSessionController> weak = m_controller;
        return CreditAccess{
            .remaining =
                [weak] {
                    auto controller = weak.lock();
                    return controller ? controller->quotaOverview().remaining : qint64(0);
                },
            .refresh = [session = m_controller]() { return session->refreshQuotaState(); },
        };
    }

    QCoro::Task<void> signOut() override { return m_controller->logoutAccount(); }
    QCoro::Task<void> reconnect() override { return m_controller->retryInitialization(); }

private:
    std::shared_ptr<AppSessionController> m_controller;
};

} // namespace

const Provider<SessionView> sessionViewProvider("sessionViewProvider", [](Container& c) {
    return std::make_shared<ControllerSessionView>(c.read(sessionControllerProvider));
});
