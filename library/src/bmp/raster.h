// Pixels to raster bits and raster bits to the block's columns, shared by the BMP conversion
// and the image logo conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::bitmap {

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

} // namespace qz::bitmap
