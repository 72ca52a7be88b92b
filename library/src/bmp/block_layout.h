// The FS q image block a BMP file becomes, the printer's NV bit image layout:
//
//   xL xH yL yH, then 8*X*Y data bytes, column by column from the left, each column Y bytes
//   from the top, the most significant bit the topmost dot, 1 = black.
//
// X and Y are the width and height in units of 8 dots; the picture sits at the bottom of the
// 8*X by 8*Y area (blank dot rows above it, blank columns right of it). Every size taken from a
// header is untrusted: it is computed in 64 bits, and a file is refused before anything is
// allocated for it unless its uncompressed pixel data holds exactly its stated rows, or its
// compressed picture stays within kMaxCompressedPixels.
#pragma once

#include "bmp/bmp_format.h"

#include <cstddef>
#include <cstdint>

namespace qz::bitmap {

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

// The outcome of a check or a conversion.
enum class Status {
    Ok,
    CannotOpen,  // missing, unreadable, or not a regular file
    NotBitmap,   // no "BM", a header cut short, or a width or height of 0
    Unsupported, // bits per pixel other than 1, 4, 8, 16, 24, 32, or a compression not decoded
    Refused,     // sizes that cannot be right, or pixel data that is not exactly H rows
    NoMemory,    // working memory could not be had
};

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

} // namespace qz::bitmap
