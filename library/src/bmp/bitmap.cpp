// BMP conversion into FS q image blocks. The pixel data is read in large chunks (not byte by
// byte); each stored row becomes X raster bytes, eight pixels to a byte, through the kernels of
// bmp_kernels.h or a per-format loop; RLE data is decoded run by run into a row of pixel flags.
// The raster is built inside the block and turned into columns in place, 8 x 8 bits at a time.
#include "bmp/bitmap.h"

#include "bmp/bmp_file.h"
#include "bmp/raster.h"

#include "bmp/bmp_kernels.h"
#include "bmp/luminance.h"
#include "support/log.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace qz::bitmap {

namespace {

// Eight bytes as a little-endian word: byte k of memory in bits 8k..8k+7.
std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

long asLong(std::uint64_t v) {
    return static_cast<long>(v);
}

// A regular file opened for reading with its size. Opening never waits: a FIFO or device in
// the file's place counts as "cannot be opened".
class PictureFile {
public:
    PictureFile() = default;
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;
    ~PictureFile() {
        if (m_handle != kInvalidHandle)
            platform().closeFile(m_handle);
    }
    bool open(const char *path) {
        if (!path || !*path)
            return false;
        m_handle = platform().openRegularFile(path, m_size);
        return m_handle != kInvalidHandle;
    }
    // Reads up to n bytes at offset into `got`; short only at the end of the file or on a read
    // error (false). Two threads may read one file at once.
    bool readAt(std::uint64_t offset, std::uint8_t *to, std::size_t n, std::size_t &got) {
        got = 0;
        return platform().readFileAt(m_handle, offset, to, n, got);
    }
    std::size_t readAt(std::uint64_t offset, std::uint8_t *to, std::size_t n) {
        std::size_t got = 0;
        readAt(offset, to, n, got);
        return got;
    }
    Handle handle() const { return m_handle; }
    std::uint64_t size() const { return m_size; }

private:
    Handle m_handle = kInvalidHandle;
    std::uint64_t m_size = 0;
};

// Bytes in the file and their copies in the read buffer lie at the same place within lines of
// this many bytes: the system copies fastest between buffers aligned alike, and some processors
// copy several times slower when the destination runs a few bytes ahead of the source within a
// page (measured: 3.4 ms against 0.43 ms for 6.9 MB of page cache read 8 or 16 bytes ahead).
constexpr std::size_t kReadAlignment = Workspace::kReadBufferAlignment;

// The pixel data, from memory or from a file read in chunks into the workspace's buffer:
// fill(n) makes up to n bytes contiguous at data(). A file's buffer starts on a kReadAlignment
// boundary and holds at least n + kReadAlignment - 1 bytes.
class Reader {
public:
    Reader(const std::uint8_t *data, std::uint64_t size) : m_cur(data), m_end(data + size) {}
    Reader(PictureFile &file, std::uint64_t offset, std::uint64_t bytes, std::uint8_t *buffer,
           std::size_t capacity)
        : m_file(&file), m_buffer(buffer), m_capacity(capacity), m_cur(buffer), m_end(buffer), m_at(offset),
          m_left(bytes) {}

    std::size_t fill(std::size_t n) {
        std::size_t have = std::size_t(m_end - m_cur);
        if (have >= n || !m_file || m_left == 0)
            return std::min(have, n);
        // The bytes kept move to where the next read lands aligned like the file.
        std::uint8_t *start = m_buffer + std::size_t((m_at - have) % kReadAlignment);
        std::memmove(start, m_cur, have);
        const std::size_t room = m_capacity - std::size_t(start - m_buffer) - have;
        const std::size_t want = std::size_t(std::min<std::uint64_t>(room, m_left));
        std::size_t got = 0;
        if (!m_file->readAt(m_at, start + have, want, got))
            m_failed = true;
        m_at += got;
        m_left = got < want ? 0 : m_left - got;
        m_cur = start;
        m_end = start + have + got;
        return std::min(have + got, n);
    }
    const std::uint8_t *data() const { return m_cur; }
    void skip(std::size_t n) { m_cur += n; }
    bool failed() const { return m_failed; }

private:
    PictureFile *m_file = nullptr;
    bool m_failed = false;
    std::uint8_t *m_buffer = nullptr;
    std::size_t m_capacity = 0;
    const std::uint8_t *m_cur;
    const std::uint8_t *m_end;
    std::uint64_t m_at = 0;
    std::uint64_t m_left = 0;
};

// Eight pixels' flags, one byte each (0 or 1), to a raster byte: byte k to bit 7 - k.
inline std::uint8_t packFlags8(const std::uint8_t *flags) {
    return std::uint8_t((load64(flags) * 0x8040201008040201ULL) >> 56);
}

} // namespace

