#pragma once

class QListView;

// A list view laid out as a wrapping grid of same-size painted tiles that sits in the page's scrolling
// column: left to right, re-flowed on resize, never dragged, no frame and no scroll bars of its own (the
// page scrolls). `spacing` is the gap Qt keeps around each tile. Selection, focus and styling stay the
// caller's.
void setUpTileGrid(QListView* view, int spacing);
