// BMP conversion into FS q image blocks. The pixel data is read in large chunks of whole rows
// (not byte by byte); each row becomes X raster bytes, eight pixels to a byte, comparing 16
// colour bytes with the threshold at a time; the raster is built inside the block and turned
// into columns in place, 8 x 8 bits at a time.
#include "bitmap.h"

#include "log.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace qz::bitmap {

namespace {

std::uint16_t le16(const std::uint8_t *p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Eight bytes as a little-endian word: byte k of memory in bits 8k..8k+7.
std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

AllocateFn g_allocate = nullptr;

// A regular file opened for binary reading with its size, or nothing. Anything else (a
// directory, a FIFO that would block the open, a device) counts as "cannot be opened".
struct OpenFile {
    std::FILE *file = nullptr;
    std::uint64_t size = 0;
    OpenFile() = default;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() {
        if (file)
            std::fclose(file);
    }
    bool open(const char *path) {
        std::error_code ec;
        if (!path || !*path || !std::filesystem::is_regular_file(path, ec))
            return false;
        const auto bytes = std::filesystem::file_size(path, ec);
        if (ec)
            return false;
        file = std::fopen(path, "rb");
        if (!file)
            return false;
        std::setvbuf(file, nullptr, _IONBF, 0); // large reads go straight into our buffer
        size = bytes;
        return true;
    }
    // Reads up to n bytes; stops short only at the end of the file or on a read error.
    std::size_t read(std::uint8_t *to, std::size_t n) { return std::fread(to, 1, n, file); }
    bool failed() const { return std::ferror(file) != 0; }
};

// Darkness flags of 16 colour bytes at once: bit 0 of each byte is 1 where the byte is below the
// threshold (strict, unsigned). The vector types are a compiler extension that maps onto the
// target's vector unit; the flags come back as two 64-bit words, byte k of the run in byte k.
using U8x16 = std::uint8_t __attribute__((vector_size(16)));
using U64x2 = std::uint64_t __attribute__((vector_size(16)));

struct FlagWords {
    std::uint64_t lo, hi;
};

inline FlagWords darkFlags16(const std::uint8_t *src, U8x16 limit) {
    U8x16 v;
    std::memcpy(&v, src, 16);
    const U64x2 w = reinterpret_cast<U64x2>(reinterpret_cast<U8x16>(v < limit) & 1);
    if constexpr (std::endian::native == std::endian::big)
        return {__builtin_bswap64(w[0]), __builtin_bswap64(w[1])};
    return {w[0], w[1]};
}

// Collects the flags held in bit 0 of each byte of x: byte k goes to bit k.
inline unsigned gatherBytes(std::uint64_t x) {
    return unsigned((x * 0x0102040810204080ULL) >> 56);
}

// Eight pixels' flags, one byte each, to a raster byte: byte k to bit 7 - k.
inline std::uint8_t packBytes(std::uint64_t x) {
    return std::uint8_t((x * 0x8040201008040201ULL) >> 56);
}

// Eight pixels of N bytes (the flag words a, b, c, d of their 8 * N bytes) to a raster byte.
// A pixel's flag is the OR of its first three byte flags (both at 16 bits); the pixel flags are
// gathered into one byte in an order of the depth's own that `order` turns into pixel order.
inline std::uint8_t pack16(std::uint64_t a, std::uint64_t b, const std::uint8_t *order) {
    const std::uint64_t m = 0x0001000100010001ULL;
    return order[gatherBytes(((a | a >> 8) & m) | ((b | b >> 8) & m) << 8)];
}

inline std::uint8_t pack24(std::uint64_t a, std::uint64_t b, std::uint64_t c, const std::uint8_t *order) {
    const std::uint64_t oa = a | (a >> 8 | b << 56) | (a >> 16 | b << 48);
    const std::uint64_t ob = b | (b >> 8 | c << 56) | (b >> 16 | c << 48);
    const std::uint64_t oc = c | c >> 8 | c >> 16;
    return order[gatherBytes((oa & 0x0001000001000001ULL) | (ob & 0x0100000100000100ULL) |
                             (oc & 0x0000010000010000ULL))];
}

inline std::uint8_t pack32(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                           const std::uint8_t *order) {
    const std::uint64_t m = 0x0000000100000001ULL;
    auto pixels = [m](std::uint64_t x) { return (x | x >> 8 | x >> 16) & m; };
    return order[gatherBytes(pixels(a) | pixels(b) << 8 | pixels(c) << 16 | pixels(d) << 24)];
}

// The byte each pixel of a group lands in before the order table: pixel p sits in byte
// kGroupByte[N][p] of the gathered word.
constexpr std::uint8_t kGroupByte[5][8] = {
    {},
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 2, 4, 6, 1, 3, 5, 7},
    {0, 3, 6, 1, 4, 7, 2, 5},
    {0, 4, 1, 5, 2, 6, 3, 7},
};

// Tables built once: the darkness of both nibbles of a 4-bit byte, and for each depth the
// order table of packGroup.
struct Tables {
    std::uint8_t nibbles[256]; // high nibble's darkness in bit 1, low nibble's in bit 0
    std::uint8_t order[5][256];
    Tables() {
        for (unsigned v = 0; v < 256; ++v) {
            nibbles[v] = std::uint8_t((isDarkNibble(std::uint8_t(v), 0) ? 2 : 0) |
                                      (isDarkNibble(std::uint8_t(v), 1) ? 1 : 0));
            for (unsigned n = 1; n <= 4; ++n) {
                unsigned out = 0;
                for (unsigned p = 0; p < 8; ++p)
                    if (v & (1u << kGroupByte[n][p]))
                        out |= 0x80u >> p;
                order[n][v] = std::uint8_t(out);
            }
        }
    }
};

const Tables &tables() {
    static const Tables t;
    return t;
}

// 8, 16, 24 and 32 bits per pixel: a pixel is black when one of its colour bytes (the first
// three at most; a fourth is ignored) is below the threshold. Runs of 16 colour bytes are
// compared at once; the last pixels of the row that do not fill a run go one by one.
template <unsigned N>
void convertDirectRow(const std::uint8_t *src, std::uint8_t *dst, std::size_t stride, std::uint32_t width,
                      std::uint8_t threshold, const std::uint8_t *order) {
    const U8x16 limit = U8x16{} + threshold;
    constexpr std::uint32_t kStep = N == 1 || N == 3 ? 16 : 8; // pixels per step
    std::uint32_t x = 0;
    for (; width - x >= kStep; x += kStep, src += kStep * N) {
        if constexpr (N == 1) {
            const FlagWords f = darkFlags16(src, limit);
            dst[0] = packBytes(f.lo);
            dst[stride] = packBytes(f.hi);
            dst += 2 * stride;
        } else if constexpr (N == 2) {
            const FlagWords f = darkFlags16(src, limit);
            *dst = pack16(f.lo, f.hi, order);
            dst += stride;
        } else if constexpr (N == 3) {
            const FlagWords f0 = darkFlags16(src, limit), f1 = darkFlags16(src + 16, limit),
                            f2 = darkFlags16(src + 32, limit);
            dst[0] = pack24(f0.lo, f0.hi, f1.lo, order);
            dst[stride] = pack24(f1.hi, f2.lo, f2.hi, order);
            dst += 2 * stride;
        } else {
            const FlagWords f0 = darkFlags16(src, limit), f1 = darkFlags16(src + 16, limit);
            *dst = pack32(f0.lo, f0.hi, f1.lo, f1.hi, order);
            dst += stride;
        }
    }
    unsigned v = 0, k = 0;
    for (; x < width; ++x, src += N) {
        bool dark = src[0] < threshold;
        if constexpr (N >= 2)
            dark = dark || src[1] < threshold;
        if constexpr (N >= 3)
            dark = dark || src[2] < threshold;
        v |= unsigned(dark) << (7 - k);
        if (++k == 8) {
            *dst = std::uint8_t(v);
            dst += stride;
            v = k = 0;
        }
    }
    if (k)
        *dst = std::uint8_t(v);
}

// 4 bits per pixel: two pixels a byte, high nibble first; the palette index alone decides.
void convertNibbleRow(const std::uint8_t *src, std::uint8_t *dst, std::size_t stride, std::uint32_t width,
                      const std::uint8_t *nibbles) {
    const std::uint32_t groups = width / 8;
    for (std::uint32_t g = 0; g < groups; ++g, src += 4)
        dst[g * stride] = std::uint8_t(nibbles[src[0]] << 6 | nibbles[src[1]] << 4 | nibbles[src[2]] << 2 |
                                       nibbles[src[3]]);
    if (const unsigned rest = width % 8) {
        unsigned v = 0;
        for (unsigned k = 0; k < rest; ++k)
            v |= unsigned(isDarkNibble(src[k / 2], int(k % 2))) << (7 - k);
        dst[groups * stride] = std::uint8_t(v);
    }
}

// 1 bit per pixel: the bytes as they are, inverted when the first palette entry starts with 0,
// with the bits beyond the width cleared.
void convertBitRow(const std::uint8_t *src, std::uint8_t *dst, std::size_t stride, std::uint32_t width,
                   std::uint64_t X, bool invert) {
    const std::uint8_t flip = invert ? 0xFF : 0x00;
    for (std::uint64_t i = 0; i < X; ++i)
        dst[i * stride] = src[i] ^ flip;
    if (const unsigned rest = width % 8)
        dst[(X - 1) * stride] &= std::uint8_t(0xFF << (8 - rest));
}

// The per-pixel lines of the diagnostic log for 24- and 32-bit rows.
void logPixelRow(const std::uint8_t *src, const Header &h, const Geometry &g) {
    const unsigned bytes = h.bitsPerPixel / 8;
    for (std::uint64_t p = 0; p < 8 * g.X; ++p) {
        const std::uint8_t *px = src + p * bytes;
        const bool in = p < h.width;
        if (bytes == 3)
            qz::log::printf(" %x,%x,%x \n", in ? px[0] : 0xff, in ? px[1] : 0xff, in ? px[2] : 0xff);
        else
            qz::log::printf(" %x,%x,%x,%x \n", in ? px[0] : 0xff, in ? px[1] : 0xff, in ? px[2] : 0xff,
                            in ? px[3] : 0xff);
    }
}

// Turns rows of pixel data into rows of the raster, in file order (row 0 is the bottom row of
// the picture). Rows beyond H are only counted: they make the file too long.
class RowConverter {
public:
    RowConverter(const Header &h, const Geometry &g, std::uint8_t threshold, std::uint8_t *raster)
        : m_h(h), m_g(g), m_threshold(threshold), m_tables(tables()), m_raster(raster),
          m_stride(g.rowBytes + g.padding), m_logPixels(qz::log::enabled() && h.bitsPerPixel >= 24) {}

