/*
 * Spreads packed image bits into one byte per dot. unpackRows works row by row with a given
 * stride, while unpackColumns takes a column's bytes from top to bottom before moving right. Both
 * start from an all-white picture, which lets them skip zero bytes.
 */
#include "unpack.h"

namespace vp {

Dots unpackRows(const std::uint8_t *data, int width, int height, std::size_t stride) {
    Dots d(width, height);
    const int whole = width / 8, rest = width % 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *src = data + std::size_t(y) * stride;
        std::uint8_t *row = d.row(y);
        for (int xb = 0; xb < whole; ++xb) {
            const std::uint8_t v = src[xb];
            if (!v)
                continue;
            for (int bit = 0; bit < 8; ++bit)
                row[xb * 8 + bit] = (v >> (7 - bit)) & 1;
        }
        // A width of 12 leaves 4 dots, taken from the high half of the second byte.
        for (int bit = 0; bit < rest; ++bit)
            row[whole * 8 + bit] = (src[whole] >> (7 - bit)) & 1;
    }
    return d;
}

Dots unpackColumns(const std::uint8_t *data, int width, int bytesPerColumn) {
    Dots d(width, bytesPerColumn * 8);
    for (int x = 0; x < width; ++x)
        for (int yb = 0; yb < bytesPerColumn; ++yb) {
            // The pointer moves on before the zero test, so skipped bytes still count.
            const std::uint8_t v = *data++;
            if (!v)
                continue;
            for (int bit = 0; bit < 8; ++bit)
                if (v & (0x80 >> bit))
                    d.at(x, yb * 8 + bit) = 1;
        }
    return d;
}

} // namespace vp
