#pragma once

#include "core/di/Container.h"
#include "shared/navigation/Navigator.h"

#include <QString>

#include <memory>
#include <optional>

class AppSessionController;

// Maps locations to pages and guards every move with the session controller: nobody reaches a workspace
// page without a device session, and a signed-in user never stays on the sign-in screen. The guard runs
// before every navigation and again whenever the controller changes.
class AppRouter : public Navigator {
    Q_OBJECT
public:
    static constexpr int kRedirectLimit = 5;

    explicit AppRouter(std::shared_ptr<AppSessionController> controller, QObject* parent = nullptr);
    ~AppRouter() override;

    QString location() const override { return m_location; }
    void go(const QString& location) override;
    // Runs the guard for the initial location; the platform gives none, so "/launch" unless told.
    void start(const QString& initialLocation = {});
    bool isStarted() const { return m_started; }
    // True when the last navigation bounced between redirects beyond the limit.
    bool redirectLimitExceeded() const { return m_redirectLimitExceeded; }

    const std::shared_ptr<AppSessionController>& controller() const { return m_controller; }

    struct GuardInput {
        bool showLaunchScreen = true;
        bool signedInWithDevice = false;
        QString preferredHomeRoute;
    };
    static GuardInput guardInputOf(const AppSessionController& controller);
    // The redirect of one guard step for a target location; absent when the location may be shown.
    static std::optional<QString> guardRedirect(const GuardInput& input, const QString& location);
    static bool isShellPath(const QString& path);
    static bool isKnownPath(const QString& path);

private:
    void refresh();
    QString resolve(const QString& location);

    std::shared_ptr<AppSessionController> m_controller;
    QString m_location;
    bool m_started = false;
    bool m_redirectLimitExceeded = false;
};

// Reads the session controller once at creation and keeps it for its guard and as its refresh source.
extern const Provider<AppRouter> appRouterProvider;