    // Feeds the next run of pixel data. It starts at a row boundary and holds whole rows,
    // except the last run of the file, whose final row may lack its padding or be cut short.
    void feed(const std::uint8_t *data, std::uint64_t n) {
        const std::uint64_t rows = n / m_stride;
        for (std::uint64_t r = 0; r < rows; ++r)
            convertRow(data + r * m_stride);
        if (n % m_stride >= m_g.rowBytes)
            convertRow(data + rows * m_stride);
    }

private:
    void convertRow(const std::uint8_t *src) {
        if (m_row >= m_h.height)
            return;
        std::uint8_t *dst = m_raster + m_row;
        const std::size_t stride = std::size_t(8 * m_g.Y);
        if (m_logPixels)
            logPixelRow(src, m_h, m_g);
        switch (m_h.bitsPerPixel) {
        case 1:
            convertBitRow(src, dst, stride, m_h.width, m_g.X, m_h.paletteFirst == 0);
            break;
        case 4:
            convertNibbleRow(src, dst, stride, m_h.width, m_tables.nibbles);
            break;
        case 8:
            convertDirectRow<1>(src, dst, stride, m_h.width, m_threshold, m_tables.order[1]);
            break;
        case 16:
            convertDirectRow<2>(src, dst, stride, m_h.width, m_threshold, m_tables.order[2]);
            break;
        case 24:
            convertDirectRow<3>(src, dst, stride, m_h.width, m_threshold, m_tables.order[3]);
            break;
        default:
            convertDirectRow<4>(src, dst, stride, m_h.width, m_threshold, m_tables.order[4]);
            break;
        }
        ++m_row;
    }