void packFlags(const std::uint8_t *flags, std::uint32_t width, std::uint8_t *dst, std::size_t stride) {
    std::uint32_t x = 0;
    for (; width - x >= 8; x += 8, dst += stride)
        *dst = packFlags8(flags + x);
    if (x < width) {
        unsigned v = 0;
        for (unsigned k = 0; x < width; ++x, ++k)
            v |= unsigned(flags[x] != 0) << (7 - k);
        *dst = std::uint8_t(v);
    }
}

namespace {

// Where the converted rows go: stored row r is raster row r of a bottom-up file (row 0 the
// bottom of the picture) and row H - 1 - r of a top-down one. Raster byte b of row r lies at
// b * 8Y + r.
struct RasterRows {
    std::uint8_t *raster;
    std::size_t stride; // 8Y
    std::uint32_t height;
    bool topDown;
    std::uint8_t *row(std::uint32_t stored) const { return raster + (topDown ? height - 1 - stored : stored); }
};

// How one stored row of an uncompressed file becomes raster bytes.
class RowPacker {
public:
    RowPacker(const Format &f, const IndexTable &index, const std::uint8_t *table16, std::uint8_t threshold,
              std::size_t stride)
        : m_f(f), m_index(index), m_table16(table16), m_threshold(threshold), m_stride(stride),
          m_kernels(kernels::active()) {}

    void pack(const std::uint8_t *src, std::uint8_t *dst) const {
        const std::uint32_t w = m_f.width;
        switch (m_f.bitsPerPixel) {
        case 1:
            packIndex1(src, dst);
            break;
        case 4:
            packIndex4(src, dst);
            break;
        case 8:
            if (m_index.isThreshold)
                m_kernels.grey8(src, w, m_index.below, dst, m_stride);
            else
                packIndex8(src, dst);
            break;
        case 16:
            packTable16(src, dst);
            break;
        case 24:
            m_kernels.bgr24(src, w, m_threshold, dst, m_stride);
            break;
        default:
            if (m_f.plainBgrx)
                m_kernels.bgrx32(src, w, m_threshold, dst, m_stride);
            else
                packMasked32(src, dst);
            break;
        }
    }

private:
    // Whole bytes: the stored bits where index 1 is black, their inverse where index 0 is.
    void packIndex1(const std::uint8_t *src, std::uint8_t *dst) const {
        const std::uint8_t keep = m_index.dark[1] ? 0xFF : 0x00, flip = m_index.dark[0] ? 0xFF : 0x00;
        const std::uint64_t X = (std::uint64_t(m_f.width) + 7) / 8;
        for (std::uint64_t i = 0; i < X; ++i)
            dst[i * m_stride] = std::uint8_t((src[i] & keep) | (~src[i] & flip));
        if (const unsigned rest = m_f.width % 8)
            dst[(X - 1) * m_stride] &= std::uint8_t(0xFF << (8 - rest));
    }

    void packIndex4(const std::uint8_t *src, std::uint8_t *dst) const {
        const std::uint8_t *d = m_index.dark;
        std::uint32_t x = 0;
        for (; m_f.width - x >= 8; x += 8, src += 4, dst += m_stride) {
            unsigned v = 0;
            for (unsigned k = 0; k < 4; ++k)
                v |= unsigned(d[src[k] >> 4]) << (7 - 2 * k) | unsigned(d[src[k] & 15]) << (6 - 2 * k);
            *dst = std::uint8_t(v);
        }
        if (x < m_f.width) {
            unsigned v = 0;
            for (unsigned k = 0; x < m_f.width; ++x, ++k)
                v |= unsigned(d[k % 2 ? src[k / 2] & 15 : src[k / 2] >> 4]) << (7 - k);
            *dst = std::uint8_t(v);
        }
    }

    void packIndex8(const std::uint8_t *src, std::uint8_t *dst) const {
        const std::uint8_t *d = m_index.dark;
        std::uint32_t x = 0;
        for (; m_f.width - x >= 8; x += 8, src += 8, dst += m_stride) {
            unsigned v = 0;
            for (unsigned k = 0; k < 8; ++k)
                v |= unsigned(d[src[k]]) << (7 - k);
            *dst = std::uint8_t(v);
        }
        if (x < m_f.width) {
            unsigned v = 0;
            for (unsigned k = 0; x < m_f.width; ++x, ++k)
                v |= unsigned(d[src[k]]) << (7 - k);
            *dst = std::uint8_t(v);
        }
    }

