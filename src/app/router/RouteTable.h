#pragma once

#include "shared/models/NavigationItem.h"
#include "shared/navigation/PageRegistry.h"

#include <QList>
#include <QString>
#include <QStringView>

// One row per location of the client. The router asks it which paths exist and which live inside the
// shell, the shell builds its sidebar from it, and the router view builds pages with its factories.
// Adding a page is one row here.
struct RouteEntry {
    QStringView path;
    QString label; // sidebar item and header title; empty when the route has no sidebar item
    QString icon;  // a GlyphIcon name
    bool inShell = true;
    PageRegistry::Factory factory; // none yet: the shell shows a "being prepared" placeholder
    QStringView redirectTo;        // set for a path that only forwards to another
};

const QList<RouteEntry>& routeTable();
// The row of a path (no query), or null.
const RouteEntry* findRoute(const QString& path);
// The sidebar's items, in table order.
QList<NavigationItem> sidebarItems();
