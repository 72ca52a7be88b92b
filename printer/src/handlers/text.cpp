// Text and its style: printable bytes become character cells at the cursor, drawn in the style
// the commands below set.
#include "handlers.h"

namespace vp::handlers {

// The style is tested once because nothing in the loop changes it. A byte below 0x80 first takes
// its code page character, then the international replacement, where 0 means there is none.
void printText(Machine &m, const std::uint8_t *p, std::size_t n) {
    const PrinterState &s = m.state;
    const bool plain = s.style.plain();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        char32_t cp = s.chars.cp[b];
        if (b < 0x80)
            if (char32_t r = internationalCharacter(s.intl, b))
                cp = r;
        const Dots &g = m.glyphs.cell(s.style.font, cp);
        const TextStyle &st = s.style;
        // The tag is asked for before the cell is placed, while lastTag() still tells of the item
        // before it.
        const int tag = m.record.textTag(
            {st.font, st.sx, st.sy, st.bold, st.underline, st.reverse, m.layout.upsideDown, st.rotate90},
            m.layout.lastTag());
        if (plain) {
            m.layout.placeShared(g, g.width, tag, cp); // the common case: the cached cell as it is
            continue;
        }
        Dots cell = styledCell(g, s.style);
        // Saved in its own statement: function arguments have no fixed order of evaluation, so a
        // width read beside std::move(cell) could come after the move.
        const int advance = cell.width;
        m.layout.place(std::move(cell), advance, tag, cp);
    }
}

// One byte overwrites five settings, so a clear bit switches its setting off: n = 0x31 gives font
// B at double width and height, neither bold nor underlined. Right spacing, reverse and rotation
// stay.
void printMode(Machine &m, const Frame &f) {
    const int n = f.p[2];
    TextStyle &st = m.state.style;
    st.font = (n & 1) ? CellFont::B : CellFont::A;
    st.bold = n & 8;
    st.sy = (n & 16) ? 2 : 1;
    st.sx = (n & 32) ? 2 : 1;
    st.underline = (n & 128) ? 1 : 0;
}

void rightSpacing(Machine &m, const Frame &f) {
    m.state.style.rightSpacing = f.p[2];
}

void underline(Machine &m, const Frame &f) {
    const int v = digitParam(f.p[2], 2);
    if (v < 0)
        m.ignored(f.row.name, f.p[2]);
    else
        m.state.style.underline = v;
}

void emphasis(Machine &m, const Frame &f) {
    m.state.style.bold = f.p[2] & 1;
}

void font(Machine &m, const Frame &f) {
    const int v = digitParam(f.p[2], 1);
    if (v < 0)
        m.ignored(f.row.name, f.p[2]);
    else
        m.state.style.font = v ? CellFont::B : CellFont::A;
}

void rotate(Machine &m, const Frame &f) {
    const int v = digitParam(f.p[2], 2);
    if (v < 0)
        m.ignored(f.row.name, f.p[2]);
    else
        m.state.style.rotate90 = v != 0;
}

// Held by the layout and not the style, since printLine turns the whole line by the value in force
// when it prints, cells already placed included.
void upsideDown(Machine &m, const Frame &f) {
    m.layout.upsideDown = f.p[2] & 1;
}

// Width is in the high four bits and height in the low four, each less one: 0x11 gives 2 by 2,
// while 0x80 asks for width 9 and leaves both sizes as they were.
void characterSize(Machine &m, const Frame &f) {
    const int n = f.p[2];
    const int w = (n >> 4) + 1, h = (n & 15) + 1;
    if (w > 8 || h > 8) {
        m.ignored(f.row.name, n);
        return;
    }
    m.state.style.sx = w;
    m.state.style.sy = h;
}

void reverse(Machine &m, const Frame &f) {
    m.state.style.reverse = f.p[2] & 1;
}

// ESC & y c1 c2 [x d1..d(y*x)]...: user-defined characters are read and not kept; a header out
// of range is recorded and the bytes after it are read as what follows.
static bool userCharactersValid(const std::uint8_t *p) {
    // These bounds also keep the loop in userCharactersSize to between 1 and 95 characters.
    const int y = p[2], c1 = p[3], c2 = p[4];
    return y >= 1 && y <= 3 && c1 >= 32 && c2 <= 126 && c1 <= c2;
}

Extent userCharactersSize(const Command &, const Machine &, const std::uint8_t *p, std::size_t n, bool) {
    if (n < 5)
        return Extent::more(5);
    if (!userCharactersValid(p))
        return Extent::whole(5);
    // Each character is a width byte x and x * y data bytes: y = 3 and one character with x = 12
    // give 5 + 1 + 36 = 42. Only width bytes need to be at hand, so the size may exceed n.
    std::size_t i = 5;
    for (int ch = p[3]; ch <= p[4]; ++ch) {
        if (n < i + 1)
            return Extent::more(i + 1);
        i += 1 + std::size_t(p[i]) * p[2];
    }
    return Extent::whole(i);
}

// The size function cannot record a bad header, so the check is repeated here.
void userCharacters(Machine &m, const Frame &f) {
    if (!userCharactersValid(f.p))
        m.ignored(f.row.name, f.p[2]);
}

} // namespace vp::handlers