    void packTable16(const std::uint8_t *src, std::uint8_t *dst) const {
        std::uint32_t x = 0;
        unsigned v = 0, k = 0;
        for (; x < m_f.width; ++x, src += 2) {
            v |= unsigned(m_table16[src[0] | src[1] << 8]) << (7 - k);
            if (++k == 8) {
                *dst = std::uint8_t(v);
                dst += m_stride;
                v = k = 0;
            }
        }
        if (k)
            *dst = std::uint8_t(v);
    }

    void packMasked32(const std::uint8_t *src, std::uint8_t *dst) const {
        unsigned v = 0, k = 0;
        for (std::uint32_t x = 0; x < m_f.width; ++x, src += 4) {
            const std::uint32_t pixel = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 |
                                        std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24;
            v |= unsigned(isDark(pixelColour(m_f, pixel), m_threshold)) << (7 - k);
            if (++k == 8) {
                *dst = std::uint8_t(v);
                dst += m_stride;
                v = k = 0;
            }
        }
        if (k)
            *dst = std::uint8_t(v);
    }

    const Format &m_f;
    const IndexTable &m_index;
    const std::uint8_t *m_table16;
    std::uint8_t m_threshold;
    std::size_t m_stride;
    const kernels::Set &m_kernels;
};

// The per-pixel lines of the diagnostic log for 24- and 32-bit rows.
void logPixelRow(const std::uint8_t *src, const Format &f, const Geometry &g) {
    const unsigned bytes = f.bitsPerPixel / 8;
    for (std::uint64_t p = 0; p < 8 * g.X; ++p) {
        const std::uint8_t *px = src + p * bytes;
        const bool in = p < f.width;
        if (bytes == 3)
            qz::log::printf(" %x,%x,%x \n", in ? px[0] : 0xff, in ? px[1] : 0xff, in ? px[2] : 0xff);
        else
            qz::log::printf(" %x,%x,%x,%x \n", in ? px[0] : 0xff, in ? px[1] : 0xff, in ? px[2] : 0xff,
                            in ? px[3] : 0xff);
    }
}

struct Outcome {
    Status status;
    const char *why;
    std::uint64_t rows; // stored rows converted
};

// Stored rows first..last-1 of uncompressed pixel data, `in` reading from the start of row first.
Outcome readUncompressed(Reader &in, const Format &f, const Geometry &g, const RowPacker &packer,
                         const RasterRows &out, std::uint32_t first, std::uint32_t last) {
    const std::size_t stride = std::size_t(g.rowBytes + g.padding);
    const bool logPixels = qz::log::enabled() && f.bitsPerPixel >= 24;
    for (std::uint32_t r = first; r < last; ++r) {
        const std::size_t got = in.fill(stride);
        if (got < g.rowBytes)
            return {Status::Refused, in.failed() ? "read error" : "pixel data cut short", r};
        if (logPixels)
            logPixelRow(in.data(), f, g);
        packer.pack(in.data(), out.row(r));
        in.skip(std::min(got, stride));
    }
    return {Status::Ok, "", last};
}

// RLE8 and RLE4: runs of one index (RLE4: two alternating ones), absolute runs padded to 16
// bits, end of line, end of bitmap, and deltas. Pixels the data never sets (delta skips, lines
// ended early, rows after the end of the bitmap) are white; pixels beyond the width are dropped;
// anything after the last row is ignored. Each index becomes map[index] in a row of `values`
// (map[256] is the value of a pixel never set); every finished row goes to endRow(row, values).
template <class EndRow>
class RleDecoder {
public:
    RleDecoder(const Format &f, const std::uint8_t *map, std::uint8_t *values, EndRow endRow)
        : m_f(f), m_map(map), m_values(values), m_endRow(endRow) {
        std::memset(m_values, m_map[256], f.width);
    }

