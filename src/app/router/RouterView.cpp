#include "app/router/RouterView.h"

#include "app/router/AppRouter.h"
#include "app/router/RouteTable.h"
#include "app/shell/AppShell.h"
#include "core/logging/GuardedZone.h"
#include "features/auth/application/AppSessionController.h"
#include "features/auth/presentation/pages/LaunchPage.h"
#include "features/studio/data/StudioProviders.h"
#include "shared/navigation/Locations.h"
#include "shared/theme/AppTheme.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel* styledLabel(const QString& text, AppTheme::Role role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    AppTheme::applyRole(label, role);
    label->setWordWrap(true);
    return label;
}

// Stands in for a workspace page that has not been plugged in yet.
QWidget* placeholderPage(const QString& location, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(u"placeholderPage"_s);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(page);
    AppTheme::applyRole(card, AppTheme::Role::PlaceholderCard);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(32, 32, 32, 32);
    inside->setSpacing(10);
    const RouteEntry* entry = findRoute(Navigator::pathOf(location));
    inside->addWidget(styledLabel(entry ? entry->label : QString(), AppTheme::Role::PlaceholderTitle, card));
    inside->addWidget(styledLabel(u"该页面正在准备中，敬请期待。"_s, AppTheme::Role::PlaceholderText, card));
    column->addWidget(card);
    column->addStretch();
    return page;
}

} // namespace

RouterView::RouterView(Container& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_router(container.read(appRouterProvider)) {
    setObjectName(u"routerView"_s);
    // The session restore goes out now, while the sign-in screen is built and painted, rather than after
    // its first frame. Here, outside any provider's factory, so it adds no dependency between providers.
    m_router->controller()->startInitialize();
    for (const auto& entry : routeTable()) {
        if (entry.factory)
            m_pages.add(entry.path.toString(), entry.factory);
    }
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(m_router.get(), &AppRouter::locationChanged, this, &RouterView::showLocation);
    if (m_router->isStarted())
        showLocation(m_router->location());
    else
        m_router->start();
}

RouterView::~RouterView() = default;

AppShell* RouterView::shell() const {
    return m_shell;
}

LaunchPage* RouterView::launchPage() const {
    return m_launch;
}

QUrl RouterView::privacyPolicyUrl() {
    return QUrl(u"https://www.quenvo.com/legal/privacy/"_s);
}

QWidget* RouterView::currentPage() const {
    QWidget* current = m_stack->currentWidget();
    // The shell is itself an entry of the stack, so the answer is the page inside it, which is
    // null while the shell has none.
    if (current && current == m_shell)
        return m_shell->page();
    return current;
}

bool RouterView::isShowingShell() const {
    return m_shell && m_stack->currentWidget() == m_shell;
}

void RouterView::showLocation(const QString& location) {
    // A page built below may make the controller notify, which moves the router again; finish this
    // location first, then show the newest one.
    if (m_showing) {
        // Only the fact is noted, not the location. The end of the running pass asks the router
        // for its newest one, so several moves during one build cost a single extra pass.
        m_pending = true;
        return;
    }
    m_showing = true;
    // Whatever a page's construction throws, the next location must still be shown.
    const auto done = qScopeGuard([this] { m_showing = false; });
    const QString path = Navigator::pathOf(location);

    // The notice carries the location in its text, so it is discarded on every move and rebuilt
    // when needed. It is hidden at once because deleteLater() leaves it a child of this view until
    // control returns to the event loop.
    if (m_notFound) {
        m_stack->removeWidget(m_notFound);
        m_notFound->hide();
        m_notFound->deleteLater();
        m_notFound = nullptr;
    }

    // When the redirect limit was hit, even the launch location falls through to the loop notice
    // below.
    if (path == Locations::launch && !m_router->redirectLimitExceeded()) {
        // Removes the workspace page but keeps the shell for the next workspace location.
        if (m_shell)
            m_shell->setPage(nullptr);
        if (!m_launch) {
            m_launch = new LaunchPage(m_router->controller(), privacyPolicyUrl(), this);
            m_stack->addWidget(m_launch);
        }
        m_stack->setCurrentWidget(m_launch);
    } else {
        if (m_launch) {
            // Forget it at once: a page awaiting deletion must never be shown again.
            m_stack->removeWidget(m_launch);
            m_launch->hide();
            m_launch->deleteLater();
            m_launch = nullptr;
        }
        // The limit is tested along with the path because a known path can be part of a redirect
        // loop too.
        if (m_router->redirectLimitExceeded() || !AppRouter::isKnownPath(path)) {
            if (m_shell)
                m_shell->setPage(nullptr);
            m_notFound = buildNotFoundPage(location, m_router->redirectLimitExceeded());
            m_stack->addWidget(m_notFound);
            m_stack->setCurrentWidget(m_notFound);
        } else {
            if (!m_shell) {
                // The lambda holds a plain pointer, so the container has to outlive the shell. The
                // repository is read when the lambda is called.
                Container* container = &m_container;
                m_shell = new AppShell(m_router->controller(), *m_router, this,
                                       HeaderSearch::Sources::of([container] {
                                           return container->read(studioRepositoryProvider);
                                       }));
                m_stack->addWidget(m_shell);
            }
            m_stack->setCurrentWidget(m_shell);
            // setPage() fills the header from the router's current location, which is already the
            // newer one if building this page moved the router. The pending pass below then
            // replaces the page to match.
            m_shell->setPage(buildShellPage(location));
        }
    }

    // Cleared here, ahead of the scope guard, because the nested call below would otherwise see it
    // set, mark itself pending and show nothing.
    m_showing = false;
    if (m_pending) {
        m_pending = false;
        showLocation(m_router->location());
    }
}

QWidget* RouterView::buildShellPage(const QString& location) {
    const QString path = Navigator::pathOf(location);
    // Built inside the shell's page holder: a page moved there afterwards would have the style of every
    // widget worked out a second time.
    QWidget* holder = m_shell ? m_shell->pageHolder() : nullptr;
    if (const auto* factory = m_pages.find(path)) {
        const PageContext context{m_container, *m_router, location, Navigator::productIdOf(location)};
        try {
            if (QWidget* page = (*factory)(context, holder))
                return page;
        } catch (...) {
            // An exception must not leave this slot (Qt would abort); it is logged, the frame stays usable.
            GuardedZone::handle(std::current_exception());
        }
    }
    return placeholderPage(location, holder);
}

QWidget* RouterView::buildNotFoundPage(const QString& location, bool redirectLoop) {
    auto* page = new QWidget(this);
    page->setObjectName(u"notFoundPage"_s);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(48, 48, 48, 48);
    column->setSpacing(12);
    column->addStretch();
    column->addWidget(styledLabel(redirectLoop ? u"页面跳转次数过多"_s : u"页面不存在"_s,
                                  AppTheme::Role::NotFoundTitle, page),
                      0, Qt::AlignHCenter);
    auto* detail = styledLabel(location, AppTheme::Role::PlaceholderText, page);
    detail->setTextFormat(Qt::PlainText);
    column->addWidget(detail, 0, Qt::AlignHCenter);
    auto* back = new QPushButton(u"返回工作台"_s, page);
    back->setObjectName(u"backToDashboard"_s);
    back->setCursor(Qt::PointingHandCursor);
    AppTheme::applyButtonStyle(back, AppTheme::ButtonStyle::HeroFilled);
    connect(back, &QPushButton::clicked, this, [this] { m_router->go(Locations::dashboard.toString()); });
    column->addSpacing(8);
    column->addWidget(back, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}
