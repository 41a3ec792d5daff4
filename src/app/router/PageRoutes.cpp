#include "app/router/RouterView.h"

#include "features/dashboard/presentation/pages/DashboardPage.h"
#include "features/projects/presentation/pages/ProjectsPage.h"

using namespace Qt::StringLiterals;

// Each workspace feature adds its page factory here as it lands, e.g.
//   pages.add(u"/dashboard"_s, [](const PageContext& context, QWidget* parent) { ... });
void registerWorkspacePages(PageRegistry& pages) {
    pages.add(u"/dashboard"_s, createDashboardPage);
    pages.add(u"/products"_s, createProjectsPage);
}
