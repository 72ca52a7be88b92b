// BMP conversion: turns a BMP file (1, 4, 8, 16, 24 or 32 bits per pixel; uncompressed, RLE8,
// RLE4 or bit fields; OS/2 and Windows headers; either row order) into one FS q image block,
// the printer's NV bit image layout:
//
//   xL xH yL yH, then 8*X*Y data bytes, column by column from the left, each column Y bytes
//   from the top, the most significant bit the topmost dot, 1 = black.
//
// X and Y are the width and height in units of 8 dots; the picture sits at the bottom of the
// 8*X by 8*Y area (blank dot rows above it, blank columns right of it).
//
// Every pixel's colour is found as the file defines it (palette, bit field masks, alpha over
// white), then the darkness rule decides (bmp_format.h has the exceptions kept from the classic
// reading). Every size taken from a header is untrusted: it is computed in 64 bits and a file is
// refused before anything is allocated for it unless its uncompressed pixel data holds exactly
// its stated rows, or its compressed picture stays within kMaxCompressedPixels.
#pragma once

#include "bmp/bmp_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz::bitmap {

// The registration list: 255 paths of at most 511 characters (a slot holds the zero too).
constexpr std::int32_t kMaxImages = 255;
constexpr std::size_t kPathSlotBytes = 512;
// Results of RegBitmap (and DefBitmap) when a path does not fit.
constexpr std::int32_t kListFull = 257;
constexpr std::int32_t kPathTooLong = 258;

// Bytes the size probe needs ("BM", width, height) and bytes of a complete 40-byte header.
constexpr std::size_t kProbeBytes = 26;
constexpr std::size_t kHeaderBytes = 54;

// The largest picture an RLE file may claim: its length says nothing about its size, so the
// block it would need (8 MB here) is bounded before it is allocated.
constexpr std::uint64_t kMaxCompressedPixels = std::uint64_t(1) << 26;

// Sizes derived from a header.
struct Geometry {
    std::uint64_t X = 0;         // width in bytes: ceil(W / 8)
    std::uint64_t Y = 0;         // height in units of 8 dots: ceil(H / 8)
    std::uint64_t rowBytes = 0;  // B: pixel bytes of one source row
    std::uint64_t padding = 0;   // S: padding bytes after each source row
    std::uint64_t blockSize = 0; // 8*X*Y + 4
    std::uint64_t rasterBytes() const { return 8 * X * Y; }
};

enum class Status {
    Ok,
    CannotOpen,  // missing, unreadable, or not a regular file
    NotBitmap,   // no "BM", a header cut short, or a width or height of 0
    Unsupported, // bits per pixel other than 1, 4, 8, 16, 24, 32, or a compression not decoded
    Refused,     // sizes that cannot be right, or pixel data that is not exactly H rows
    NoMemory,    // working memory could not be had
};

// The text and title of the library's one message box, shown for an unsupported depth.
inline constexpr const char *kUnsupportedTitle = "Dravonix POS Printer DLL";
inline constexpr const char *kUnsupportedText = "file format is not supported";

// The sizes of a file's picture, in 64-bit arithmetic.
Geometry geometryOf(const Format &f);

// The block size a file held in memory needs (its size probe), 0 without "BM" or a width.
std::uint64_t blockSizeOf(const std::uint8_t *file, std::size_t size);

// Raster bytes (X per complete source row) that `dataBytes` bytes of uncompressed pixel data
// yield when read row by row to their end: a last row cut short yields only its complete groups
// of eight pixels (at 1 bit per pixel one byte per source byte). Such a file converts only when
// this is X*H: a last row may lack its padding, trailing bytes that make eight pixels are refused.
std::uint64_t rasterBytesYielded(const Format &f, const Geometry &g, std::uint64_t dataBytes);

// The checks made before any memory is spent on a file whose format was read: X and Y that fit
// the block header's 16-bit fields, a block that fits 32 bits, uncompressed pixel data (fileBytes
// long in all) that yields exactly H rows, a compressed picture of at most kMaxCompressedPixels.
// `why` tells the reason of a refusal.
Status checkLayout(const Format &f, std::uint64_t fileBytes, const char *&why);

// The block size 8*X*Y + 4 of a file, or 0 when it cannot be opened, is not a regular file,
// does not begin with "BM" or is too short to hold its width and height. Computed in 64 bits.
std::uint64_t bitmapSize(const char *path);

// Whether the path names a regular file that opens for binary reading.
bool canOpen(const char *path);

// The checks of checkLayout for a file on disk, after its format is read: Unsupported for a
// depth or compression the reader does not decode; NotBitmap for a header cut short, no "BM",
// or a width or height of 0; Refused when the format or checkLayout refuses. Reads only the
// headers; logs the reason of a refusal.
Status checkFile(const char *path);