    Outcome run(Reader &in) {
        const bool rle4 = m_f.compression == Compression::Rle4;
        while (m_row < m_f.height) {
            if (in.fill(2) < 2)
                return refuse(in, "RLE data ends before its end-of-bitmap mark");
            const std::uint8_t count = in.data()[0], value = in.data()[1];
            in.skip(2);
            if (count > 0) {
                for (unsigned i = 0; i < count; ++i)
                    put(rle4 ? (i % 2 ? value & 15 : value >> 4) : value);
            } else if (value == 0) {
                endRow();
            } else if (value == 1) {
                while (m_row < m_f.height)
                    endRow();
            } else if (value == 2) {
                if (in.fill(2) < 2)
                    return refuse(in, "RLE delta cut short");
                const unsigned dx = in.data()[0], dy = in.data()[1];
                in.skip(2);
                const std::uint64_t x = m_x + dx;
                for (unsigned k = 0; k < dy && m_row < m_f.height; ++k)
                    endRow();
                m_x = x;
            } else {
                const std::size_t bytes = rle4 ? (value + 1u) / 2 : value, padded = (bytes + 1) & ~std::size_t(1);
                if (in.fill(padded) < padded)
                    return refuse(in, "RLE absolute run cut short");
                const std::uint8_t *d = in.data();
                for (unsigned i = 0; i < value; ++i)
                    put(rle4 ? (i % 2 ? d[i / 2] & 15 : d[i / 2] >> 4) : d[i]);
                in.skip(padded);
            }
        }
        return {Status::Ok, "", m_row};
    }

private:
    void put(unsigned index) {
        if (m_x < m_f.width)
            m_values[m_x] = m_map[index];
        ++m_x;
    }
    void endRow() {
        m_endRow(m_row, m_values);
        std::memset(m_values, m_map[256], m_f.width);
        ++m_row;
        m_x = 0;
    }
    Outcome refuse(const Reader &in, const char *why) {
        return {Status::Refused, in.failed() ? "read error" : why, m_row};
    }

