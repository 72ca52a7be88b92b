// The inner loops of the BMP conversion: one stored row of pixels to one row of the 1-bit raster
// (eight pixels a byte, the leftmost in the most significant bit, 1 = black, bits beyond the
// width 0). Raster byte i of the row goes to dst[i * stride].
//
// A portable set is always there; a set that uses the processor's vector unit is chosen once at
// run time, through a function pointer, when the processor has it. Every set gives exactly the
// same bytes (the fuzz target compares them on every input).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::bitmap::kernels {

using PackRow = void (*)(const std::uint8_t *src, std::uint32_t width, std::uint8_t threshold, std::uint8_t *dst,
                         std::size_t stride);

// One byte column of the raster (8*Y rows, row 0 the bottom one) to the eight dot columns it
// holds: output byte i*Y + j, bit 0x80 >> t, is bit 0x80 >> i of row 8*Y - 1 - 8*j - t.
using TransposeColumn = void (*)(const std::uint8_t *column, std::uint64_t Y, std::uint8_t *out);

struct Set {
    const char *name;
    TransposeColumn transposeColumn;
    PackRow grey8;  // one byte a pixel: black below the threshold
    PackRow bgr24;  // B, G, R: black when any of them is below the threshold
    PackRow bgrx32; // B, G, R and an ignored fourth byte
};

// The portable set.
const Set &portable();

// The vector set of this processor, or nullptr when it has none that the build knows.
const Set *vectorSet();

// The set in use: the vector set when there is one, chosen on first use.
const Set &active();

// Tests and the fuzz target: use this set from now on (nullptr: back to the automatic choice).
void force(const Set *set);

} // namespace qz::bitmap::kernels
