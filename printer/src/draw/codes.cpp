/*
 * Turns module grids into printable dots. For a 1D barcode, barDots expands one row of modules and
 * repeats it down the full height, and the result can then pass through withHumanReadable, which
 * builds a new picture with text added. 2D grids go through symbolDots instead, which reads all
 * their rows.
 */
#include "codes.h"

#include <algorithm>

namespace vp {

Dots barDots(int system, const Modules &modules, int moduleWidth, int height) {
    const std::vector<std::uint8_t> row = barcodeDots(system, modules, moduleWidth);
    Dots bars(int(row.size()), height);
    for (int y = 0; y < height; ++y)
        std::copy(row.begin(), row.end(), bars.row(y));
    return bars;
}

Dots withHumanReadable(const Dots &bars, const std::string &text, GlyphCache &glyphs, CellFont font,
                       int position) {
    const CellSize c = cellSize(font);
    const int textWidth = int(text.size()) * c.width;
    Dots line(std::max(bars.width, textWidth), c.height);
    int x = (line.width - textWidth) / 2;
    for (unsigned char ch : text) {
        blit(line, glyphs.cell(font, char32_t(ch)), x, 0);
        x += c.width;
    }
    const bool above = position == 1 || position == 3;
    const bool below = position == 2 || position == 3;
    // With bars 100 high, Font A and position 3, the height is 100 + 26 + 26 = 152, the bars start
    // at 26 and the lower text at 128. Positions other than 1 to 3 draw no text, yet the width
    // still grows to fit it.
    Dots all(line.width, bars.height + (above ? c.height + 2 : 0) + (below ? c.height + 2 : 0));
    int y = 0;
    if (above) {
        blit(all, line, 0, 0);
        y = c.height + 2;
    }
    blit(all, bars, (line.width - bars.width) / 2, y);
    if (below)
        blit(all, line, 0, y + bars.height + 2);
    return all;
}

Dots symbolDots(const Modules &modules, int moduleWidth, int moduleHeight) {
    Dots d(modules.width * moduleWidth, modules.rows * moduleHeight);
    for (int y = 0; y < d.height; ++y) {
        std::uint8_t *row = d.row(y);
        for (int x = 0; x < d.width; ++x)
            row[x] = modules.get(x / moduleWidth, y / moduleHeight) ? 1 : 0;
    }
    return d;
}

} // namespace vp