    const Header &m_h;
    const Geometry &m_g;
    std::uint8_t m_threshold;
    const Tables &m_tables;
    std::uint8_t *m_raster;
    std::uint64_t m_stride;
    bool m_logPixels;
    std::uint64_t m_row = 0;
};

// Hacker's Delight transpose of an 8 x 8 bit matrix held in a 64-bit word, row 0 in the most
// significant byte and column 0 in each byte's most significant bit.
inline std::uint64_t transpose8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x ^= t ^ (t << 28);
    return x;
}

long asLong(std::uint64_t v) {
    return static_cast<long>(v);
}

// Where the pixel data comes from: a file read in chunks of whole rows, or memory.
using FeedAll = bool (*)(void *ctx, RowConverter &rows, const Geometry &g, Workspace &ws,
                         std::uint64_t &total);

// The conversion steps shared by files and memory, from the header on.
Status convertParsed(const Header &h, std::uint64_t fileBytes, std::uint8_t *block, std::uint64_t capacity,
                     std::uint8_t threshold, Workspace &ws, FeedAll feedAll, void *ctx, bool readsFromFile) {
    qz::log::printf(" bsize=%ld, boff=%ld, bmw=%ld, bmh=%ld, bits=%ld, rgb=%x \n", asLong(h.fileSize),
                    asLong(h.dataOffset), asLong(h.width), asLong(h.height), asLong(h.bitsPerPixel),
                    h.paletteFirst);
    qz::log::flush();
    if (capacity < 4)
        return Status::Refused;
    const std::uint64_t X = (std::uint64_t(h.width) + 7) / 8, Y = (std::uint64_t(h.height) + 7) / 8;
    block[0] = std::uint8_t(X);
    block[1] = std::uint8_t(X >> 8);
    block[2] = std::uint8_t(Y);
    block[3] = std::uint8_t(Y >> 8);
    if (!isSupportedDepth(h.bitsPerPixel))
        return Status::Unsupported;

    const Geometry g = geometryOf(h);
    qz::log::printf(" bmx=%ld bmy=%ld bx=%ld sk=%ld bsz=%ld \n", asLong(g.X), asLong(g.Y), asLong(g.rowBytes),
                    asLong(g.padding), asLong(g.blockSize));
    qz::log::flush();
    if (h.width == 0 || h.height == 0)
        return Status::NotBitmap;
    if (const Status s = checkLayout(h, fileBytes); s != Status::Ok) {
        qz::log::printf(" k=%ld, bsz=%ld \n",
                        asLong(4 + rasterBytesYielded(
                                       h, g, fileBytes - std::min<std::uint64_t>(fileBytes, h.dataOffset))),
                        asLong(g.blockSize));
        return s;
    }
    if (capacity < g.blockSize)
        return Status::Refused;
    const std::uint64_t stride = g.rowBytes + g.padding;
    const std::uint64_t readBytes =
        readsFromFile ? std::max(stride, std::min<std::uint64_t>(Workspace::kReadBufferBytes, g.blockSize))
                      : 0;
    if (!ws.reserve(8 * g.Y, readBytes))
        return Status::NoMemory;

    // The raster is built in the block's own image data area. Rows at and above H stay blank:
    // they are the empty dot rows above the picture.
    std::uint8_t *raster = block + 4;
    const std::uint64_t rows = 8 * g.Y, pictureBytes = g.X * h.height;
    for (std::uint64_t b = 0; b < g.X; ++b)
        std::memset(raster + b * rows + h.height, 0, rows - h.height);
    RowConverter converter(h, g, threshold, raster);
    std::uint64_t total = 0;
    const bool readOk = feedAll(ctx, converter, g, ws, total);
    const std::uint64_t produced = rasterBytesYielded(h, g, total);

    qz::log::printf(" k=%ld, bsz=%ld \n", asLong(4 + produced), asLong(g.blockSize));
    if (qz::log::enabled()) {
        // The head of the block as the row raster before the transpose: header, then the first
        // raster bytes row by row.
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(16, g.blockSize); ++i)
            qz::log::printf(" %x ", i < 4 ? block[i] : raster[(i - 4) % g.X * rows + (i - 4) / g.X]);
        qz::log::printf("\n");
        qz::log::flush();
    }
    if (!readOk || produced != pictureBytes)
        return Status::Refused;
    transposeColumns(raster, g.X, g.Y, ws.column());
    return Status::Ok;
}

