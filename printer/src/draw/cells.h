#pragma once
// A character cell as the text style draws it: emphasis, rotation, underline, reverse and
// size applied to the font's glyph.
#include "glyphs.h"

namespace vp {

struct TextStyle {
    CellFont font = CellFont::A;
    bool bold = false;
    int underline = 0; // dots
    int sx = 1, sy = 1;
    bool reverse = false;
    bool rotate90 = false;
    int rightSpacing = 0;

    // The glyph prints as the font has it.
    bool plain() const {
        return !bold && !underline && !reverse && !rotate90 && sx == 1 && sy == 1 && !rightSpacing;
    }
};

// The cell of `glyph` in `style`: right spacing added, emphasis struck one dot to the right,
// turned, underlined (not when turned), reversed, then scaled.
Dots styledCell(const Dots &glyph, const TextStyle &style);

} // namespace vp