    const Format &m_f;
    const std::uint8_t *m_map;
    std::uint8_t *m_values;
    EndRow m_endRow;
    std::uint32_t m_row = 0;
    std::uint64_t m_x = 0;
};

// Files from this many bytes on are mapped into memory rather than read into a buffer: the
// conversion then reads the system's cached pages in place, where reading copies every byte
// once more. Below it, mapping and unmapping cost more than the copy.
constexpr std::uint64_t kMapBytes = std::uint64_t(1) << 20;

// Pixel data from this many bytes on is converted on two processors at once; below it, starting
// a thread costs more than it saves.
constexpr std::uint64_t kSplitBytes = std::uint64_t(2) << 20;

// Where the conversion's input comes from.
struct Input {
    const std::uint8_t *head; // the first headBytes bytes of the file
    std::size_t headBytes;
    std::uint64_t fileBytes;
    const std::uint8_t *memory = nullptr; // the whole file, or
    PictureFile *file = nullptr;          // the file to read the pixel data from
};

// The pixel data of rows first..last-1: from memory, or read from the file into `buffer`.
Reader readerOfRows(const Input &in, const Format &f, const Geometry &g, std::uint64_t dataBytes,
                    std::uint32_t first, std::uint32_t last, std::uint8_t *buffer, std::size_t capacity) {
    const std::uint64_t stride = g.rowBytes + g.padding, start = first * stride;
    // The last run reads to the end of the data: its last row may lack its padding.
    const std::uint64_t bytes = last == f.height ? dataBytes - start : (last - first) * stride;
    if (in.memory)
        return Reader(in.memory + f.dataOffset + start, bytes);
    return Reader(*in.file, f.dataOffset + start, bytes, buffer, capacity);
}

// The rows of a large uncompressed file, handed out in runs of whole rows (one read buffer
// each) to two threads in file order: whichever thread is free takes the next run, so a thread
// the system does not schedule soon costs at most the run it holds. A refusal stops the handing
// out; the runs before it were all taken and finish.
struct SharedRows {
    const Input *in;
    const Format *f;
    const Geometry *g;
    const RowPacker *packer;
    const RasterRows *out;
    std::uint64_t dataBytes;
    std::uint32_t runRows; // rows of a run
    std::uint32_t runs;
    std::atomic<std::uint32_t> next{0};
};

struct RowWorker {
    SharedRows *shared;
    std::uint8_t *buffer;
    std::size_t capacity;
    Outcome refused{Status::Ok, "", 0}; // the first run this thread could not convert
};

void convertRuns(void *worker) {
    RowWorker &w = *static_cast<RowWorker *>(worker);
    SharedRows &s = *w.shared;
    for (std::uint32_t k; (k = s.next.fetch_add(1, std::memory_order_relaxed)) < s.runs;) {
        const std::uint32_t first = k * s.runRows, last = std::min(s.f->height, first + s.runRows);
        Reader reader = readerOfRows(*s.in, *s.f, *s.g, s.dataBytes, first, last, w.buffer, w.capacity);
        const Outcome done = readUncompressed(reader, *s.f, *s.g, *s.packer, *s.out, first, last);
        if (done.status != Status::Ok) {
            w.refused = done;
            s.next.store(s.runs, std::memory_order_relaxed);
            return;
        }
    }
}

// Every stored row of an uncompressed file: on two processors when the file is large (and the
// log, which lists pixels in file order, is closed), each thread reading into its own half of
// the read buffer. The outcome is the one a single pass from the first row gives: the refusal
// of the lowest row if there is one.
Outcome convertUncompressed(const Input &in, const Format &f, const Geometry &g, const RowPacker &packer,
                            const RasterRows &out, Workspace &ws, std::uint64_t dataBytes) {
    const std::uint64_t stride = g.rowBytes + g.padding;
    // A run is about half the largest read buffer; a file's run fits its thread's half of the
    // buffer with the room its alignment takes.
    const std::size_t half = std::size_t(ws.readBufferBytes() / 2) / kReadAlignment * kReadAlignment;
    std::uint64_t runRows = std::max<std::uint64_t>(1, Workspace::kReadBufferBytes / 2 / stride);
    if (!in.memory)
        runRows = half < kReadAlignment ? 0 : (half - (kReadAlignment - 1)) / stride;
    if (dataBytes < kSplitBytes || runRows == 0 || runRows >= f.height || qz::log::enabled()) {
        Reader reader = readerOfRows(in, f, g, dataBytes, 0, f.height, ws.readBuffer(),
                                     std::size_t(ws.readBufferBytes()));
        return readUncompressed(reader, f, g, packer, out, 0, f.height);
    }
    SharedRows shared{&in, &f, &g, &packer, &out, dataBytes, std::uint32_t(runRows),
                      std::uint32_t((f.height + runRows - 1) / runRows)};
    RowWorker first{&shared, ws.readBuffer(), half}, second{&shared, ws.readBuffer() + half, half};
    platform().runPair(convertRuns, &first, &second);
    const Outcome &a = first.refused, &b = second.refused;
    if (a.status != Status::Ok && (b.status == Status::Ok || a.rows < b.rows))
        return a;
    if (b.status != Status::Ok)
        return b;
    return {Status::Ok, "", f.height};
}

void logRefusal(const char *why) {
    qz::log::printf(" refused: %s \n", why);
}

void writeBlockHeader(std::uint8_t *block, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t X = (std::uint64_t(width) + 7) / 8, Y = (std::uint64_t(height) + 7) / 8;
    block[0] = std::uint8_t(X);
    block[1] = std::uint8_t(X >> 8);
    block[2] = std::uint8_t(Y);
    block[3] = std::uint8_t(Y >> 8);
}

Status convertInput(const Input &in, std::uint8_t *block, std::uint64_t capacity, std::uint8_t threshold,
                    Workspace &ws) {
    const ParsedFormat parsed = parseFormat(in.head, in.headBytes);
    const Format &f = parsed.format;
    const long heightField = f.topDown ? -long(f.height) : long(f.height);
    qz::log::printf(" bsize=%ld, boff=%ld, bmw=%ld, bmh=%ld, bits=%ld, rgb=%x \n", asLong(f.fileSize),
                    asLong(f.dataOffset), asLong(f.width), heightField, asLong(f.bitsPerPixel), f.byte54);
    qz::log::flush();
    if (parsed.check == FormatCheck::NotBitmap) {
        logRefusal(parsed.why);
        return Status::NotBitmap;
    }
    if (capacity < 4)
        return Status::Refused;
    std::uint32_t probeW = 0, probeH = 0;
    probeSize(in.head, in.headBytes, probeW, probeH);
    writeBlockHeader(block, probeW, probeH);
    if (parsed.check != FormatCheck::Ok) {
        logRefusal(parsed.why);
        return parsed.check == FormatCheck::NotBitmap ? Status::NotBitmap
               : parsed.check == FormatCheck::Unsupported ? Status::Unsupported
                                                          : Status::Refused;
    }
    const Geometry g = geometryOf(f);
    qz::log::printf(" bmx=%ld bmy=%ld bx=%ld sk=%ld bsz=%ld \n", asLong(g.X), asLong(g.Y), asLong(g.rowBytes),
                    asLong(g.padding), asLong(g.blockSize));
    qz::log::flush();
    if (f.width == 0 || f.height == 0) {
        logRefusal("width or height 0");
        return Status::NotBitmap;
    }
    const char *why = "";
    if (const Status s = checkLayout(f, in.fileBytes, why); s != Status::Ok) {
        logRefusal(why);
        const std::uint64_t data = in.fileBytes - std::min<std::uint64_t>(in.fileBytes, f.dataOffset);
        qz::log::printf(" k=%ld, bsz=%ld \n", asLong(4 + (f.compressed() ? 0 : rasterBytesYielded(f, g, data))),
                        asLong(g.blockSize));
        return s;
    }
    if (capacity < g.blockSize)
        return Status::Refused;
    const std::uint64_t stride = g.rowBytes + g.padding;
    const std::uint64_t dataBytes = in.fileBytes - f.dataOffset;
    const std::uint64_t readBytes =
        in.file ? kReadAlignment +
                      std::max<std::uint64_t>({stride, 4096, std::min<std::uint64_t>(Workspace::kReadBufferBytes,
                                                                                  dataBytes)})
                : 0;
    const std::uint64_t extraBytes = f.compressed() ? f.width : f.bitsPerPixel == 16 ? 65536 : 0;
    if (!ws.reserve(8 * g.Y, readBytes, extraBytes))
        return Status::NoMemory;

    IndexTable index;
    if (f.indexed())
        buildIndexTable(f, in.head, in.headBytes, threshold, index);
    if (f.bitsPerPixel == 16)
        for (std::uint32_t v = 0; v < 65536; ++v)
            ws.extra()[v] = isDark(pixelColour(f, v), threshold);

    // The raster is built in the block's own image data area. Rows at and above H stay blank:
    // they are the empty dot rows above the picture.
    std::uint8_t *raster = block + 4;
    const std::uint64_t rows = 8 * g.Y;
    for (std::uint64_t b = 0; b < g.X; ++b)
        std::memset(raster + b * rows + f.height, 0, rows - f.height);
    const RasterRows out{raster, std::size_t(rows), f.height, f.topDown};
    Outcome done;
    if (f.compressed()) {
        Reader reader = in.memory ? Reader(in.memory + f.dataOffset, dataBytes)
                                  : Reader(*in.file, f.dataOffset, dataBytes, ws.readBuffer(),
                                           std::size_t(ws.readBufferBytes()));
        const auto packRow = [&out, width = f.width, stride = std::size_t(rows)](std::uint32_t row,
                                                                                const std::uint8_t *flags) {
            packFlags(flags, width, out.row(row), stride);
        };
        RleDecoder rle(f, index.dark, ws.extra(), packRow);
        done = rle.run(reader);
    } else {
        const RowPacker packer(f, index, ws.extra(), threshold, std::size_t(rows));
        done = convertUncompressed(in, f, g, packer, out, ws, dataBytes);
    }
    if (done.status != Status::Ok)
        logRefusal(done.why);
    qz::log::printf(" k=%ld, bsz=%ld \n", asLong(4 + done.rows * g.X), asLong(g.blockSize));
    if (qz::log::enabled()) {
        // The head of the block as the row raster before the transpose: header, then the first
        // raster bytes row by row.
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(16, g.blockSize); ++i)
            qz::log::printf(" %x ", i < 4 ? block[i] : raster[(i - 4) % g.X * rows + (i - 4) / g.X]);
        qz::log::printf("\n");
        qz::log::flush();
    }
    if (done.status != Status::Ok)
        return done.status;
    transposeColumns(raster, g.X, g.Y, ws.column());
    return Status::Ok;
}

