#pragma once

#include <QList>
#include <QString>

// One entry of the sidebar. `icon` names a glyph the sidebar knows how to draw.
struct NavigationItem {
    QString label;
    QString route;
    QString icon;
};
