/*
 * Holds the one list of locations and answers questions about it. Lookup and sidebar both read the
 * same static table, so a row's path, title and page cannot drift apart.
 */
#include "app/router/RouteTable.h"

#include "features/batch_generation/presentation/pages/BatchGenerationPage.h"
#include "features/billing/presentation/pages/BillingPage.h"
#include "features/dashboard/presentation/pages/DashboardPage.h"
#include "features/jobs/presentation/pages/JobsPage.h"
#include "features/materials/presentation/pages/MaterialsPage.h"
#include "features/poster_editor/presentation/pages/PosterEditorPage.h"
#include "features/product_copy/presentation/pages/ProductCopyPage.h"
#include "features/product_images/presentation/pages/ProductImagesPage.h"
#include "features/projects/presentation/pages/ProjectsPage.h"
#include "features/settings/presentation/pages/SettingsPage.h"
#include "shared/navigation/Locations.h"

using namespace Qt::StringLiterals;

const QList<RouteEntry>& routeTable() {
    namespace L = Locations;
    // Built on the first call and kept until the program ends, which is why findRoute() can hand
    // out pointers into it. The columns follow RouteEntry's field order: path, label, icon,
    // inShell, factory, redirectTo.
    static const QList<RouteEntry> table{
        {L::launch, {}, {}, /*inShell=*/false, {}, {}},
        {L::dashboard, u"工作台"_s, u"tiles"_s, true, createDashboardPage, {}},
        {L::products, u"商品中心"_s, u"box"_s, true, createProjectsPage, {}},
        {L::projects, {}, {}, true, {}, L::products},
        {L::productImages, u"算法生成商品图"_s, u"mosaic"_s, true, createProductImagesPage, {}},
        {L::productCopy, u"算法生成商品文案"_s, u"note"_s, true, createProductCopyPage, {}},
        {L::batchGeneration, u"批量生成"_s, u"layers"_s, true, createBatchGenerationPage, {}},
        {L::posterEditor, u"海报工作台"_s, u"palette"_s, true, createPosterEditorPage, {}},
        {L::materials, u"素材库"_s, u"media"_s, true, createMaterialsPage, {}},
        {L::jobs, u"生成任务"_s, u"clock"_s, true, createJobsPage, {}},
        {L::billing, u"服务额度"_s, u"token"_s, true, createBillingPage, {}},
        {L::settings, u"设置"_s, u"gear"_s, true, createSettingsPage, {}},
    };
    return table;
}

// Scans for an exact match, so a location that still carries a query finds nothing; cut it down
// with Navigator::pathOf() first.
const RouteEntry* findRoute(const QString& path) {
    for (const auto& entry : routeTable()) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

// Leaves out rows without a label, which are the launch screen and the projects forward: twelve
// rows give ten items.
QList<NavigationItem> sidebarItems() {
    QList<NavigationItem> items;
    for (const auto& entry : routeTable()) {
        if (!entry.label.isEmpty())
            items.append({entry.label, entry.path.toString(), entry.icon});
    }
    return items;
}
