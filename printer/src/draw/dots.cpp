/*
 * Combines, enlarges and turns dot rectangles held as row-major bytes. blit and invert change
 * their argument in place, while the scaling and turning functions return a new rectangle. The
 * bitwise steps rely on each dot being exactly 0 or 1.
 */
#include "dots.h"

#include <algorithm>

namespace vp {

void blit(Dots &dst, const Dots &src, int x, int y) {
    const int x0 = std::max(0, x), x1 = std::min(dst.width, x + src.width);
    const int y0 = std::max(0, y), y1 = std::min(dst.height, y + src.height);
    for (int yy = y0; yy < y1; ++yy) {
        // For x = -3, x0 is 0 and the source is read from its dot 3, so clipped ink keeps its
        // place.
        const std::uint8_t *s = src.row(yy - y) + (x0 - x);
        std::uint8_t *d = dst.row(yy) + x0;
        for (int xx = x0; xx < x1; ++xx)
            *d++ |= *s++;
    }
}

Dots scaled(const Dots &src, int sx, int sy) {
    if (sx == 1 && sy == 1)
        return src;
    Dots out(src.width * sx, src.height * sy);
    for (int y = 0; y < src.height; ++y) {
        std::uint8_t *d = out.row(y * sy);
        const std::uint8_t *s = src.row(y);
        for (int x = 0; x < src.width; ++x)
            std::fill_n(d + x * sx, sx, s[x]);
        for (int k = 1; k < sy; ++k)
            std::copy_n(out.row(y * sy), out.width, out.row(y * sy + k));
    }
    return out;
}

Dots turned180(const Dots &src) {
    Dots out = src;
    // Reversing the whole buffer sends (x, y) to (width - 1 - x, height - 1 - y).
    std::reverse(out.data.begin(), out.data.end());
    return out;
}

Dots turned90(const Dots &src) {
    Dots out(src.height, src.width);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            out.at(src.height - 1 - y, x) = src.at(x, y);
    return out;
}

void invert(Dots &d) {
    for (auto &v : d.data)
        v ^= 1;
}

} // namespace vp