// A file mapped into memory is converted where the system keeps it, without a copy; the view
// is closed before the result is given. A file that shrank meanwhile was partly read as zeros.
Status convertMapped(const std::uint8_t *view, std::uint64_t size, std::uint8_t *block, std::uint64_t capacity,
                     std::uint8_t threshold, Workspace &ws) {
    const Input in{view, std::size_t(std::min<std::uint64_t>(size, kHeadBytes)), size, view, nullptr};
    const Status s = convertInput(in, block, capacity, threshold, ws);
    if (!platform().unmapFile(view, size)) {
        logRefusal("the file shrank or could not be read while it was converted");
        return Status::Refused;
    }
    return s;
}

// Opens the file and reads its first bytes: NotBitmap when it lacks the "BM" mark.
Status openPicture(const char *path, PictureFile &f, std::uint8_t *head, std::size_t &headBytes) {
    if (!f.open(path))
        return Status::CannotOpen;
    headBytes = f.readAt(0, head, kHeadBytes);
    if (headBytes < 2 || head[0] != 'B' || head[1] != 'M')
        return Status::NotBitmap;
    return Status::Ok;
}

} // namespace

Geometry geometryOf(const Format &f) {
    Geometry g;
    const std::uint64_t W = f.width;
    g.X = (W + 7) / 8;
    g.Y = (std::uint64_t(f.height) + 7) / 8;
    g.rowBytes = (W * f.bitsPerPixel + 7) / 8;
    g.padding = (4 - g.rowBytes % 4) % 4;
    g.blockSize = 8 * g.X * g.Y + 4;
    return g;
}

