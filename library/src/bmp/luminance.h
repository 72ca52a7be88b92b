// The grey level a colour prints as: its luminance 0.299 R + 0.587 G + 0.114 B, in 16-bit fixed
// point (the three weights add up to exactly 65536, so a grey R = G = B keeps its level).
#pragma once

#include <cstdint>

namespace qz {

inline std::uint8_t luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::uint8_t((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16);
}

} // namespace qz
