// One call of the library's image conversion as the command-line tool and the test utility make
// it: a first buffer that fits most logos, and one more call with the size the library names
// when it was too small.
#pragma once

#include "qz4100.h"

#include <string>

namespace qz::common {

// qzImageBlock itself, or the same export found at run time.
using ImageBlockFunction = decltype(&::qzImageBlock);

// The size of the first buffer.
inline constexpr int kFirstImageBlockBuffer = 64 * 1024;

// The FS q image block of the file at path into block (empty unless the result is QZ_IMAGE_OK);
// the qz_image_result of the last call.
int imageBlock(ImageBlockFunction convert, const char *path, int dither, int maxWidth, int threshold,
               std::string &block);

} // namespace qz::common
