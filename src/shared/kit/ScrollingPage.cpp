/*
 * Nests a content widget with its column inside a scroll area and parents everything under the
 * page, which therefore owns the returned parts.
 */
#include "shared/kit/ScrollingPage.h"

#include <QBoxLayout>
#include <QScrollArea>

ScrollingPage ScrollingPage::fill(QWidget* page) {
    ScrollingPage parts;
    parts.scroll = new QScrollArea(page);
    parts.scroll->setWidgetResizable(true);
    parts.scroll->setFrameShape(QFrame::NoFrame);
    parts.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // `page` must not have a layout yet: Qt refuses a second one.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(parts.scroll);

    parts.content = new QWidget(parts.scroll);
    parts.column = new QVBoxLayout(parts.content);
    parts.column->setContentsMargins(0, 0, 0, 0);
    parts.column->setSpacing(20);
    parts.scroll->setWidget(parts.content);
    return parts;
}
