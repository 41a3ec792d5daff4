#pragma once

#include <QtGlobal>

namespace MaterialRules {

inline constexpr int kTileGap = 16;

// Tiles per row for the width available to the page: 5 from 1320, 4 from 1040, 3 from 760, 2 from 520.
int columnsFor(int width);
// Each tile's width: the row's width less the gaps, shared out.
int tileWidthFor(int width, int columns);

} // namespace MaterialRules
