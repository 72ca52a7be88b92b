#pragma once
// Bit images as the printer receives them, turned into dots (1 prints black). Two layouts
// exist: rows of bits (raster images, stored graphics) and columns of bytes (bit images, NV
// images), in both the most significant bit comes first.
#include "dots.h"

#include <cstddef>
#include <cstdint>

namespace vp {

// `height` rows of `width` dots, each row `stride` bytes, its first dot in the most significant
// bit of its first byte; bits past `width` are ignored.
Dots unpackRows(const std::uint8_t *data, int width, int height, std::size_t stride);
// `width` columns of `bytesPerColumn` bytes each, top dot in the most significant bit; the
// image is 8 * bytesPerColumn dots high.
Dots unpackColumns(const std::uint8_t *data, int width, int bytesPerColumn);

} // namespace vp
