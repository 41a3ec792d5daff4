/*
 * Wraps the session controller in two callables, one reading the last known balance and one
 * reloading it.
 */
#include "features/auth/application/SessionCredit.h"

#include "core/di/Container.h"
#include "features/auth/application/AppSessionController.h"

#include <QCoroTask>

CreditAccess sessionCreditAccess(Container& container) {
    std::shared_ptr<AppSessionController> session = container.read(sessionControllerProvider);
    // Reading holds only a weak pointer and gives 0 once the controller is gone. The refresh
    // callable holds a shared one, so it keeps the controller alive.
    std::weak_ptr<AppSessionController> weak = session;
    return CreditAccess{
        .remaining =
            [weak] {
                auto controller = weak.lock();
                return controller ? controller->quotaOverview().remaining : qint64(0);
            },
        .refresh = [session]() { return session->refreshQuotaState(); },
    };
}