// Whether a 4-bit pixel (the high nibble for half 0, the low one for half 1) prints black:
// palette indexes 7 and 15 are white, every other index is black.
bool isDarkNibble(std::uint8_t byte, int half);

// Packs a row of pixel flags (one byte each, 0 white, 1 black) into raster bytes, eight pixels
// to a byte from the most significant bit, the byte of pixels 8k..8k+7 at dst[k * stride]; a
// last partial byte keeps its unused low bits 0.
void packFlags(const std::uint8_t *flags, std::uint32_t width, std::uint8_t *dst, std::size_t stride);

// Turns the raster of one image into the column layout of its image data, in place. The raster
// holds 8*Y rows (row 0 the bottom of the picture, rows at and above H blank) of X bytes, stored
// byte column by byte column: byte b of row r at b*8*Y + r. Output byte c*Y + j, bit 0x80 >> t,
// is bit 0x80 >> (c % 8) of byte c / 8 of row 8*Y - 1 - 8*j - t. Byte column b becomes columns
// 8b..8b+7, which take the same 8*Y bytes, so each byte column is copied to `scratch` (8*Y
// bytes) and transposed back in 8 x 8 bit blocks.
void transposeColumns(std::uint8_t *raster, std::uint64_t X, std::uint64_t Y, std::uint8_t *scratch);

// Working memory of the conversion, kept between files so that one definition allocates it
// once: the transpose's scratch column, the read buffer (starting on a 64-byte boundary), and
// the row of pixel flags or the 16-bit colour table some formats need. Allocation goes through
// allocate(), which tests may replace to make it fail.
class Workspace {
public:
    // Makes room for a scratch column of columnBytes, a read buffer of readBytes and an extra
    // buffer of extraBytes (0: none); false if the memory is unobtainable.
    bool reserve(std::uint64_t columnBytes, std::uint64_t readBytes, std::uint64_t extraBytes = 0);
    std::uint8_t *column() { return m_column.get(); }
    std::uint8_t *readBuffer();
    std::uint64_t readBufferBytes() const { return m_readCapacity; }
    std::uint8_t *extra() { return m_extra.get(); }
    // The most a read buffer takes; a small file's buffer is no larger than its pixel data. Large
    // enough that the reads cost few system calls, small enough to stay in the processor's cache
    // while its rows are converted (a large file's two threads take half each).
    static constexpr std::size_t kReadBufferBytes = 512 * 1024;
    static constexpr std::size_t kReadBufferAlignment = 64;

private:
    struct Free {
        void operator()(std::uint8_t *p) const;
    };
    using Buffer = std::unique_ptr<std::uint8_t, Free>;
    static bool grow(Buffer &buffer, std::uint64_t &capacity, std::uint64_t bytes, std::size_t slack = 0);
    Buffer m_column;
    Buffer m_read;
    Buffer m_extra;
    std::uint64_t m_columnCapacity = 0;
    std::uint64_t m_readCapacity = 0;
    std::uint64_t m_extraCapacity = 0;
};

// Memory for the message and the conversion's working buffers; nullptr when unobtainable.
// Replaceable for tests (nullptr restores the standard allocator).
using AllocateFn = void *(*)(std::size_t bytes);
void *allocate(std::size_t bytes);
void release(void *p);
void setAllocator(AllocateFn fn);

// Converts one BMP file into its block: writes blockSize bytes at `block`, whose room is
// `capacity` bytes; the image data area holds the raster until it is transposed in place. Logs
// its steps (and the reason of a refusal) when the diagnostic log is open. Unsupported formats
// return Status::Unsupported after the block header is written; showing the message box is the
// caller's part.
Status convertBitmap(const char *path, std::uint8_t *block, std::uint64_t capacity, std::uint8_t threshold,
                     Workspace &ws);

// The same conversion of a file held in memory.
Status convertBitmapMemory(const std::uint8_t *file, std::size_t size, std::uint8_t *block,
                           std::uint64_t capacity, std::uint8_t threshold, Workspace &ws);

// Reads the picture of a BMP file held in memory as grey levels (0 black to 255 white), for the
// logo conversion of image files: every pixel's colour as the file defines it (palette entries,
// bit field masks, an alpha mask laid over white; the 1-bit and 16-colour classic readings do not
// apply), then its luminance. `f` is the file's format as parseFormat read it, already checked by
// checkLayout; `grey` receives width * height bytes, the top row first. Refused when the pixel
// data is cut short.
Status readGreyMemory(const std::uint8_t *file, std::size_t size, const Format &f, std::uint8_t *grey);

} // namespace qz::bitmap