std::uint64_t blockSizeOf(const std::uint8_t *file, std::size_t size) {
    std::uint32_t w = 0, h = 0;
    if (!probeSize(file, size, w, h))
        return 0;
    return 8 * ((std::uint64_t(w) + 7) / 8) * ((std::uint64_t(h) + 7) / 8) + 4;
}

std::uint64_t rasterBytesYielded(const Format &f, const Geometry &g, std::uint64_t dataBytes) {
    const std::uint64_t stride = g.rowBytes + g.padding;
    const std::uint64_t rows = dataBytes / stride, rest = dataBytes % stride;
    // More rows than H + 1 can never match; keep the product from growing without bound.
    const std::uint64_t full = std::min<std::uint64_t>(rows, std::uint64_t(f.height) + 2) * g.X;
    if (rest >= g.rowBytes)
        return full + g.X;
    return full + rest / f.bitsPerPixel; // eight pixels of b bits take b bytes
}

Status checkLayout(const Format &f, std::uint64_t fileBytes, const char *&why) {
    const Geometry g = geometryOf(f);
    if (g.X > 0xFFFF || g.Y > 0xFFFF || g.blockSize > std::numeric_limits<std::uint32_t>::max()) {
        why = "width or height beyond what the block header holds";
        return Status::Refused;
    }
    if (f.dataOffset > fileBytes) {
        why = "pixel data starts past the end of the file";
        return Status::Refused;
    }
    if (f.compressed()) {
        if (std::uint64_t(f.width) * f.height > kMaxCompressedPixels) {
            why = "compressed picture larger than 67108864 pixels";
            return Status::Refused;
        }
        return Status::Ok;
    }
    if (rasterBytesYielded(f, g, fileBytes - f.dataOffset) != g.X * f.height) {
        why = "pixel data does not hold exactly its rows";
        return Status::Refused;
    }
    return Status::Ok;
}

std::uint64_t bitmapSize(const char *path) {
    PictureFile f;
    std::uint8_t head[kProbeBytes];
    if (!f.open(path))
        return 0;
    return blockSizeOf(head, f.readAt(0, head, sizeof head));
}

bool canOpen(const char *path) {
    PictureFile f;
    return f.open(path);
}

Status checkFile(const char *path) {
    PictureFile f;
    std::uint8_t head[kHeadBytes];
    std::size_t headBytes = 0;
    if (const Status opened = openPicture(path, f, head, headBytes); opened != Status::Ok)
        return opened;
    const ParsedFormat parsed = parseFormat(head, headBytes);
    if (parsed.check != FormatCheck::Ok) {
        logRefusal(parsed.why);
        return parsed.check == FormatCheck::NotBitmap     ? Status::NotBitmap
               : parsed.check == FormatCheck::Unsupported ? Status::Unsupported
                                                          : Status::Refused;
    }
    if (parsed.format.width == 0 || parsed.format.height == 0) {
        logRefusal("width or height 0");
        return Status::NotBitmap;
    }
    const char *why = "";
    const Status s = checkLayout(parsed.format, f.size(), why);
    if (s != Status::Ok)
        logRefusal(why);
    return s;
}

bool isDarkNibble(std::uint8_t byte, int half) {
    const unsigned index = half == 0 ? byte >> 4 : byte & 0x0F;
    return index != 7 && index != 15;
}

void transposeColumns(std::uint8_t *raster, std::uint64_t X, std::uint64_t Y, std::uint8_t *scratch) {
    qz::log::printf(" bmx=%ld, bmy=%ld, bsz=%ld \n", asLong(8 * X), asLong(8 * Y), asLong(8 * X * Y));
    const std::uint64_t rows = 8 * Y;
    const kernels::TransposeColumn transpose = kernels::active().transposeColumn;
    for (std::uint64_t b = 0; b < X; ++b) {
        std::uint8_t *area = raster + b * rows;
        std::memcpy(scratch, area, rows);
        transpose(scratch, Y, area);
    }
    qz::log::printf(" n=%ld, cnt=%ld \n", asLong(8 * X * Y), asLong(64 * X * Y));
}

