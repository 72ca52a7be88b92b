/*
 * Draws characters from an outline font into fixed-size dot cells with FreeType and caches them.
 * The constructor picks a font file, opens it and works out the em size and baseline for each of
 * the two cell fonts. After that, cell() looks a character up and calls draw() only on a miss. If
 * no font could be opened, ok() is false and error() says why, but cell() still works and returns
 * boxes for everything except the space.
 */
#include "glyphs.h"

#include <cstdlib>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

namespace vp {

CellSize cellSize(CellFont f) {
    return f == CellFont::A ? CellSize{12, 24} : CellSize{9, 17};
}

struct GlyphCache::Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    int pixelSize[2] = {0, 0}; // per font: the em size that fits the cell
    int ascent[2] = {0, 0};
};

std::string findMonospaceFont() {
    // A set QZVP_FONT wins without a check that the file exists; a bad path then shows up as the
    // constructor's "cannot open font" error.
    if (const char *env = std::getenv("QZVP_FONT"); env && *env)
        return env;
    static const char *const candidates[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
        "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    };
    struct stat st {};
    for (const char *c : candidates)
        if (::stat(c, &st) == 0)
            return c;
    return {};
}

GlyphCache::GlyphCache(const std::string &fontFile) {
    const std::string path = fontFile.empty() ? findMonospaceFont() : fontFile;
    if (path.empty()) {
        m_error = "no monospace font found (install fonts-dejavu-core or set QZVP_FONT)";
        return;
    }
    auto *f = new Face;
    if (FT_Init_FreeType(&f->lib) != 0 || FT_New_Face(f->lib, path.c_str(), 0, &f->face) != 0) {
        m_error = "cannot open font " + path;
        if (f->lib)
            FT_Done_FreeType(f->lib);
        delete f;
        return;
    }
    FT_Select_Charmap(f->face, FT_ENCODING_UNICODE);
    // The largest em size whose advance and line height fit the cell.
    for (int i = 0; i < 2; ++i) {
        const CellSize c = cellSize(i == 0 ? CellFont::A : CellFont::B);
        int px = c.height;
        // If no size fits, the loop ends with px at 4 and that size is used.
        for (; px > 4; --px) {
            FT_Set_Pixel_Sizes(f->face, 0, FT_UInt(px));
            const auto &m = f->face->size->metrics;
            // FreeType gives these metrics in 1/64 dots; adding 63 rounds up, so 705 (just over
            // 11) counts as 12.
            const int advance = int((m.max_advance + 63) >> 6);
            const int height = int((m.ascender - m.descender + 63) >> 6);
            if (advance <= c.width && height <= c.height)
                break;
        }
        f->pixelSize[i] = px;
        FT_Set_Pixel_Sizes(f->face, 0, FT_UInt(px));
        const auto &m = f->face->size->metrics;
        const int height = int((m.ascender - m.descender + 63) >> 6);
        // The baseline's distance from the cell top, with spare height split evenly: a height of
        // 20 in a 24 dot cell moves it down by 2.
        f->ascent[i] = int((m.ascender + 63) >> 6) + (c.height - height) / 2;
    }
    m_face = f;
}

GlyphCache::~GlyphCache() {
    if (m_face) {
        // The face belongs to the library, so it is released first.
        FT_Done_Face(m_face->face);
        FT_Done_FreeType(m_face->lib);
        delete m_face;
    }
}

bool GlyphCache::has(char32_t cp) const {
    return m_face && FT_Get_Char_Index(m_face->face, cp) != 0;
}

const Dots &GlyphCache::cell(CellFont f, char32_t cp) {
    // The font sits in bit 32, above the 32 bits of the code point, so fonts A and B never share
    // an entry.
    const std::uint64_t key = (std::uint64_t(f == CellFont::B) << 32) | std::uint64_t(cp);
    auto it = m_cache.find(key);
    if (it == m_cache.end())
        it = m_cache.emplace(key, draw(f, cp)).first;
    // An unordered_map keeps references to its elements valid when it grows, so cells returned
    // earlier stay usable as long as the cache lives.
    return it->second;
}

namespace {

// A framed box: what the printer shows for a character its font does not have.
Dots placeholder(CellSize c) {
    Dots d(c.width, c.height);
    const int x0 = 1, x1 = c.width - 2, y0 = c.height / 6, y1 = c.height - c.height / 6 - 1;
    for (int x = x0; x <= x1; ++x)
        d.at(x, y0) = d.at(x, y1) = 1;
    for (int y = y0; y <= y1; ++y)
        d.at(x0, y) = d.at(x1, y) = 1;
    return d;
}

} // namespace

Dots GlyphCache::draw(CellFont f, char32_t cp) {
    const CellSize c = cellSize(f);
    Dots d(c.width, c.height);
    if (cp == U' ')
        return d;
    if (!m_face)
        return placeholder(c);
    FT_Face face = m_face->face;
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (index == 0)
        return placeholder(c);
    const int i = f == CellFont::A ? 0 : 1;
    // Both cell fonts share one face, which keeps the size last set, so the size is set again for
    // each glyph drawn.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(m_face->pixelSize[i]));
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
        return placeholder(c);
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap &bm = g->bitmap;
    const int advance = int(g->advance.x >> 6);
    const int left = g->bitmap_left + (c.width - advance) / 2;
    const int top = m_face->ascent[i] - g->bitmap_top;
    for (unsigned y = 0; y < bm.rows; ++y) {
        const unsigned char *row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        for (unsigned x = 0; x < bm.width; ++x) {
            // Mono bitmaps hold 8 dots a byte, leftmost in the high bit: x = 10 tests 0x20 of byte
            // 1.
            if (!(row[x >> 3] & (0x80 >> (x & 7))))
                continue;
            const int px = left + int(x), py = top + int(y);
            if (d.inside(px, py))
                d.at(px, py) = 1;
        }
    }
    return d;
}

} // namespace vp
