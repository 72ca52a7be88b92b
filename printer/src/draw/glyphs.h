#pragma once
// Character cells from a monospace outline font, rasterised at the printer's cell sizes (Font A
// 12x24, Font B 9x17) and kept per character once drawn.
#include "dots.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace vp {

enum class CellFont { A, B };

struct CellSize {
    int width;
    int height;
};
CellSize cellSize(CellFont f);

class GlyphCache {
public:
    // Opens the font file (empty: the first installed DejaVu Sans Mono, or QZVP_FONT).
    explicit GlyphCache(const std::string &fontFile = {});
    ~GlyphCache();
    GlyphCache(const GlyphCache &) = delete;
    GlyphCache &operator=(const GlyphCache &) = delete;

    bool ok() const { return m_face != nullptr; }
    const std::string &error() const { return m_error; }
    // The cell of code point `cp`: the font's glyph, or a framed box where the font has none.
    const Dots &cell(CellFont f, char32_t cp);
    // Whether the font has a glyph for `cp`.
    bool has(char32_t cp) const;
    std::size_t cachedCount() const { return m_cache.size(); }

private:
    Dots draw(CellFont f, char32_t cp);
    struct Face;
    Face *m_face = nullptr;
    std::string m_error;
    std::unordered_map<std::uint64_t, Dots> m_cache;
};

// Where the font was looked for, first found wins.
std::string findMonospaceFont();

} // namespace vp
