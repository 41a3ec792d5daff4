#include "app/router/RouterView.h"

// Each workspace feature adds its page factory here as it lands, e.g.
//   pages.add(u"/dashboard"_s, [](const PageContext& context, QWidget* parent) { ... });
void registerWorkspacePages(PageRegistry& pages) {
    (void)pages;
}
