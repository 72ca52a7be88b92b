// BMP files on disk, read only as far as their headers: the block size a file needs, whether it
// opens, and the checks a definition makes before it converts anything.
#pragma once

#include "bmp/block_layout.h"

#include <cstdint>

namespace qz::bitmap {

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

} // namespace qz::bitmap
