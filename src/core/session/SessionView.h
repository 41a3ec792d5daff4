#pragma once

#include "core/di/Container.h"
#include "core/network/CreditAccess.h"
#include "core/storage/SessionRecords.h"

#include <QCoroFwd>
#include <QObject>
#include <QString>

#include <optional>

// What the header, the dashboard and the settings page show of who is signed in here.
struct AccountSummary {
    // Present while an account session is known.
    std::optional<QString> accountId;
    std::optional<QString> phoneMasked;
    // Present while a device session is known, with the engine names it was granted.
    std::optional<DeviceSnapshot> device;
    std::optional<PublicEngineInfo> engines;
    // The service-credit balance ("Q_COIN"); both zero when none is known.
    qint64 remaining = 0;
    qint64 total = 0;
    // The last health check.
    bool serviceConnected = false;
    std::optional<QString> serviceError;
};

// The part of the signed-in session that pages read: the summary above, the balance and its reload, and the
// two account actions of the settings page. Pages lean on this instead of the session controller, so they
// need nothing of how signing in works; the auth feature provides it over its controller, and changed()
// follows the controller's.
class SessionView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual AccountSummary summary() const = 0;
    // Reads the balance as it is when called; the reload's failures reach the caller.
    virtual CreditAccess credit() = 0;
    // Never fail: the session ends here even when the service does not answer.
    virtual QCoro::Task<void> signOut() = 0;
    // Checks the service again with the current settings (a changed service address included).
    virtual QCoro::Task<void> reconnect() = 0;

Q_SIGNALS:
    void changed();
    // The balance was reloaded: figures drawn from it elsewhere (the dashboard summary) are stale.
    void creditReloaded();
};

// Defined by the auth feature (features/auth/application/SessionViewProvider.cpp) over the session
// controller, so a test that installs its own controller gets a view of it.
extern const Provider<SessionView> sessionViewProvider;

// The balance and its reload, as the paid pages take them.
inline CreditAccess sessionCreditAccess(Container& container) {
    return container.read(sessionViewProvider)->credit();
}