Status convertBitmap(const char *path, std::uint8_t *block, std::uint64_t capacity, std::uint8_t threshold,
                     Workspace &ws) {
    PictureFile f;
    std::uint8_t head[kHeadBytes];
    std::size_t headBytes = 0;
    if (const Status opened = openPicture(path, f, head, headBytes); opened != Status::Ok)
        return opened;
    if (f.size() >= kMapBytes)
        if (const std::uint8_t *view = platform().mapFile(f.handle(), f.size()))
            return convertMapped(view, f.size(), block, capacity, threshold, ws);
    const Input in{head, headBytes, f.size(), nullptr, &f};
    return convertInput(in, block, capacity, threshold, ws);
}

Status convertBitmapMemory(const std::uint8_t *file, std::size_t size, std::uint8_t *block,
                           std::uint64_t capacity, std::uint8_t threshold, Workspace &ws) {
    if (size < 2 || file[0] != 'B' || file[1] != 'M')
        return Status::NotBitmap;
    const Input in{file, std::min(size, kHeadBytes), size, file, nullptr};
    return convertInput(in, block, capacity, threshold, ws);
}

namespace {

// One stored row of an uncompressed file as grey levels.
struct GreyRowReader {
    const Format &f;
    const std::uint8_t *indexGrey;  // 1, 4, 8 bits: grey level of each palette index
    const std::uint8_t *table16;    // 16 bits: grey level of each pixel value

    void read(const std::uint8_t *src, std::uint8_t *dst) const {
        const std::uint32_t w = f.width;
        switch (f.bitsPerPixel) {
        case 1:
            for (std::uint32_t x = 0; x < w; ++x)
                dst[x] = indexGrey[(src[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (std::uint32_t x = 0; x < w; ++x)
                dst[x] = indexGrey[x & 1 ? src[x >> 1] & 15 : src[x >> 1] >> 4];
            break;
        case 8:
            for (std::uint32_t x = 0; x < w; ++x)
                dst[x] = indexGrey[src[x]];
            break;
        case 16:
            for (std::uint32_t x = 0; x < w; ++x)
                dst[x] = table16[src[2 * x] | src[2 * x + 1] << 8];
            break;
        case 24:
            for (std::uint32_t x = 0; x < w; ++x, src += 3)
                dst[x] = luminance(src[2], src[1], src[0]);
            break;
        default:
            for (std::uint32_t x = 0; x < w; ++x, src += 4) {
                if (f.plainBgrx) {
                    dst[x] = luminance(src[2], src[1], src[0]);
                } else {
                    const Bgr c = pixelColour(f, std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 |
                                                     std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24);
                    dst[x] = luminance(c.r, c.g, c.b);
                }
            }
            break;
        }
    }
};

} // namespace

Status readGreyMemory(const std::uint8_t *file, std::size_t size, const Format &f, std::uint8_t *grey) {
    if (f.width == 0 || f.height == 0 || f.dataOffset > size)
        return Status::Refused;
    std::uint8_t indexGrey[257];
    if (f.indexed()) {
        Bgr colours[257];
        buildPaletteColours(f, file, std::min(size, kHeadBytes), colours);
        for (unsigned i = 0; i < 257; ++i)
            indexGrey[i] = luminance(colours[i].r, colours[i].g, colours[i].b);
    }
    std::vector<std::uint8_t> table16(f.bitsPerPixel == 16 ? 65536 : 0);
    for (std::uint32_t v = 0; v < table16.size(); ++v) {
        const Bgr c = pixelColour(f, v);
        table16[v] = luminance(c.r, c.g, c.b);
    }
    // Stored row r is the picture's row H - 1 - r (bottom-up files) or row r (top-down ones).
    const auto rowOf = [&f, grey](std::uint32_t stored) {
        return grey + std::uint64_t(f.topDown ? stored : f.height - 1 - stored) * f.width;
    };
    Reader in(file + f.dataOffset, size - f.dataOffset);
    if (f.compressed()) {
        std::vector<std::uint8_t> values(f.width);
        const auto copyRow = [&rowOf, width = f.width](std::uint32_t row, const std::uint8_t *v) {
            std::memcpy(rowOf(row), v, width);
        };
        RleDecoder rle(f, indexGrey, values.data(), copyRow);
        return rle.run(in).status;
    }
    const Geometry g = geometryOf(f);
    const std::size_t stride = std::size_t(g.rowBytes + g.padding);
    const GreyRowReader rows{f, indexGrey, table16.data()};
    for (std::uint32_t r = 0; r < f.height; ++r) {
        const std::size_t got = in.fill(stride);
        if (got < g.rowBytes)
            return Status::Refused;
        rows.read(in.data(), rowOf(r));
        in.skip(std::min(got, stride));
    }
    return Status::Ok;
}

} // namespace qz::bitmap