struct FileFeed {
    OpenFile *file;
    std::uint64_t limit; // the most pixel-data bytes worth reading: one more than fits
};

bool feedFromFile(void *ctx, RowConverter &rows, const Geometry &g, Workspace &ws, std::uint64_t &total) {
    auto &feed = *static_cast<FileFeed *>(ctx);
    const std::uint64_t stride = g.rowBytes + g.padding;
    const std::uint64_t chunk = std::max<std::uint64_t>(1, ws.readBufferBytes() / stride) * stride;
    std::uint8_t *buffer = ws.readBuffer();
    while (total < feed.limit) {
        const std::size_t want = std::size_t(std::min(chunk, feed.limit - total));
        const std::size_t got = feed.file->read(buffer, want);
        total += got;
        rows.feed(buffer, got);
        if (got < want)
            return !feed.file->failed();
    }
    return true;
}

struct MemoryFeed {
    const std::uint8_t *data;
    std::uint64_t size;
};

bool feedFromMemory(void *ctx, RowConverter &rows, const Geometry &, Workspace &, std::uint64_t &total) {
    auto &feed = *static_cast<MemoryFeed *>(ctx);
    rows.feed(feed.data, feed.size);
    total = feed.size;
    return true;
}

} // namespace

Header parseHeader(const std::uint8_t *file, std::size_t size) {
    std::uint8_t head[kHeaderBytes + 1] = {};
    std::memcpy(head, file, std::min(size, sizeof head));
    Header h;
    h.fileSize = le32(head + 2);
    h.dataOffset = le32(head + 10);
    h.width = le32(head + 18);
    h.height = le32(head + 22);
    h.bitsPerPixel = le16(head + 28);
    h.paletteFirst = head[54];
    return h;
}

