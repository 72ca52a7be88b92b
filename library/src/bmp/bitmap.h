// BMP conversion: turns a BMP file (1, 4, 8, 16, 24 or 32 bits per pixel; uncompressed, RLE8,
// RLE4 or bit fields; OS/2 and Windows headers; either row order) into one FS q image block
// (block_layout.h has its layout and the checks made before memory is spent).
//
// Every pixel's colour is found as the file defines it (palette, bit field masks, alpha over
// white), then the darkness rule decides (bmp_format.h has the exceptions kept from the classic
// reading).
#pragma once

#include "bmp/block_layout.h"
#include "bmp/bmp_format.h"
#include "bmp/workspace.h"

#include <cstddef>
#include <cstdint>

namespace qz::bitmap {

// The text and title of the library's one message box, shown for an unsupported depth.
inline constexpr const char *kUnsupportedTitle = "Dravonix POS Printer DLL";
inline constexpr const char *kUnsupportedText = "file format is not supported";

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
