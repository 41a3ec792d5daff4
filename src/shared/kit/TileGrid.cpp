/*
 * Configures a list view the caller already owns; model, delegate and height stay with the caller.
 */
#include "shared/kit/TileGrid.h"

#include <QListView>

void setUpTileGrid(QListView* view, int spacing) {
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    // Qt may then measure one item and reuse its size.
    view->setUniformItemSizes(true);
    view->setSpacing(spacing);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}
