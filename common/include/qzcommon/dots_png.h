// Dots as a PNG file: 1-bit grey, black dots black on white paper, one pixel a dot. The
// library's image preview and the command-line tool's logo preview write their pictures so.
#pragma once

#include "qzcommon/fsq_block.h"

#include <cstdint>
#include <vector>

namespace qz::common {

// The PNG bytes of a picture; empty when it cannot be encoded (no memory, or a side of 0).
std::vector<std::uint8_t> dotsPng(const DotPicture &picture);

} // namespace qz::common