bool isSupportedDepth(std::uint16_t bpp) {
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

Geometry geometryOf(const Header &h) {
    Geometry g;
    const std::uint64_t W = h.width;
    g.X = (W + 7) / 8;
    g.Y = (std::uint64_t(h.height) + 7) / 8;
    g.rowBytes = (W * h.bitsPerPixel + 7) / 8;
    g.padding = (4 - g.rowBytes % 4) % 4;
    g.blockSize = 8 * g.X * g.Y + 4;
    return g;
}

std::uint64_t rasterBytesYielded(const Header &h, const Geometry &g, std::uint64_t dataBytes) {
    const std::uint64_t stride = g.rowBytes + g.padding;
    const std::uint64_t rows = dataBytes / stride, rest = dataBytes % stride;
    // More rows than H + 1 can never match; keep the product from growing without bound.
    const std::uint64_t full = std::min<std::uint64_t>(rows, std::uint64_t(h.height) + 2) * g.X;
    if (rest >= g.rowBytes)
        return full + g.X;
    return full + rest / h.bitsPerPixel; // eight pixels of b bits take b bytes
}

Status checkLayout(const Header &h, std::uint64_t fileBytes) {
    if (h.height > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return Status::Refused; // a top-down file: its height is negative
    const Geometry g = geometryOf(h);
    if (g.X > 0xFFFF || g.Y > 0xFFFF || g.blockSize > std::numeric_limits<std::uint32_t>::max())
        return Status::Refused;
    const std::uint64_t data = fileBytes > h.dataOffset ? fileBytes - h.dataOffset : 0;
    if (rasterBytesYielded(h, g, data) != g.X * h.height)
        return Status::Refused;
    return Status::Ok;
}

std::uint64_t bitmapSize(const char *path) {
    OpenFile f;
    std::uint8_t head[kProbeBytes];
    if (!f.open(path) || f.read(head, sizeof head) != sizeof head || head[0] != 'B' || head[1] != 'M')
        return 0;
    const Geometry g = geometryOf(parseHeader(head, sizeof head));
    return g.blockSize;
}

bool canOpen(const char *path) {
    OpenFile f;
    return f.open(path);
}

namespace {

// Opens the file and reads its header: NotBitmap when it is too short or lacks the "BM" mark.
Status openBitmap(const char *path, OpenFile &f, Header &h) {
    if (!f.open(path))
        return Status::CannotOpen;
    std::uint8_t head[kHeaderBytes + 1] = {};
    const std::size_t got = f.read(head, sizeof head);
    if (got < kHeaderBytes || head[0] != 'B' || head[1] != 'M')
        return Status::NotBitmap;
    h = parseHeader(head, got);
    return Status::Ok;
}

} // namespace

Status checkFile(const char *path) {
    OpenFile f;
    Header h;
    if (const Status opened = openBitmap(path, f, h); opened != Status::Ok)
        return opened;
    if (!isSupportedDepth(h.bitsPerPixel))
        return Status::Unsupported;
    if (h.width == 0 || h.height == 0)
        return Status::NotBitmap;
    return checkLayout(h, f.size);
}

bool isDarkNibble(std::uint8_t byte, int half) {
    const unsigned index = half == 0 ? byte >> 4 : byte & 0x0F;
    return index != 7 && index != 15;
}

void transposeColumns(std::uint8_t *raster, std::uint64_t X, std::uint64_t Y, std::uint8_t *scratch) {
    qz::log::printf(" bmx=%ld, bmy=%ld, bsz=%ld \n", asLong(8 * X), asLong(8 * Y), asLong(8 * X * Y));
    const std::uint64_t rows = 8 * Y;
    for (std::uint64_t b = 0; b < X; ++b) {
        std::uint8_t *area = raster + b * rows;
        std::memcpy(scratch, area, rows);
        // Rows 8s..8s+7 of the byte column are one 64-bit word, row 8s+7 (the top dot) in the
        // most significant byte: transposed, its byte i is byte Y-1-s of column 8b+i.
        std::uint8_t *o = area + (Y - 1);
        for (std::uint64_t s = 0; s < Y; ++s, --o) {
            const std::uint64_t m = transpose8(load64(scratch + 8 * s));
            for (int i = 0; i < 8; ++i)
                o[std::uint64_t(i) * Y] = std::uint8_t(m >> (56 - 8 * i));
        }
    }
    qz::log::printf(" n=%ld, cnt=%ld \n", asLong(8 * X * Y), asLong(64 * X * Y));
}

void *allocate(std::size_t bytes) {
    return g_allocate ? g_allocate(bytes) : std::malloc(bytes);
}
void release(void *p) {
    std::free(p);
}
void setAllocator(AllocateFn fn) {
    g_allocate = fn;
}

void Workspace::Free::operator()(std::uint8_t *p) const {
    release(p);
}

bool Workspace::grow(Buffer &buffer, std::uint64_t &capacity, std::uint64_t bytes) {
    if (bytes <= capacity && buffer)
        return true;
    buffer.reset();
    capacity = 0;
    if (bytes > std::numeric_limits<std::size_t>::max())
        return false;
    buffer.reset(static_cast<std::uint8_t *>(allocate(std::max<std::size_t>(1, std::size_t(bytes)))));
    if (!buffer)
        return false;
    capacity = bytes;
    return true;
}

bool Workspace::reserve(std::uint64_t columnBytes, std::uint64_t readBytes) {
    return grow(m_column, m_columnCapacity, columnBytes) &&
           (readBytes == 0 || grow(m_read, m_readCapacity, readBytes));
}

Status convertBitmap(const char *path, std::uint8_t *block, std::uint64_t capacity, std::uint8_t threshold,
                     Workspace &ws) {
    OpenFile f;
    Header h;
    if (const Status opened = openBitmap(path, f, h); opened != Status::Ok)
        return opened;
    if (std::fseek(f.file, long(h.dataOffset), SEEK_SET) != 0)
        return Status::Refused;
    const std::uint64_t data = f.size > h.dataOffset ? f.size - h.dataOffset : 0;
    FileFeed feed{&f, data + 1};
    return convertParsed(h, f.size, block, capacity, threshold, ws, feedFromFile, &feed, true);
}

Status convertBitmapMemory(const std::uint8_t *file, std::size_t size, std::uint8_t *block,
                           std::uint64_t capacity, std::uint8_t threshold, Workspace &ws) {
    if (size < kHeaderBytes || file[0] != 'B' || file[1] != 'M')
        return Status::NotBitmap;
    const Header h = parseHeader(file, size);
    MemoryFeed feed{file + std::min<std::size_t>(size, h.dataOffset),
                    size > h.dataOffset ? size - h.dataOffset : 0};
    return convertParsed(h, size, block, capacity, threshold, ws, feedFromMemory, &feed, false);
}

} // namespace qz::bitmap
