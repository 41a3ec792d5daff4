#pragma once

#include "shared/navigation/PageRegistry.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class AppRouter;
class AppShell;
class Container;
class LaunchPage;
class QStackedLayout;

// Shows what the router's location calls for: the sign-in screen on its own, every workspace page inside
// the one shell, and a small "not found" page for locations no route matches. Pages are rebuilt on every
// location change; the shell is built once.
class RouterView : public QWidget {
    Q_OBJECT
public:
    // Reads the router from the container and starts it when nobody has yet.
    explicit RouterView(Container& container, QWidget* parent = nullptr);
    ~RouterView() override;

    AppRouter& router() const { return *m_router; }
    PageRegistry& pages() { return m_pages; }
    AppShell* shell() const;
    LaunchPage* launchPage() const;
    // The widget showing now: the sign-in screen, the shell's page, or the not-found page.
    QWidget* currentPage() const;
    bool isShowingShell() const;

    static QUrl privacyPolicyUrl();

private:
    void showLocation(const QString& location);
    QWidget* buildShellPage(const QString& location);
    QWidget* buildNotFoundPage(const QString& location, bool redirectLoop);

    Container& m_container;
    std::shared_ptr<AppRouter> m_router;
    PageRegistry m_pages;
    QStackedLayout* m_stack = nullptr;
    QPointer<AppShell> m_shell;
    QPointer<LaunchPage> m_launch;
    QPointer<QWidget> m_notFound;
    bool m_showing = false;
    bool m_pending = false;
};
