/*
 * Turns a requested location into the one to show. go() passes the target through resolve(), which
 * applies the session guard and then the route table's forwards until neither changes it, and
 * emits locationChanged if the outcome is new. A session change sends the current location down
 * the same path, so signing in or out moves the user without code of its own.
 */
#include "app/router/AppRouter.h"

#include "app/router/RouteTable.h"
#include "features/auth/application/AppSessionController.h"
#include "shared/navigation/Locations.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {
const QString kLaunch = Locations::launch.toString();
} // namespace

AppRouter::AppRouter(std::shared_ptr<AppSessionController> controller, QObject* parent)
    : Navigator(parent)
    , m_controller(std::move(controller)) {
    connect(m_controller.get(), &AppSessionController::changed, this, &AppRouter::refresh);
}

AppRouter::~AppRouter() = default;

bool AppRouter::isShellPath(const QString& path) {
    const RouteEntry* entry = findRoute(path);
    return entry && entry->inShell;
}

bool AppRouter::isKnownPath(const QString& path) {
    return findRoute(path) != nullptr;
}

AppRouter::GuardInput AppRouter::guardInputOf(const AppSessionController& controller) {
    return {controller.shouldShowLaunchScreen(),
            controller.state() == SessionState::signedIn && controller.deviceSession().has_value(),
            controller.preferredHomeRoute()};
}

// With showLaunchScreen set, every path but the launch path is sent there. Without it, only a
// signed-in user with a device is moved off the launch path; other combinations stay where they
// are.
std::optional<QString> AppRouter::guardRedirect(const GuardInput& input, const QString& location) {
    const QString path = pathOf(location);
    if (input.showLaunchScreen && path != kLaunch)
        return kLaunch;
    if (!input.showLaunchScreen && input.signedInWithDevice && path == kLaunch)
        return input.preferredHomeRoute;
    return std::nullopt;
}

QString AppRouter::resolve(const QString& target) {
    QString location = target.isEmpty() || target == u"/"_s ? kLaunch : target;
    m_redirectLimitExceeded = false;
    // Five redirects are followed and a sixth stops the loop. Normally it ends early: for a
    // signed-in user Locations::projects passes the guard, forwards to Locations::products, and
    // the second pass finds nothing to change.
    for (int redirects = 0;; ++redirects) {
        std::optional<QString> next = guardRedirect(guardInputOf(*m_controller), location);
        if (!next) {
            // Paths that only forward (older names) forward after the guard.
            if (const RouteEntry* entry = findRoute(pathOf(location)); entry && !entry->redirectTo.isEmpty())
                next = entry->redirectTo.toString();
        }
        if (!next)
            return location;
        // A redirect to itself would bounce forever; treat it like running past the limit.
        if (*next == location || redirects == kRedirectLimit) {
            m_redirectLimitExceeded = true;
            return location;
        }
        location = *next;
    }
}

void AppRouter::go(const QString& location) {
    const bool wasLooping = m_redirectLimitExceeded;
    const QString resolved = resolve(location);
    // The limit flag is compared as well, because the same location can switch between its page
    // and the redirect-loop notice, and listeners must hear of that.
    if (resolved == m_location && m_started && wasLooping == m_redirectLimitExceeded)
        return;
    m_started = true;
    m_location = resolved;
    Q_EMIT locationChanged(m_location);
}

void AppRouter::start(const QString& initialLocation) {
    // Makes go() emit even if the location resolves to the current one.
    m_started = false;
    go(initialLocation);
}

void AppRouter::refresh() {
    if (m_started)
        go(m_location);
}

const Provider<AppRouter> appRouterProvider("appRouterProvider", [](Container& c) {
    return std::make_shared<AppRouter>(c.read(sessionControllerProvider));
});
