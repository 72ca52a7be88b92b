#pragma once
// Barcodes and 2D symbols as dots: the module grids of symbols.h drawn at the printer's
// module sizes, and the human readable text of a barcode set above or below its bars.
#include "glyphs.h"
#include "symbols.h"

#include <string>

namespace vp {

// A 1D barcode of GS k `system` at GS w `moduleWidth` (see barcodeDots), `height` dots high.
Dots barDots(int system, const Modules &modules, int moduleWidth, int height);
// The bars with `text` centred above them (position 1), below (2) or both (3), 2 dots apart.
Dots withHumanReadable(const Dots &bars, const std::string &text, GlyphCache &glyphs, CellFont font,
                       int position);
// A 2D symbol: each module `moduleWidth` by `moduleHeight` dots.
Dots symbolDots(const Modules &modules, int moduleWidth, int moduleHeight);

} // namespace vp
