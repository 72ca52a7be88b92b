#include "cells.h"

#include <algorithm>

namespace vp {

Dots styledCell(const Dots &glyph, const TextStyle &st) {
    const CellSize c = cellSize(st.font);
    Dots cell(c.width + st.rightSpacing, c.height);
    blit(cell, glyph, 0, 0);
    if (st.bold)
        blit(cell, glyph, 1, 0); // emphasis: each dot struck again one dot to the right
    if (st.rotate90)
        cell = turned90(cell);
    if (st.underline && !st.rotate90)
        for (int y = cell.height - st.underline; y < cell.height; ++y)
            std::fill_n(cell.row(y), cell.width, 1);
    if (st.reverse)
        invert(cell);
    return scaled(cell, st.sx, st.sy);
}

} // namespace vp
