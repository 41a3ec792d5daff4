#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

// A page that scrolls as a whole: a frameless scroll area filling the page, never scrolling sideways, around
// one column whose parts stand 20 apart. The page adds its hero, cards and panels to the column, then a
// stretch, so that short content keeps to the top.
struct ScrollingPage {
    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* column = nullptr;

    static ScrollingPage fill(QWidget* page);
};
