/*
 * Turns the column-wise bytes of image blocks into row-wise dots. dotsOfMessage finds where each
 * block ends from its own four size bytes and hands that piece to dotsOfBlock; stacked then joins
 * decoded pictures into one.
 */
#include "qzcommon/fsq_block.h"

#include <algorithm>

namespace qz::common {

bool dotsOfBlock(const std::uint8_t *block, std::size_t bytes, DotPicture &picture) {
    if (bytes < 4)
        return false;
    const std::uint32_t X = block[0] | block[1] << 8, Y = block[2] | block[3] << 8;
    // With X = 1 and Y = 1 a block is 4 + 8 = 12 bytes; one more or one less is refused. The
    // picture is written only after this check.
    if (bytes != 4 + 8 * std::size_t(X) * Y)
        return false;
    picture.width = 8 * X;
    picture.height = 8 * Y;
    picture.dots.assign(std::size_t(picture.width) * picture.height, 0);
    for (std::uint32_t c = 0; c < picture.width; ++c)
        for (std::uint32_t j = 0; j < Y; ++j) {
            const std::uint8_t byte = block[4 + std::size_t(c) * Y + j];
            // A zero byte is skipped, as its eight dots are already white.
            for (unsigned t = 0; byte && t < 8; ++t)
                picture.dots[std::size_t(8 * j + t) * picture.width + c] = (byte >> (7 - t)) & 1;
        }
    return true;
}

std::optional<std::vector<DotPicture>> dotsOfMessage(const std::uint8_t *m, std::size_t bytes) {
    if (bytes < 3 || m[0] != 0x1c || m[1] != 'q')
        return std::nullopt;
    // A count of 0 is valid and gives an empty list, which differs from nullopt.
    std::vector<DotPicture> pictures(m[2]);
    std::size_t at = 3;
    for (DotPicture &picture : pictures) {
        // at never passes bytes, so the subtraction cannot wrap.
        if (bytes - at < 4)
            return std::nullopt;
        const std::size_t size = 4 + 8 * std::size_t(m[at] | m[at + 1] << 8) * (m[at + 2] | m[at + 3] << 8);
        if (bytes - at < size || !dotsOfBlock(m + at, size, picture))
            return std::nullopt;
        at += size;
    }
    if (at != bytes)
        return std::nullopt;
    return pictures;
}

DotPicture stacked(const std::vector<DotPicture> &pictures, std::uint32_t gap) {
    DotPicture out;
    out.width = 1;
    for (const DotPicture &p : pictures) {
        out.width = std::max(out.width, p.width);
        out.height += p.height + (out.height ? gap : 0);
    }
    out.height = std::max<std::uint32_t>(out.height, 1);
    out.dots.assign(std::size_t(out.width) * out.height, 0);
    std::size_t top = 0;
    for (const DotPicture &p : pictures) {
        // Rows are copied to the left edge; a narrower picture leaves white on its right.
        for (std::uint32_t y = 0; y < p.height; ++y)
            std::copy_n(p.dots.begin() + std::size_t(y) * p.width, p.width,
                        out.dots.begin() + (top + y) * out.width);
        top += p.height + gap;
    }
    return out;
}

} // namespace qz::common
