/*
 * Turns an available width into a column count and a tile width: 1040 gives 4 columns of (1040 -
 * 48) / 4 = 248.
 */
#include "features/materials/domain/MaterialRules.h"

namespace MaterialRules {

int columnsFor(int width) {
    if (width >= 1320)
        return 5;
    if (width >= 1040)
        return 4;
    if (width >= 760)
        return 3;
    if (width >= 520)
        return 2;
    return 1;
}

int tileWidthFor(int width, int columns) {
    columns = qMax(1, columns);
    return qMax(0, (width - (columns - 1) * kTileGap) / columns);
}

} // namespace MaterialRules
