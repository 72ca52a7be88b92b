// Images: bit images (ESC *), raster images (GS v 0), stored graphics (GS ( L, GS 8 L) and the
// downloaded images a printer may keep (GS *, not kept here).
#include "draw/unpack.h"
#include "handlers.h"

namespace vp::handlers {

namespace {

constexpr int maxRasterRows = 8192; // GS v 0, GS ( L: rows of one image

bool bitImageMode(int m) {
    return m == 0 || m == 1 || m == 32 || m == 33;
}

} // namespace

// ESC * m nL nH d...: columns of 1 (8-dot) or 3 (24-dot) bytes. A mode out of range is recorded
// and the bytes after the header are read as what follows; an image wider than the paper is
// refused and its data passed over.
Extent bitImageSize(const Command &, const Machine &m, const std::uint8_t *p, std::size_t n, bool) {
    if (n < 5)
        return Extent::more(5);
    const int mode = p[2], cols = u16(p + 3);
    if (!bitImageMode(mode))
        return Extent::whole(5);
    const std::uint64_t bytes = std::uint64_t(cols) * (mode >= 32 ? 3 : 1);
    if (cols > m.config.paperDots)
        return Extent::refuse(5, bytes, "wider than the paper");
    return Extent::whole(5 + bytes);
}

void bitImage(Machine &m, const Frame &f) {
    const int mode = f.p[2], cols = u16(f.p + 3);
    if (!bitImageMode(mode)) {
        m.ignored(f.row.name, mode);
        return;
    }
    // 8-dot images are printed at a third of the vertical density, single density at half the
    // horizontal one.
    const bool tall = mode >= 32;
    const int sy = tall ? 1 : 3, sx = (mode == 0 || mode == 32) ? 2 : 1;
    Dots out = scaled(unpackColumns(f.p + 5, cols, tall ? 3 : 1), sx, sy);
    const int w = out.width;
    m.layout.place(std::move(out), w); // part of the line, printed with it
}

// GS v 0 m xL xH yL yH d...: rows of x bytes, y rows; m doubles the width (1), the height (2)
// or both (3). Sizes beyond the paper or the printer's rows are refused and their data passed
// over.
Extent rasterImageSize(const Command &row, const Machine &m, const std::uint8_t *p, std::size_t n, bool) {
    if (n < 8)
        return Extent::more(8);
    const int mode = digitParam(p[3], 3), x = u16(p + 4), y = u16(p + 6);
    const std::uint64_t bytes = std::uint64_t(x) * std::uint64_t(y);
    if (mode < 0 || x == 0 || y == 0 || x * 8 > m.config.paperDots || y > int(row.limit))
        return Extent::refuse(8, bytes,
                              std::to_string(x * 8) + "x" + std::to_string(y) + " dots, mode " +
                                  std::to_string(p[3]) + ": beyond the paper or the printer's limits");
    return Extent::whole(8 + bytes);
}

void rasterImage(Machine &m, const Frame &f) {
    const int mode = digitParam(f.p[3], 3), x = u16(f.p + 4), y = u16(f.p + 6);
    m.printImage(scaled(unpackRows(f.p + 8, x * 8, y, std::size_t(x)), (mode & 1) ? 2 : 1, (mode & 2) ? 2 : 1));
}

// GS ( L / GS 8 L: function 112 stores raster graphics (a bx by c xL xH yL yH data), 50 (or 2)
// prints them; other functions are refused.
static void graphicsFunction(Machine &m, int fn, const std::uint8_t *a, std::size_t len) {
    PrinterState &s = m.state;
    if (fn == 112) {
        if (len < 8) {
            m.ignored("GS ( L 112", int(len));
            return;
        }
        const int tone = a[0], bx = a[1], by = a[2], w = u16(a + 4), h = u16(a + 6);
        const std::size_t stride = (std::size_t(w) + 7) / 8;
        if (tone != 48 || (bx != 1 && bx != 2) || (by != 1 && by != 2) || w == 0 || h == 0 ||
            w * bx > m.config.paperDots || h > maxRasterRows || len - 8 < stride * std::size_t(h)) {
            m.refused("GS ( L 112",
                      "graphics of " + std::to_string(w) + "x" + std::to_string(h) + " dots do not fit or lack data");
            return;
        }
        s.graphics = unpackRows(a + 8, w, h, stride);
        s.graphicsSx = bx;
        s.graphicsSy = by;
        return;
    }
    if (fn == 50 || fn == 2) {
        if (s.graphics.empty()) {
            m.refused("GS ( L 50", "no graphics stored");
            return;
        }
        m.printImage(scaled(s.graphics, s.graphicsSx, s.graphicsSy));
        return;
    }
    m.refused("GS ( L", "function " + std::to_string(fn) + " is not carried out");
}

void graphics(Machine &m, const Frame &f) {
    const std::size_t len = f.size - 5;
    if (len >= 2)
        graphicsFunction(m, f.p[6], f.p + 7, len - 2);
    else
        m.ignored(f.row.name, int(len));
}

std::string graphicsLongCheck(const Command &row, const Machine &, const std::uint8_t *, std::uint64_t len) {
    if (len > row.limit || len < 2)
        return "length " + std::to_string(len) + " beyond the graphics buffer";
    return {};
}

void graphicsLong(Machine &m, const Frame &f) {
    graphicsFunction(m, f.p[8], f.p + 9, f.size - 9);
}

// GS * x y d...: x * y * 8 bytes, refused and passed over.
Extent downloadedImageSize(const Command &, const Machine &, const std::uint8_t *p, std::size_t n, bool) {
    if (n < 4)
        return Extent::more(4);
    return Extent::refuse(4, std::uint64_t(p[2]) * p[3] * 8, "downloaded bit images are not kept");
}

void downloadedImage(Machine &, const Frame &) {}

} // namespace vp::handlers
