/*
 * Decodes the head of a BMP file and derives from it what each stored pixel looks like. Parsing
 * comes first: it validates the headers, resolves the colour masks or the palette extent and
 * leaves everything in a Format. Indexed pictures then go through the two table builders, 16- and
 * 32-bit pixels through their channel masks. The builders ignore the byte count they are given and
 * rely on the palette extent already cut to the bytes parsed, so they need the same head bytes as
 * the parse.
 */
#include "bmp/bmp_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qz::bitmap {
namespace {

std::uint16_t le16(const std::uint8_t *p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The standard 16-colour palette as R, G, B.
constexpr std::uint8_t kStandard16[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

bool isOs2Header(std::uint32_t size) {
    return size == 16 || size == 64;
}
bool isWindowsHeader(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The format in a failed result keeps its defaults, even when fields were already read, so only
// check and why mean anything then.
ParsedFormat fail(FormatCheck check, const char *why) {
    ParsedFormat p;
    p.check = check;
    p.why = why;
    return p;
}

// An empty mask is valid and stands for an absent channel. 0x7C00 in 16 bits shifts down to 0x1F,
// and 0x1F & 0x20 is 0, so it passes; 0x0500 shifts down to 5, and 5 & 6 is 4, so the gap is
// caught. A full 32-bit mask passes because low + 1 wraps to 0.
bool validMask(std::uint32_t mask, std::uint16_t bpp) {
    if (mask == 0)
        return true;
    // The depth test has to come first: shifting a 32-bit value by 32 is undefined.
    if (bpp < 32 && (mask >> bpp) != 0)
        return false;
    const std::uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0; // one run of set bits
}

// Colour and alpha masks of a 16- or 32-bit file; false with a reason when they cannot be used.
bool readMasks(const std::uint8_t *file, std::size_t size, Format &f, bool alphaBitfields, const char *&why) {
    std::uint32_t r = f.bitsPerPixel == 16 ? 0x7C00 : 0xFF0000, g = f.bitsPerPixel == 16 ? 0x03E0 : 0xFF00,
                  b = f.bitsPerPixel == 16 ? 0x001F : 0xFF, a = 0;
    const bool windows = isWindowsHeader(f.headerSize);
    if (f.compression == Compression::Bitfields) {
        // The masks start at 54, which is 14 + 40: directly behind a 40-byte header, or inside a
        // longer one.
        const std::size_t need = 54 + (alphaBitfields ? 16 : 12);
        if (size < need) {
            why = "bit field masks cut short";
            return false;
        }
        const std::uint32_t mr = le32(file + 54), mg = le32(file + 58), mb = le32(file + 62);
        // Three zero masks keep the default layout; a single nonzero one replaces all three.
        if (mr | mg | mb) {
            r = mr;
            g = mg;
            b = mb;
        }
        if (alphaBitfields)
            a = le32(file + 66);
    }
    // Headers of 56 bytes or more hold an alpha mask at 66 to 69, which is taken whatever the
    // compression.
    if (windows && f.headerSize >= 56 && size >= 70)
        a = le32(file + 66);
    if (!validMask(r, f.bitsPerPixel) || !validMask(g, f.bitsPerPixel) || !validMask(b, f.bitsPerPixel) ||
        (r & g) || (r & b) || (g & b)) {
        why = "bit field masks overlap, are not contiguous or do not fit the pixel";
        return false;
    }
    // An alpha mask that does not fit the pixel or overlaps a colour (a 16-bit file's header
    // carrying the 32-bit default) defines no alpha.
    if (!validMask(a, f.bitsPerPixel) || (a & (r | g | b)))
        a = 0;
    f.red = channelOf(r);
    f.green = channelOf(g);
    f.blue = channelOf(b);
    f.alpha = channelOf(a);
    // Tested after a bad alpha mask was dropped, so such a file still counts as plain.
    f.plainBgrx = f.bitsPerPixel == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0;
    return true;
}

void readPalette(std::size_t size, Format &f, std::uint32_t colorsUsed) {
    if (!f.indexed())
        return;
    const std::uint32_t most = 1u << f.bitsPerPixel;
    // A count of 0 means a full palette, and a count above 2^bits is cut to it, which keeps later
    // table writes in range.
    const std::uint32_t declared = colorsUsed == 0 || colorsUsed > most ? most : colorsUsed;
    const std::uint64_t end = std::min<std::uint64_t>({f.dataOffset, size, kHeadBytes});
    // The comparison keeps the unsigned subtraction from wrapping, and the division drops a
    // partial last entry. With 8 bits, a 40-byte header and pixel data at 1078, (1078 - 54) / 4
    // gives 256 entries.
    const std::uint64_t fit = end > f.paletteOffset ? (end - f.paletteOffset) / f.paletteEntryBytes : 0;
    f.paletteEntries = std::uint32_t(std::min<std::uint64_t>(declared, fit));
}

bool isStandard16(const Format &f, const std::uint8_t *head) {
    if (f.bitsPerPixel != 4 || f.paletteEntries != 16)
        return false;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t *e = head + f.paletteOffset + i * f.paletteEntryBytes;
        // The file stores B, G, R and the table R, G, B, hence the crossed indexes.
        if (e[2] != kStandard16[i][0] || e[1] != kStandard16[i][1] || e[0] != kStandard16[i][2])
            return false;
    }
    return true;
}

bool classicNibbleDark(unsigned index) {
    return index != 7 && index != 15;
}

} // namespace

Channel channelOf(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask) {
        c.shift = std::uint8_t(std::countr_zero(mask));
        c.bits = std::uint8_t(std::popcount(mask));
    }
    return c;
}

std::uint8_t Channel::widen(std::uint32_t pixel) const {
    if (bits == 0)
        return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
        return std::uint8_t(v >> (bits - 8));
    std::uint32_t out = v << (8 - bits);
    // Each pass copies the bits already placed further down until all 8 are filled. For 5 bits,
    // 10110 becomes 10110000, then 10110101; full scale thus reaches 255 and not 248.
    for (unsigned s = bits; s < 8; s += bits)
        out |= out >> s;
    return std::uint8_t(out);
}

std::uint8_t overWhite(std::uint8_t colour, std::uint8_t alpha) {
    // Adding 127 before the division rounds to nearest: colour 0 at alpha 128 gives 32512 / 255 =
    // 127. Alpha 0 gives 255, alpha 255 the colour itself.
    return std::uint8_t((unsigned(colour) * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

bool probeSize(const std::uint8_t *file, std::size_t size, std::uint32_t &width, std::uint32_t &height) {
    if (size < 26 || file[0] != 'B' || file[1] != 'M')
        return false;
    if (le32(file + 14) == 12) {
        width = le16(file + 18);
        height = le16(file + 20);
        return true;
    }
    width = le32(file + 18);
    const auto h = std::int32_t(le32(file + 22));
    // Negating as unsigned keeps the lowest value defined: -2147483648 becomes 2147483648 rows,
    // where a signed negation would overflow.
    height = h < 0 ? std::uint32_t(0) - std::uint32_t(h) : std::uint32_t(h);
    return true;
}

// Each check makes the reads after it possible: 18 bytes reach the header size, which then decides
// how many more bytes must be there. A width or height of 0 is not refused here.
ParsedFormat parseFormat(const std::uint8_t *file, std::size_t size) {
    if (size < 18 || file[0] != 'B' || file[1] != 'M')
        return fail(FormatCheck::NotBitmap, "no BM mark");
    Format f;
    f.fileSize = le32(file + 2);
    f.dataOffset = le32(file + 10);
    f.headerSize = le32(file + 14);
    const bool core = f.headerSize == 12;
    if (!core && !isOs2Header(f.headerSize) && !isWindowsHeader(f.headerSize)) {
        // The classic reading needs a 40-byte header's fields; anything else is no known BMP.
        if (size < 54)
            return fail(FormatCheck::NotBitmap, "header cut short");
        return fail(FormatCheck::Unsupported, "header size is not one of 12, 16, 40, 52, 56, 64, 108, 124");
    }
    // Core files need 14 + 12 = 26 bytes. All others need at least 54, even with a 16-byte header,
    // and a 124-byte header needs 138.
    if (size < 14 + std::max<std::size_t>(f.headerSize, core ? 12 : 40) || size < 54 - (core ? 28 : 0))
        return fail(FormatCheck::NotBitmap, "header cut short");
    f.byte54 = size > 54 ? file[54] : 0;
    std::uint32_t colorsUsed = 0;
    if (core) {
        f.width = le16(file + 18);
        f.height = le16(file + 20);
        f.bitsPerPixel = le16(file + 24);
        f.paletteEntryBytes = 3;
    } else {
        f.width = le32(file + 18);
        const auto h = std::int32_t(le32(file + 22));
        f.topDown = h < 0;
        f.height = f.topDown ? std::uint32_t(0) - std::uint32_t(h) : std::uint32_t(h);
        f.bitsPerPixel = le16(file + 28);
        // A 16-byte header ends at offset 30, just before this field, so what follows must not be
        // read as a compression or a colour count.
        f.compressionField = f.headerSize >= 20 ? le32(file + 30) : 0;
        colorsUsed = f.headerSize >= 36 ? le32(file + 46) : 0;
    }
    const std::uint16_t bpp = f.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fail(FormatCheck::Unsupported, "bits per pixel other than 1, 4, 8, 16, 24, 32");

    bool alphaBitfields = false;
    switch (f.compressionField) {
    case 0:
        f.compression = Compression::None;
        break;
    case 1:
        f.compression = Compression::Rle8;
        break;
    case 2:
        f.compression = Compression::Rle4;
        break;
    case 3:
    case 6:
        if (!isWindowsHeader(f.headerSize))
            return fail(FormatCheck::Unsupported, "OS/2 Huffman or RLE24 compression");
        f.compression = Compression::Bitfields;
        // Value 6 adds a fourth mask, for alpha, behind the three colour masks.
        alphaBitfields = f.compressionField == 6;
        break;
    default:
        return fail(FormatCheck::Unsupported, "compression other than none, RLE8, RLE4, bit fields");
    }
    if ((f.compression == Compression::Rle8 && bpp != 8) || (f.compression == Compression::Rle4 && bpp != 4) ||
        (f.compression == Compression::Bitfields && bpp != 16 && bpp != 32))
        return fail(FormatCheck::Refused, "compression does not match the bits per pixel");

    // Only a 40-byte header has its masks behind it, which moves the earliest pixel data from 54
    // to 66 or 70; longer headers include them in their own size.
    const std::uint32_t masksAfterHeader =
        f.headerSize == 40 && f.compression == Compression::Bitfields ? (alphaBitfields ? 16 : 12) : 0;
    f.paletteOffset = 14 + f.headerSize + masksAfterHeader;
    if (f.dataOffset < 14 + f.headerSize + masksAfterHeader)
        return fail(FormatCheck::Refused, "pixel data starts inside the header");
    const char *why = "";
    if ((bpp == 16 || bpp == 32) && !readMasks(file, size, f, alphaBitfields, why))
        return fail(FormatCheck::Refused, why);
    readPalette(size, f, colorsUsed);
    f.classicOneBit = bpp == 1 && f.headerSize == 40;

    ParsedFormat p;
    p.check = FormatCheck::Ok;
    p.format = f;
    return p;
}

void buildIndexTable(const Format &f, const std::uint8_t *head, std::size_t, std::uint8_t threshold,
                     IndexTable &t) {
    // Starting from all black is what makes indexes beyond a short palette print black.
    std::memset(t.dark, 1, sizeof t.dark);
    t.dark[256] = 0;
    const unsigned n = 1u << f.bitsPerPixel;
    if (f.classicOneBit) {
        // With a 40-byte header, offset 54 is the first byte of the palette. 0 there makes index 0
        // black and index 1 white; any other value swaps them.
        const bool invert = f.byte54 == 0;
        t.dark[0] = invert;
        t.dark[1] = !invert;
    } else if (f.paletteEntries == 0 || isStandard16(f, head)) {
        for (unsigned i = 0; i < n; ++i)
            t.dark[i] = f.bitsPerPixel == 8   ? i < threshold
                        : f.bitsPerPixel == 4 ? classicNibbleDark(i)
                                              : i == 0;
    } else {
        for (unsigned i = 0; i < f.paletteEntries; ++i) {
            const std::uint8_t *e = head + f.paletteOffset + i * f.paletteEntryBytes;
            t.dark[i] = isDark(Bgr{e[0], e[1], e[2]}, threshold);
        }
    }
    // Counts the leading black indexes, then the white ones after them. Reaching n means no black
    // index follows a white one: a grey ramp at threshold 128 gives lead 128 and rest 256.
    unsigned lead = 0;
    while (lead < n && t.dark[lead])
        ++lead;
    unsigned rest = lead;
    while (rest < n && !t.dark[rest])
        ++rest;
    // An all-black table has lead 256, which does not fit the 8-bit below, so it stays with the
    // table lookup. below has a meaning only when isThreshold is set.
    t.isThreshold = f.bitsPerPixel == 8 && rest == n && lead < 256;
    t.below = std::uint8_t(lead);
}

void buildPaletteColours(const Format &f, const std::uint8_t *head, std::size_t, Bgr colours[257]) {
    for (unsigned i = 0; i < 257; ++i)
        colours[i] = Bgr{0, 0, 0};
    colours[256] = Bgr{255, 255, 255};
    const unsigned n = 1u << f.bitsPerPixel;
    // Without a palette, 8-bit indexes become greys, 4-bit ones the standard colours and 1-bit
    // ones black and white.
    if (f.paletteEntries == 0) {
        for (unsigned i = 0; i < n; ++i) {
            if (f.bitsPerPixel == 8)
                colours[i] = Bgr{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
            else if (f.bitsPerPixel == 4)
                colours[i] = Bgr{kStandard16[i][2], kStandard16[i][1], kStandard16[i][0]};
            else
                colours[i] = i ? Bgr{255, 255, 255} : Bgr{0, 0, 0};
        }
        return;
    }
    for (unsigned i = 0; i < f.paletteEntries; ++i) {
        const std::uint8_t *e = head + f.paletteOffset + i * f.paletteEntryBytes;
        colours[i] = Bgr{e[0], e[1], e[2]};
    }
}

Bgr pixelColour(const Format &f, std::uint32_t pixel) {
    Bgr c{f.blue.widen(pixel), f.green.widen(pixel), f.red.widen(pixel)};
    // Without this test an opaque file would turn white, because an empty alpha mask widens to 0.
    if (f.alpha.mask) {
        const std::uint8_t a = f.alpha.widen(pixel);
        c = Bgr{overWhite(c.b, a), overWhite(c.g, a), overWhite(c.r, a)};
    }
    return c;
}

} // namespace qz::bitmap
