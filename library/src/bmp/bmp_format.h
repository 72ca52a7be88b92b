// How a BMP file stores its picture, read from its headers: the header kinds (OS/2 core 12-byte
// headers, OS/2 2.x 16/64-byte headers, the Windows 40, 52, 56, 108 and 124-byte headers), the
// pixel depth and compression (none, RLE8, RLE4, bit fields), the row order, the colour masks
// with their alpha mask, and the palette. Also the colour rules that decide whether a stored
// pixel prints black.
//
// Every field is untrusted: sizes are checked in 64 bits and a file that cannot be read as it
// looks is refused with a reason that the diagnostic log shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::bitmap {

enum class Compression : std::uint8_t { None, Rle8, Rle4, Bitfields };

// A colour channel inside a 16- or 32-bit pixel: (pixel & mask) >> shift, `bits` wide.
struct Channel {
    std::uint32_t mask = 0;
    std::uint8_t shift = 0;
    std::uint8_t bits = 0;
    // The channel widened to 8 bits: narrower channels repeat their top bits (5 bits:
    // (v << 3) | (v >> 2), 6 bits: (v << 2) | (v >> 4)), wider ones keep their top 8 bits.
    std::uint8_t widen(std::uint32_t pixel) const;
};

Channel channelOf(std::uint32_t mask);

// B, G, R as stored in a palette entry and in 24-bit pixels.
struct Bgr {
    std::uint8_t b = 0, g = 0, r = 0;
};

// The classic darkness rule: black when any of R, G, B is below the threshold (strict).
inline bool isDark(Bgr c, std::uint8_t threshold) {
    return c.b < threshold || c.g < threshold || c.r < threshold;
}

// A colour with straight alpha laid over white, rounded to nearest.
std::uint8_t overWhite(std::uint8_t colour, std::uint8_t alpha);

// The bytes of a file the header reader looks at: the headers, the masks and a palette of up
// to 256 four-byte entries.
constexpr std::size_t kHeadBytes = 14 + 124 + 16 + 256 * 4;

struct Format {
    std::uint32_t fileSize = 0;   // offset 2, logged only
    std::uint32_t dataOffset = 0; // offset 10
    std::uint32_t headerSize = 0; // offset 14
    std::uint32_t width = 0;      // W
    std::uint32_t height = 0;     // H, the number of rows whatever their order
    bool topDown = false;         // negative height: the first stored row is the top one
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compressionField = 0; // as stored, for the log
    Compression compression = Compression::None;
    std::uint8_t byte54 = 0; // the byte at offset 54 (the classic 1-bit inversion test)

    // 16 and 32 bits: where the colours and the alpha are (alpha.mask 0: opaque).
    Channel red, green, blue, alpha;
    // 32 bits stored as B, G, R and an ignored fourth byte: the classic fast reading applies.
    bool plainBgrx = false;

    // 1, 4 and 8 bits: the palette the file holds (entries that lie inside the file and before
    // the pixel data, at most 2^bits).
    std::uint32_t paletteOffset = 0;
    std::uint32_t paletteEntries = 0;
    std::uint8_t paletteEntryBytes = 4; // 3 in OS/2 core files
    // 1 bit with a 40-byte header: the byte at offset 54 decides, as the classic rule does.
    bool classicOneBit = false;

    bool indexed() const { return bitsPerPixel <= 8; }
    bool compressed() const { return compression == Compression::Rle8 || compression == Compression::Rle4; }
};

enum class FormatCheck { Ok, NotBitmap, Unsupported, Refused };

struct ParsedFormat {
    FormatCheck check = FormatCheck::NotBitmap;
    const char *why = "";
    Format format;
};

// Reads the headers from the first `size` bytes of a file (at most kHeadBytes are looked at).
// NotBitmap: no "BM" or a header cut short. Unsupported: a depth or compression the reader does
// not decode (the message box case). Refused: fields that contradict each other.
ParsedFormat parseFormat(const std::uint8_t *file, std::size_t size);

// The width and height a size probe sees (26 bytes are enough): the OS/2 core header's 16-bit
// fields, else the 32-bit ones with a negative height counted as its rows. False without "BM".
bool probeSize(const std::uint8_t *file, std::size_t size, std::uint32_t &width, std::uint32_t &height);

// Per-index darkness of an indexed file at a threshold: 1 black, 0 white; entry 256 is the
// white that RLE skips leave. Palette colours decide through isDark, with the classic readings
// kept where they read the picture right: 1 bit with a 40-byte header follows the byte at 54;
// a 4-bit file with the standard 16-colour palette keeps "7 and 15 white, all others black";
// without a palette an 8-bit index is its own grey level and a 4-bit index follows the classic
// rule. Indexes beyond a palette the file holds print black.
struct IndexTable {
    std::uint8_t dark[257];
    // When black is exactly "index below `below`" (a grey ramp), the compare kernels apply.
    bool isThreshold = false;
    std::uint8_t below = 0;
};

void buildIndexTable(const Format &f, const std::uint8_t *head, std::size_t headBytes, std::uint8_t threshold,
                     IndexTable &t);

// The palette colour of every index (entry 256 white), as buildIndexTable reads it.
void buildPaletteColours(const Format &f, const std::uint8_t *head, std::size_t headBytes, Bgr colours[257]);

// The colour of a 16- or 32-bit pixel value, laid over white when the file has an alpha mask.
Bgr pixelColour(const Format &f, std::uint32_t pixel);

} // namespace qz::bitmap
